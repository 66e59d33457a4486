// Who may do what to the tunnel, with the service's real pipe server and tunnel in this
// process: the client program is this test itself, the network is the recording double of
// the Windows network layer (Wine has no Wintun, routes or filtering platform), and
// tun2socks is a stand-in that keeps running as tun2socks keeps its device.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "helper_protocol.h"
#include "host_paths.h"
#include "pipe_server.h"
#include "service_tunnel.h"
#include "testing/recording_network_layer.h"
#include "windows/service_pipe.h"

namespace tesmir::service {
namespace {

using namespace std::chrono_literals;
using corvane::TunSetup;
using corvane::platform::ServicePipe;

constexpr uint64_t kEthernetLuid = 0x1000;
constexpr uint32_t kEthernetIndex = 7;
constexpr uint64_t kTunnelLuid = 0x3000;
constexpr uint32_t kTunnelIndex = 21;

std::filesystem::path ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Polls `condition` until it holds, at most 10 s (a bound, not a measurement).
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ServiceSessionsTest : public ::testing::Test {
 protected:
  ServiceSessionsTest() {
    r_.interfaces = {{"Ethernet", {kEthernetLuid, kEthernetIndex, 25}},
                     {TunSetup::kDevice, {kTunnelLuid, kTunnelIndex, 5}}};
    r_.routes = {{"0.0.0.0", 0, "192.168.1.1", kEthernetLuid, kEthernetIndex, 0},
                 {"192.168.1.0", 24, "0.0.0.0", kEthernetLuid, kEthernetIndex, 256}};
    pipe_name_ = L"\\\\.\\pipe\\tesmir-vpn-service-test-" + std::to_wstring(GetCurrentProcessId());
    record_ = corvane::platform::UserTempDirectory() /
              ("tesmir_service_sessions_" + std::to_string(GetCurrentProcessId())) / "record";
    // The service prepares its state folder before anything else.
    std::filesystem::create_directories(record_.parent_path());
    // Threads of the server may still log after the test: the lines outlive it.
    const auto log = [lines = log_](const std::string& line) {
      std::lock_guard lock(lines->mutex);
      lines->text += line + "\n";
    };
    log_to_ = log;
    tunnel_ = NewTunnel();
    server_ = std::make_unique<PipeServer>(pipe_name_, tunnel_, ThisProgram(), log);
    std::string error;
    EXPECT_TRUE(server_->Start(&error)) << error;
  }
  ~ServiceSessionsTest() override {
    EndTheServicesProcess();
    std::error_code ignored;
    std::filesystem::remove_all(record_.parent_path(), ignored);
  }

  // The service's tunnel over the recording network, on the record at record_.
  std::shared_ptr<ServiceTunnel> NewTunnel() {
    return std::make_shared<ServiceTunnel>(
        corvane::platform::CreateWindowsTunNetwork(
            std::make_unique<corvane::platform::RecordingLayer>(r_)),
        *corvane::platform::HostExecutableDirectory() / "corvane_windows_test_helper.exe", record_,
        log_to_);
  }
  // What the end of the service's process does to the kill switch's hold (its filter session
  // goes with it).
  void EndTheServicesProcess() {
    server_.reset();
    tunnel_->Shutdown();
    corvane::platform::CreateWindowsTunNetwork(
        std::make_unique<corvane::platform::RecordingLayer>(r_))
        ->ReleaseTraffic(nullptr);
  }

  std::unique_ptr<ServicePipe> Connect() {
    std::string error;
    auto pipe = ServicePipe::Connect(pipe_name_, 10s, &error);
    EXPECT_TRUE(pipe) << error;
    return pipe;
  }

  static helper::Reply Ask(ServicePipe& pipe, const helper::Request& request) {
    helper::Reply failed;
    failed.refusal = helper::Refusal::kFailed;
    failed.message = "no reply";
    if (!pipe.Write(helper::EncodeFrame(helper::FormatRequest(request)))) return failed;
    unsigned char header[helper::kFrameHeaderSize];
    if (!pipe.ReadExactly(reinterpret_cast<char*>(header), sizeof header)) return failed;
    const auto length = helper::DecodeFrameLength(header);
    if (!length) return failed;
    std::string text(*length, '\0');
    if (!pipe.ReadExactly(text.data(), text.size())) return failed;
    return helper::ParseReply(text).value_or(failed);
  }
  static helper::Request Open(uint16_t socks_port = 1080) {
    auto request = helper::OpenRequest({"203.0.113.5"}, {"8.8.8.8", "1.1.1.1"});
    request.socks_port = socks_port;
    return request;
  }
  static helper::Request Simple(helper::RequestKind kind) {
    helper::Request request;
    request.kind = kind;
    return request;
  }

  bool HasTunnelRoute() const {
    return std::any_of(r_.routes.begin(), r_.routes.end(), [](const auto& route) {
      return route.interface_luid == kTunnelLuid && route.prefix_length == 1;
    });
  }
  std::string Log() {
    std::lock_guard lock(log_->mutex);
    return log_->text;
  }

  corvane::platform::Recording r_;
  std::wstring pipe_name_;
  std::filesystem::path record_;
  struct LogLines {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<LogLines> log_ = std::make_shared<LogLines>();
  ServiceTunnel::Log log_to_;
  std::shared_ptr<ServiceTunnel> tunnel_;
  std::unique_ptr<PipeServer> server_;
};

TEST_F(ServiceSessionsTest, OnlyTheOpenersConnectionMayCloseItsTunnel) {
  auto first = Connect();
  auto second = Connect();
  ASSERT_TRUE(first && second);
  const auto opened = Ask(*first, Open());
  ASSERT_TRUE(opened.ok()) << opened.message;
  EXPECT_TRUE(opened.tunnel_open);
  EXPECT_EQ(opened.owner, GetCurrentProcessId());
  EXPECT_TRUE(HasTunnelRoute());

  struct Case {
    helper::Request request;
    helper::Refusal refusal;
  };
  const Case cases[] = {{Simple(helper::RequestKind::kClose), helper::Refusal::kNotOwner},
                        {Open(), helper::Refusal::kBusy},
                        {Simple(helper::RequestKind::kStatus), helper::Refusal::kNone}};
  for (const auto& c : cases) {
    const auto reply = Ask(*second, c.request);
    EXPECT_EQ(reply.refusal, c.refusal) << reply.message;
    EXPECT_TRUE(reply.tunnel_open);
    EXPECT_TRUE(HasTunnelRoute());
  }
  const auto closed = Ask(*first, Simple(helper::RequestKind::kClose));
  EXPECT_TRUE(closed.ok()) << closed.message;
  EXPECT_FALSE(closed.tunnel_open);
  EXPECT_FALSE(HasTunnelRoute());
  EXPECT_EQ(r_.routes.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(ServiceSessionsTest, TheTunnelGoesWithItsOpenersConnection) {
  auto opener = Connect();
  ASSERT_TRUE(opener);
  ASSERT_TRUE(Ask(*opener, Open()).ok());
  ASSERT_TRUE(std::filesystem::exists(record_));
  opener.reset();  // the window ended, however it ended
  auto other = Connect();
  ASSERT_TRUE(other);
  EXPECT_TRUE(
      Eventually([&] { return !Ask(*other, Simple(helper::RequestKind::kStatus)).tunnel_open; }));
  EXPECT_FALSE(HasTunnelRoute());
  EXPECT_EQ(r_.routes.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(record_));
  // And the next client may open its own.
  EXPECT_TRUE(Ask(*other, Open()).ok());
}

TEST_F(ServiceSessionsTest, Tun2socksGetsFixedArgumentsAndTheTunnelGoesWhenItEnds) {
  auto client = Connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(Ask(*client, Open(40123)).ok());
  ASSERT_TRUE(Eventually([&] {
    return Log().find("[Tun2Socks] [--tcp-auto-tuning]") != std::string::npos;
  })) << Log();
  const std::string log = Log();
  const auto first = log.find("[Tun2Socks] [--device]");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("[Tun2Socks] [--device]\n"
                     "[Tun2Socks] [tun://corvane_tun]\n"
                     "[Tun2Socks] [--proxy]\n"
                     "[Tun2Socks] [socks5://127.0.0.1:40123]\n"
                     "[Tun2Socks] [--loglevel]\n"
                     "[Tun2Socks] [warning]\n"
                     "[Tun2Socks] [--mtu]\n"
                     "[Tun2Socks] [65520]\n"
                     "[Tun2Socks] [--tcp-auto-tuning]\n"),
            std::string::npos)
      << log;

  // tun2socks ends by itself: the service's periodic look undoes the tunnel.
  const auto pid_at = log.find("[Tun2Socks] pid ");
  ASSERT_NE(pid_at, std::string::npos);
  const DWORD pid = std::stoul(log.substr(pid_at + 16));
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_TRUE(process);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  tunnel_->CheckChild();
  EXPECT_FALSE(Ask(*client, Simple(helper::RequestKind::kStatus)).tunnel_open);
  EXPECT_FALSE(HasTunnelRoute());
  EXPECT_NE(Log().find("tun2socks ended by itself"), std::string::npos);
}

// The run's login for the client's SOCKS inbound reaches tun2socks in a file of the service's
// own folder, never on its command line (which every user can read), and goes with the tunnel.
TEST_F(ServiceSessionsTest, TheSocksLoginGoesToTun2socksInAFileNotOnItsCommandLine) {
  auto client = Connect();
  ASSERT_TRUE(client);
  auto request = Open(40124);
  request.socks_user = "u0123456789abcdef";
  request.socks_password = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(Ask(*client, request).ok());
  ASSERT_TRUE(Eventually([&] {
    return Log().find("[Tun2Socks] [--tcp-auto-tuning]") != std::string::npos;
  })) << Log();
  const auto proxy_file = record_.parent_path() / "tun2socks_proxy.json";
  const std::string log = Log();
  EXPECT_NE(log.find("[Tun2Socks] [--device]\n"
                     "[Tun2Socks] [tun://corvane_tun]\n"
                     "[Tun2Socks] [--config]\n"
                     "[Tun2Socks] [" +
                     proxy_file.string() + "]\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(request.socks_password), std::string::npos) << log;
  {
    std::ifstream in(proxy_file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "{\"proxy\": \"socks5://u0123456789abcdef:0123456789abcdef0123456789abcdef@"
              "127.0.0.1:40124\"}\n");
  }
  EXPECT_TRUE(Ask(*client, Simple(helper::RequestKind::kClose)).ok());
  EXPECT_FALSE(std::filesystem::exists(proxy_file));
}

// The kill switch's hold is kept for its own life, not a tunnel's nor a connection's: it stays
// through a tunnel opened and closed and when the client that asked for it is gone, and goes
// at a release.
TEST_F(ServiceSessionsTest, TheKillSwitchOutlivesTunnelsAndItsClientUntilReleased) {
  r_.local_networks = {"192.168.1.23/24"};
  const auto hold_file = record_.parent_path() / "kill_switch.hold";
  auto client = Connect();
  ASSERT_TRUE(client);
  const auto held = Ask(*client, helper::HoldRequest({"203.0.113.5"}, {"198.51.100.9"}));
  ASSERT_TRUE(held.ok()) << held.message;
  EXPECT_TRUE(held.held);
  EXPECT_EQ(r_.hold_sessions.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(hold_file));

  ASSERT_TRUE(Ask(*client, Open()).ok());
  ASSERT_TRUE(Ask(*client, Simple(helper::RequestKind::kClose)).ok());
  EXPECT_TRUE(Ask(*client, Simple(helper::RequestKind::kStatus)).held);
  // A hold request of the wrong shape changes nothing.
  EXPECT_EQ(Ask(*client, helper::HoldRequest({}, {"198.51.100.9"})).refusal,
            helper::Refusal::kBadRequest);
  client.reset();  // the program died with the kill switch on

  auto next = Connect();
  ASSERT_TRUE(next);
  EXPECT_TRUE(Ask(*next, Simple(helper::RequestKind::kStatus)).held);
  EXPECT_EQ(r_.hold_sessions.size(), 1u);
  const auto released = Ask(*next, Simple(helper::RequestKind::kRelease));
  ASSERT_TRUE(released.ok()) << released.message;
  EXPECT_FALSE(released.held);
  EXPECT_TRUE(r_.hold_sessions.empty());
  EXPECT_FALSE(std::filesystem::exists(hold_file));
  // Releasing when nothing is held is done as well.
  EXPECT_TRUE(Ask(*next, Simple(helper::RequestKind::kRelease)).ok());
}

// While a hold stands only the account that holds it may change or release it; a client whose
// account the system does not tell may do neither.
TEST_F(ServiceSessionsTest, OnlyTheHoldersAccountMayChangeTheKillSwitch) {
  const std::string holder = "S-1-5-21-1-2-3-1001", other = "S-1-5-21-1-2-3-1002";
  const auto hold = helper::HoldRequest({"203.0.113.5"}, {});
  ASSERT_TRUE(tunnel_->Hold(holder, hold).ok());
  struct Case {
    const char* what;
    helper::Reply reply;
    helper::Refusal refusal;
  } const cases[] = {
      {"another account's hold", tunnel_->Hold(other, hold), helper::Refusal::kNotOwner},
      {"another account's release", tunnel_->Release(other), helper::Refusal::kNotOwner},
      {"an unknown account's hold", tunnel_->Hold("", hold), helper::Refusal::kNotAllowed},
      {"an unknown account's release", tunnel_->Release(""), helper::Refusal::kNotAllowed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.refusal, c.refusal) << c.what;
    EXPECT_TRUE(c.reply.held) << c.what;
  }
  EXPECT_TRUE(tunnel_->Hold(holder, helper::HoldRequest({"203.0.113.6"}, {})).ok());
  EXPECT_TRUE(tunnel_->Release(holder).ok());
  // Once released, anyone of ours may hold.
  EXPECT_TRUE(tunnel_->Hold(other, hold).ok());
}

// A service that ends with the kill switch on (a crash, an update) puts the hold up again at its
// next start in the same boot; after a restart of the machine, or from a record that does not
// read, it is dropped.
TEST_F(ServiceSessionsTest, TheHoldOnRecordIsPutUpAgainInTheSameBootOnly) {
  const auto hold_file = record_.parent_path() / "kill_switch.hold";
  ASSERT_TRUE(tunnel_->Hold("S-1-5-21-1-2-3-1001", helper::HoldRequest({"203.0.113.5"}, {})).ok());
  ASSERT_TRUE(std::filesystem::exists(hold_file));
  std::string record;
  {
    std::ifstream in(hold_file, std::ios::binary);
    record.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto restart = [&](const std::string& on_record) {
    EndTheServicesProcess();
    EXPECT_TRUE(r_.hold_sessions.empty());
    std::ofstream(hold_file, std::ios::binary | std::ios::trunc) << on_record;
    tunnel_ = NewTunnel();
    tunnel_->RecoverFromCrash();
    return tunnel_->Status().held;
  };
  EXPECT_TRUE(restart(record));
  EXPECT_EQ(r_.hold_sessions.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(hold_file));
  // The holder on record is still the holder.
  EXPECT_EQ(tunnel_->Release("S-1-5-21-1-2-3-1002").refusal, helper::Refusal::kNotOwner);

  const std::string another_boot = "boot:1" + record.substr(record.find('\n'));
  const std::string unreadable = record.substr(0, record.rfind("server")) + "server 127.0.0.1\n";
  for (const std::string& dropped : {another_boot, unreadable}) {
    EXPECT_FALSE(restart(dropped)) << dropped;
    EXPECT_FALSE(std::filesystem::exists(hold_file)) << dropped;
  }
}

}  // namespace
}  // namespace tesmir::service
