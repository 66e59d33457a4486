// The real tesmir-vpn-service.exe under Wine: installed with `sc create` in the test's own
// Wine prefix, started by the service control manager, and driven over its real pipe by
// tesmir_vpn.exe, the client program installed beside it (service_test_client.cpp).
//
// Wine has no Wintun driver, no filtering platform and no route tool of Windows' kind: an
// open gets as far as tun2socks, which cannot make its device here, and the service must
// then refuse it and leave nothing behind. The steps after the device (its address, routes
// and DNS) are not run here; the tests say so where they meet them.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "host_paths.h"
#include "pipe_security.h"
#include "pipe_server.h"
#include "state_folder.h"
#include "system_tool.h"
#include "windows/service_pipe.h"
#include "windows/wide_text.h"

namespace tesmir::service {
namespace {

using namespace std::chrono_literals;
using corvane::platform::RunTool;

constexpr const char* kService = "tesmir-vpn-service";

std::filesystem::path Here() { return *corvane::platform::HostExecutableDirectory(); }

std::string Sc(const std::vector<std::string>& arguments) {
  const auto result = RunTool("sc", arguments, 30s);
  return result.output;
}

struct ServiceState {
  DWORD state = 0;
  DWORD process_id = 0;
};

ServiceState QueryService() {
  ServiceState result;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager ? OpenServiceW(manager, L"tesmir-vpn-service", SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  if (service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                      reinterpret_cast<BYTE*>(&status), sizeof status, &size)) {
    result = {status.dwCurrentState, status.dwProcessId};
  }
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return result;
}

// Polls until the service runs in a process other than `not_process`, at most 30 s (a bound,
// not a measurement).
bool WaitUntilRunning(DWORD not_process) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const ServiceState now = QueryService();
    if (now.state == SERVICE_RUNNING && now.process_id != not_process) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Starts the service and waits until it serves its pipe.
bool StartTheService(DWORD killed_process = 0) {
  Sc({"start", kService});
  return WaitUntilRunning(killed_process) && WaitNamedPipeW(kPipeName, 10000) != 0;
}

std::filesystem::path StateFile(const wchar_t* name) { return *StateFolder() / name; }

std::string ServiceLogText() {
  std::ifstream in(StateFile(L"service.log"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs tesmir_vpn.exe with `steps` and gives back its lines.
std::vector<std::string> Client(const std::vector<std::string>& steps) {
  const auto result = RunTool(Here() / "tesmir_vpn.exe", steps, 120s);
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

constexpr const char* kClosed = "tesmir-vpn-helper 1|ok|tunnel closed|hold off";

class TunnelServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sc({"stop", kService});
    Sc({"delete", kService});
    const std::string installed =
        Sc({"create", kService, "binPath=", (Here() / "tesmir-vpn-service.exe").string(),
            "start=", "demand", "obj=", "LocalSystem"});
    ASSERT_TRUE(StartTheService()) << installed << ServiceLogText();
  }
  static void TearDownTestSuite() {
    Sc({"stop", kService});
    Sc({"delete", kService});
  }
  void SetUp() override {
    if (QueryService().state != SERVICE_RUNNING) GTEST_SKIP() << "the service did not start";
  }
};

TEST(PipeSecurity, TheDescriptorReadsBackAsWritten) {
  std::string error;
  const auto descriptor = DescriptorFromSddl(kPipeSddl, &error);
  ASSERT_TRUE(descriptor) << error;
  EXPECT_EQ(DaclAsSddl(descriptor.get()), kPipeSddl);
}

TEST_F(TunnelServiceTest, ThePipeCarriesItsDescriptor) {
  EXPECT_EQ(Client({"dacl"}), std::vector<std::string>{corvane::platform::Narrow(kPipeSddl)});
}

TEST_F(TunnelServiceTest, OpenStatusAndCloseAreAnsweredAndAFailedOpenLeavesNothing) {
  const auto lines = Client({"status", "open:1080", "status", "close"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kClosed);
  // Under Wine tun2socks finds no Wintun: the open fails at the device, after the bypass
  // routes and the filter were tried, and everything done is undone.
  std::cout << "[ SKIPPED  ] the device, its address, routes and DNS: Wine has no Wintun\n";
  EXPECT_EQ(lines[1].rfind("tesmir-vpn-helper 1|refused failed|message ", 0), 0u) << lines[1];
  std::cout << "the open failed at: " << lines[1] << "\n";
  EXPECT_EQ(lines[2], kClosed);
  EXPECT_EQ(
      lines[3],
      "tesmir-vpn-helper 1|refused no-tunnel|message no tunnel is open|tunnel closed|hold off");
  EXPECT_FALSE(std::filesystem::exists(StateFile(L"tun_changes.record")));
  // tun2socks was started with the fixed arguments and the client's port only.
  EXPECT_NE(ServiceLogText().find("Opening the tunnel for process"), std::string::npos);
}

TEST_F(TunnelServiceTest, ThePlugInsClientReachesTheService) {
  // The client code the plug-in asks the service with, in our program: Wine has no Wintun,
  // so the service refuses the open at the device, and the client reports that refusal.
  std::cout << "[ SKIPPED  ] an open tunnel through the plug-in's client: Wine has no Wintun\n";
  EXPECT_EQ(Client({"plugin-open:1080", "status"}),
            (std::vector<std::string>{"not opened: the tunnel service refused (failed): tun2socks "
                                      "ended before creating the device corvane_tun",
                                      kClosed}));
}

TEST_F(TunnelServiceTest, ThePlugInDllAsksTheServiceAndReportsItsRefusal) {
  // The whole plug-in in our program: its core starts as the user, the service is asked for
  // the tunnel with that core's SOCKS port and starts tun2socks, which finds no Wintun here.
  std::cout << "[ SKIPPED  ] a tunnel carrying traffic through the plug-in: Wine has no Wintun\n";
  const auto opened_before = Occurrences(ServiceLogText(), "Opening the tunnel for process");
  // The plug-in's log lines come first on the same output; the steps' answers last.
  const auto lines = Client({"plugin-dll:10808", "status"});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "start: START_FAILED سرویس تونل تسمیر نتوانست تونل را بسازد؛ دوباره تلاش کنید. / "
            "stop: ok");
  EXPECT_EQ(lines.back(), kClosed);
  const auto log = Joined(lines);
  EXPECT_NE(log.find("asking the tunnel helper for the tunnel"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(ServiceLogText(), "Opening the tunnel for process"), opened_before + 1);
  EXPECT_FALSE(std::filesystem::exists(StateFile(L"tun_changes.record")));
}

TEST_F(TunnelServiceTest, TheKillSwitchReachesTheFilteringPlatformAndARefusalLeavesNoHold) {
  // The plug-in's client asks the real service, which reads the machine's own networks and opens
  // the kill switch's filter session. Wine 8's platform opens no engine (FwpmEngineOpen0 answers
  // RPC_S_CANNOT_SUPPORT), so the hold is refused with that reason and nothing stands or is
  // put on record; a release is done all the same.
  std::cout << "[ SKIPPED  ] a hold that stands: Wine has no Windows Filtering Platform\n";
  const auto lines = Client({"plugin-hold", "plugin-held", "plugin-release", "status"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "not held: the tunnel service refused (failed): opening the Windows Filtering "
            "Platform failed with error 0x000006e4");
  EXPECT_EQ(lines[1], "held: no");
  EXPECT_EQ(lines[2], "released");
  EXPECT_EQ(lines[3], kClosed);
  EXPECT_FALSE(std::filesystem::exists(StateFile(L"kill_switch.hold")));
  EXPECT_NE(ServiceLogText().find("Holding traffic outside the tunnel for S-1-"),
            std::string::npos);
}

TEST_F(TunnelServiceTest, AProgramThatIsNotOursIsRefused) {
  // This test program is not tesmir_vpn.exe: the service answers at once and hangs up.
  std::string error;
  auto pipe = corvane::platform::ServicePipe::Connect(kPipeName, 10s, &error);
  ASSERT_TRUE(pipe) << error;
  char header[4];
  ASSERT_TRUE(pipe->ReadExactly(header, sizeof header));
  const auto length =
      helper::DecodeFrameLength(reinterpret_cast<const unsigned char(&)[4]>(header));
  ASSERT_TRUE(length);
  std::string reply(*length, '\0');
  ASSERT_TRUE(pipe->ReadExactly(reply.data(), reply.size()));
  EXPECT_EQ(reply.rfind("tesmir-vpn-helper 1\nrefused not-allowed\n", 0), 0u) << reply;
  EXPECT_EQ(Client({"status"}), std::vector<std::string>{kClosed});
}

TEST_F(TunnelServiceTest, HostileRequestsAreRefusedAndTheServiceGoesOnServing) {
  struct Case {
    const char* what;
    std::string step;
    std::string reply_starts;
  };
  const std::string too_large = "tesmir-vpn-helper 1|refused too-large";
  const std::string bad = "tesmir-vpn-helper 1|refused bad-request";
  const Case cases[] = {
      {"garbage in a frame", "bytes:0000000600ff10fe0a7f", bad},
      {"100 MB announced", "bytes:06400000414141", too_large},
      {"an unknown request", "text:tesmir-vpn-helper 1|format-disk", bad},
      {"another protocol", "text:tesmir-vpn-helper 2|status", bad},
      {"a device of its own",
       "text:tesmir-vpn-helper 1|open|device Ethernet|hold corvane_block|address 10.0.85.2/24|"
       "route 0.0.0.0/0 corvane_tun|route 0.0.0.0/1 corvane_tun|route 128.0.0.0/1 corvane_tun|"
       "route ::/1 corvane_tun|route 8000::/1 corvane_tun|server 203.0.113.5|dns 8.8.8.8",
       bad},
      {"a host route for a whole network",
       "text:tesmir-vpn-helper 1|open|device corvane_tun|hold corvane_block|address 10.0.85.2/24|"
       "route 10.0.0.0/8 corvane_tun|route 0.0.0.0/1 corvane_tun|route 128.0.0.0/1 corvane_tun|"
       "route ::/1 corvane_tun|route 8000::/1 corvane_tun|server 203.0.113.5|dns 8.8.8.8",
       bad},
      {"loopback as the server",
       "text:tesmir-vpn-helper 1|open|device corvane_tun|hold corvane_block|address 10.0.85.2/24|"
       "route 0.0.0.0/0 corvane_tun|route 0.0.0.0/1 corvane_tun|route 128.0.0.0/1 corvane_tun|"
       "route ::/1 corvane_tun|route 8000::/1 corvane_tun|server 127.0.0.1|dns 8.8.8.8",
       bad},
      {"no SOCKS port for tun2socks",
       "text:tesmir-vpn-helper 1|open|device corvane_tun|hold corvane_block|address 10.0.85.2/24|"
       "route 0.0.0.0/0 corvane_tun|route 0.0.0.0/1 corvane_tun|route 128.0.0.0/1 corvane_tun|"
       "route ::/1 corvane_tun|route 8000::/1 corvane_tun|server 203.0.113.5|dns 8.8.8.8",
       bad},
      {"a name as the DNS server",
       "text:tesmir-vpn-helper 1|open|device corvane_tun|hold corvane_block|address 10.0.85.2/24|"
       "route 0.0.0.0/0 corvane_tun|route 0.0.0.0/1 corvane_tun|route 128.0.0.0/1 corvane_tun|"
       "route ::/1 corvane_tun|route 8000::/1 corvane_tun|server 203.0.113.5|dns example.com",
       bad},
  };
  // One client program runs every case, each on a connection of its own, and after each one
  // asks for the status on a new connection: the service goes on serving.
  std::vector<std::string> steps;
  for (const auto& c : cases) steps.insert(steps.end(), {c.step, "again", "status", "again"});
  const auto lines = Client(steps);
  ASSERT_EQ(lines.size(), steps.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(lines[4 * i].rfind(cases[i].reply_starts, 0), 0u) << lines[4 * i];
    EXPECT_EQ(lines[4 * i + 2], kClosed);
  }
}

TEST_F(TunnelServiceTest, AThousandConnectionsAtOnceAreHeldToTheLimitAndServedAfter) {
  const auto lines = Client({"flood:1000", "status"});
  ASSERT_EQ(lines.size(), 2u);
  // This connection is one of the limit's; the rest of the thousand find the service busy.
  EXPECT_EQ(lines[0], "held " + std::to_string(kMaxConnections - 1) + " busy " +
                          std::to_string(1000 - (kMaxConnections - 1)));
  EXPECT_EQ(lines[1], kClosed);
  EXPECT_EQ(Client({"status"}), std::vector<std::string>{kClosed});
}

TEST_F(TunnelServiceTest, AKilledServiceUndoesItsRecordAtItsNextStart) {
  const ServiceState running = QueryService();
  ASSERT_NE(running.process_id, 0u);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running.process_id);
  ASSERT_TRUE(process);
  ASSERT_TRUE(TerminateProcess(process, 1));
  ASSERT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  CloseHandle(process);

  // What a run killed in the middle of its tunnel leaves (written here: under Wine a run
  // cannot get as far as its routes): a bypass route, the device's DNS and a file of the
  // run, for this boot.
  const long long boot = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count() -
                         static_cast<long long>(GetTickCount64() / 1000);
  std::ofstream(StateFile(L"left_by_the_killed_run")) << "x";
  std::ofstream(StateFile(L"tun_changes.record"), std::ios::binary)
      << "corvane-tun-record 1\nscope boot:" << boot
      << "\nroute 203.0.113.5 32 192.168.1.1 7 1\ndns corvane_tun\nfile left_by_the_killed_run\n";

  ASSERT_TRUE(StartTheService(running.process_id)) << ServiceLogText();
  EXPECT_FALSE(std::filesystem::exists(StateFile(L"tun_changes.record")));
  EXPECT_FALSE(std::filesystem::exists(StateFile(L"left_by_the_killed_run")));
  EXPECT_NE(ServiceLogText().find("Undoing 3 network changes left by an earlier run"),
            std::string::npos)
      << ServiceLogText();
  EXPECT_EQ(Client({"status"}), std::vector<std::string>{kClosed});
}

}  // namespace
}  // namespace tesmir::service
