// The whole Windows plug-in, corvane_plugin.dll, driven through its channels from a
// Windows host, with the real Windows Xray core beside the program: proxy mode starts
// truthfully, carries traffic, counts it, moves busy ports and stops leaving nothing.
// Runs under Wine (tests/windows_cross_test.sh), where SOCKS inbounds are TCP only: Wine
// cannot start the core's UDP relay.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <tlhelp32.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "channels/event_channel.h"
#include "child_process.h"
#include "delay_probe.h"
#include "host_paths.h"
#include "network.h"
#include "plugin_dll_host.h"
#include "quoted_path.h"
#include "system_proxy.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// The VLESS server's only client id and the client configuration's user id are both this value, so
// the plug-in's core is let through by the second core.
constexpr const char* kUuid = "5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e";

// The test program's folder, where xray.exe and corvane_plugin.dll are loaded from and where the
// working directory is moved back to at the end.
std::filesystem::path HostDirectory() { return *platform::HostExecutableDirectory(); }

// Answers every request with "hello from tesmir" on 127.0.0.1, counting them.
class HttpServer {
 public:
  // The listener is bound with port 0, because the zeroed address leaves sin_port at 0, so the
  // system picks a free loopback port and getsockname then reads it back into port_.
  HttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        // A 50 ms wait lets the thread look at stop_ at least that often, which the destructor's
        // join relies on.
        timeval wait{0, 50 * 1000};
        // The first argument is ignored by Winsock; anything but 1 (a timeout returning 0, or an
        // error) just loops back to the stop check.
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::string request;
        char buffer[1024];
        // The request is read only up to its blank line, or until the peer closes or fails; any
        // body is ignored.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        // The body "hello from tesmir" is 17 bytes, matching Content-Length, and "Connection:
        // close" plus closesocket lets readers such as FetchThroughSocks stop at end of stream.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nConnection: close\r\n\r\nhello from tesmir";
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
        closesocket(client);
      }
    });
  }
  // The flag is set before the join so the loop ends within one select wait; the listener is
  // closed only after the thread has stopped using it.
  ~HttpServer() {
    stop_ = true;
    thread_.join();
    closesocket(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A second real core serving VLESS on loopback, the way a VPN server would.
class VlessServer {
 public:
  // The free port is picked first so the client configuration can point at it; the file name
  // carries the process id so that concurrent runs keep separate files.
  VlessServer() {
    port_ = platform::FindFreePort();
    config_ = platform::UserTempDirectory() /
              ("corvane_wine_vless_" + std::to_string(GetCurrentProcessId()) + ".json");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xray.exe reads it.
    std::ofstream(config_) << R"({"log": {"loglevel": "warning"},
  "inbounds": [{"listen": "127.0.0.1", "port": )"
                           << port_ << R"(, "protocol": "vless",
    "settings": {"clients": [{"id": ")"
                           << kUuid << R"("}], "decryption": "none"},
    "streamSettings": {"network": "tcp"}}],
  "outbounds": [{"protocol": "freedom", "tag": "direct"}]})";
    platform::SpawnOptions options;
    options.executable = HostDirectory() / "xray.exe";
    options.arguments = {"-config", config_.string()};
    options.output = platform::OutputMode::kDiscard;
    process_ = platform::Process::Spawn(options, nullptr);
    // Polls for up to 20 s, giving up early if the process failed to spawn or exited; serving_
    // stays false then, and every SetUp fails on it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (process_ && process_->IsRunning() && std::chrono::steady_clock::now() < deadline) {
      if (platform::CanConnect("127.0.0.1", port_, 200ms)) {
        serving_ = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  ~VlessServer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove(config_, ignored);
  }
  uint16_t port() const { return port_; }
  bool serving() const { return serving_; }
  // 0 when no process was spawned; PluginCores leaves out this id.
  DWORD pid() const { return process_ ? static_cast<DWORD>(process_->Id()) : 0; }

 private:
  uint16_t port_ = 0;
  bool serving_ = false;
  std::filesystem::path config_;
  std::unique_ptr<platform::Process> process_;
};

// The client configuration the application sends: a TCP-only SOCKS inbound "in_proxy",
// a VLESS outbound "proxy" and a "direct" one.
std::string ClientConfig(uint16_t socks_port, uint16_t server_port) {
  // The tags matter: the test finds the rewritten port by "in_proxy" in the plug-in's file; "udp":
  // false because Wine cannot start the core's UDP relay.
  return R"({"log": {"loglevel": "warning"},
  "inbounds": [{"tag": "in_proxy", "port": )" +
         std::to_string(socks_port) + R"(, "protocol": "socks", "listen": "127.0.0.1",
    "settings": {"auth": "noauth", "udp": false}}],
  "outbounds": [{"tag": "proxy", "protocol": "vless",
    "settings": {"vnext": [{"address": "127.0.0.1", "port": )" +
         std::to_string(server_port) + R"(, "users": [{"id": ")" + kUuid +
         R"(", "encryption": "none"}]}]},
    "streamSettings": {"network": "tcp"}},
   {"tag": "direct", "protocol": "freedom"}]})";
}

// Goes through the SOCKS port to the HTTP server and returns the body after the first blank line,
// or "" when the stream, the send or the header end is missing; the read stops when the server
// closes or after 10 s of silence.
std::string FetchThroughSocks(uint16_t socks_port, uint16_t http_port) {
  auto stream = OpenThroughSocks(socks_port, "127.0.0.1", http_port, 10s);
  if (!stream || !stream->SendAll("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5s)) return "";
  std::string answer;
  char buffer[1024];
  for (std::ptrdiff_t n; (n = stream->Receive(buffer, sizeof buffer, 10s)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const auto body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

// The raw answer of 127.0.0.1:`port` to `request`, until it closes.
std::string Exchange(uint16_t port, const std::string& request) {
  // Used on the metrics port with requests that carry no login; the answer is kept whole so the
  // test can check its status line.
  auto stream = platform::TcpStream::Connect("127.0.0.1", port, 5s);
  if (!stream || !stream->SendAll(request, 5s)) return "";
  std::string answer;
  char buffer[4096];
  for (std::ptrdiff_t n; (n = stream->Receive(buffer, sizeof buffer, 5s)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

// The plug-in's cores: xray.exe children of this process other than the VLESS server.
std::vector<DWORD> PluginCores(DWORD server_pid) {
  // The plug-in runs inside this process, so the cores it spawns have this process as parent; name
  // match is case-insensitive, and the server's own xray.exe is excluded by pid.
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"xray.exe") == 0 &&
        entry.th32ParentProcessID == GetCurrentProcessId() && entry.th32ProcessID != server_pid) {
      found.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error_code overload makes a missing folder give an empty list instead of throwing, so the
  // first FilesIn on a fresh machine still works.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    files.push_back(entry.path());
  }
  return files;
}

// The plug-in writes its log to standard error, which both modules share through the C
// runtime: it goes to a file the test reads.
class LogCapture {
 public:
  // Pending stderr output is flushed first so it does not land in the file; fd 2 is saved, pointed
  // at the truncated file, and the extra descriptor closed since fd 2 now holds the file.
  LogCapture() {
    path_ = platform::UserTempDirectory() /
            ("corvane_wine_log_" + std::to_string(GetCurrentProcessId()) + ".txt");
    fflush(stderr);
    saved_ = _dup(2);
    const int fd =
        _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    _dup2(fd, 2);
    _close(fd);
  }
  // Reverses the constructor: flush, put the saved fd 2 back, close the copy, then remove the
  // file.
  ~LogCapture() {
    fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::string Text() const {
    // Flushes so lines still buffered in the C runtime are in the file before it is read.
    fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

class PluginWineTest : public ::testing::Test {
 protected:
  // Runs once for all tests, so the slow core start happens once; the empty working directory
  // means a core looked up relative to it would not be found.
  static void SetUpTestSuite() {
    // An empty working directory: the core must be found beside the program.
    working_ = platform::UserTempDirectory() /
               ("corvane_wine_cwd_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(working_);
    std::filesystem::current_path(working_);
    http_ = new HttpServer;
    server_ = new VlessServer;
  }
  // Servers go first; the working folder stops being current before remove_all so it can be
  // deleted.
  static void TearDownTestSuite() {
    delete server_;
    delete http_;
    std::filesystem::current_path(HostDirectory());
    std::error_code ignored;
    std::filesystem::remove_all(working_, ignored);
  }

  // The plug-in is loaded before subscribing; each status event is a list whose element 5 is the
  // state and elements 3 and 4 are the traffic counters, as Count and the tests read them.
  void SetUp() override {
    ASSERT_TRUE(server_->serving()) << "the VLESS server (xray.exe) did not start under Wine";
    ASSERT_TRUE(host_.Load(HostDirectory() / "corvane_plugin.dll"));
    subscription_ = status_channel_.Listen(
        EncodableValue(),
        {.onEvent = [this](const EncodableValue& v) { events_.push_back(v.Get<EncodableList>()); },
         .onError = nullptr,
         .onDone = nullptr});
  }
  // host_'s destructor unloads too; a second Unload does nothing.
  void TearDown() override { host_.Unload(); }

  std::shared_ptr<testing::PluginReply> Call(const std::string& method,
                                             const EncodableValue& arguments,
                                             std::chrono::milliseconds limit = 30s) {
    auto reply = host_.Call(method, arguments, limit);
    EXPECT_TRUE(reply->done) << method << " unanswered";
    return reply;
  }
  std::shared_ptr<testing::PluginReply> Start(const std::string& config) {
    return Call("startVless",
                EncodableMap{{"remark", "wine"}, {"config", config}, {"proxy_only", true}});
  }
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return host_.RunUntil(done, limit);
  }
  // Each comparison adds 1 when true, so e.g. events in states CONNECTED, DISCONNECTED,
  // DISCONNECTED give Count("DISCONNECTED") == 2.
  std::size_t Count(const std::string& state) const {
    std::size_t n = 0;
    for (const auto& event : events_) n += event.at(5).Get<std::string>() == state;
    return n;
  }

  static inline std::filesystem::path working_;
  static inline HttpServer* http_ = nullptr;
  static inline VlessServer* server_ = nullptr;

  // Declared before host_, so the capture starts before the plug-in loads and ends after it is
  // destroyed; status_channel_ follows host_ because it uses host_'s messenger.
  LogCapture log_;
  testing::PluginDllHost host_;
  channels::EventChannel status_channel_{host_.hostSide(), "corvane/status"};
  channels::StreamSubscription subscription_;
  std::vector<EncodableList> events_;
};

TEST_F(PluginWineTest, ProxyModeStartsTruthfullyCarriesTrafficMovesBusyPortsAndStopsClean) {
  const auto temp_folder = platform::UserTempDirectory() / "corvane";
  const auto files_before = FilesIn(temp_folder);
  // The configuration's SOCKS port is taken by someone else.
  const uint16_t busy = platform::FindFreePort();
  SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(busy);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  listen(holder, 4);

  const auto reply = Start(ClientConfig(busy, server_->port()));
  ASSERT_TRUE(reply->ok) << reply->code << ": " << reply->message << "\n" << log_.Text();
  EXPECT_NE(log_.Text().find("Found Xray executable: " + QuotedPath(HostDirectory() / "xray.exe")),
            std::string::npos)
      << log_.Text();

  // The core listens on another port, written into its private configuration file.
  const auto files = FilesIn(temp_folder);
  // Exactly one new file in the plug-in's temp folder is taken as the core's private
  // configuration.
  ASSERT_EQ(files.size(), files_before.size() + 1);
  std::filesystem::path config_file;
  for (const auto& file : files) {
    if (std::find(files_before.begin(), files_before.end(), file) == files_before.end()) {
      config_file = file;
    }
  }
  std::string written;
  {  // Closed at once: Windows deletes no file that is still open.
    std::ifstream in(config_file);
    written.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::smatch port;
  // Matches the first "port" after "in_proxy" before any closing brace, e.g. {"tag": "in_proxy",
  // "port": 51234 gives group 1 "51234".
  ASSERT_TRUE(std::regex_search(written, port, std::regex(R"("in_proxy"[^}]*?"port"\s*:\s*(\d+))")))
      << written;
  const auto socks = static_cast<uint16_t>(std::stoi(port[1]));
  EXPECT_NE(socks, busy);
  // The reply came once the core served: its SOCKS inbound accepts at once.
  EXPECT_TRUE(platform::CanConnect("127.0.0.1", socks, 500ms));
  closesocket(holder);

  EXPECT_EQ(FetchThroughSocks(socks, http_->port()), "hello from tesmir");
  // The counters rise in the once-a-second reports.
  EXPECT_TRUE(RunUntil(
      [&] {
        // Only the newest event counts: it must be CONNECTED with both counters, parsed from text,
        // above zero.
        return !events_.empty() && events_.back().at(5).Get<std::string>() == "CONNECTED" &&
               std::stoll(events_.back().at(3).Get<std::string>()) > 0 &&
               std::stoll(events_.back().at(4).Get<std::string>()) > 0;
      },
      15s))
      << "no CONNECTED report with traffic; last events: " << events_.size();
  ASSERT_EQ(PluginCores(server_->pid()).size(), 1u);

  // The counters came from the core's loopback port (Wine has no Unix-domain sockets), whose
  // HTTP inbound answers only with the run's login, which only the private file holds: another
  // user's program gets the proxy's refusal, with no counters in it.
  ASSERT_FALSE(platform::LocalSocketsAvailable());
  std::smatch metrics;
  ASSERT_TRUE(
      std::regex_search(written, metrics, std::regex(R"("metrics_in"[^}]*?"port"\s*:\s*(\d+))")))
      << written;
  const auto metrics_port = static_cast<uint16_t>(std::stoi(metrics[1]));
  // Three requests without the run's login, in proxy form, origin form and for pprof: none may get
  // a 200 or a "stats" body.
  for (const std::string request :
       {"GET http://metrics/debug/vars HTTP/1.0\r\nHost: metrics\r\n\r\n",
        "GET /debug/vars HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /debug/pprof/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"}) {
    const std::string answer = Exchange(metrics_port, request);
    EXPECT_EQ(answer.find(" 200 "), std::string::npos) << request << answer;
    EXPECT_EQ(answer.find("\"stats\""), std::string::npos) << request << answer;
  }
  // rfind at position 0 is a starts-with test: the answer must begin with the 407 status line.
  EXPECT_EQ(Exchange(metrics_port, "GET http://metrics/debug/vars HTTP/1.0\r\n\r\n")
                .rfind("HTTP/1.1 407", 0),
            0u);

  const auto stopped = Call("stopVless", EncodableValue());
  EXPECT_TRUE(stopped->ok);
  // Two DISCONNECTED events are needed: the one sent when listening began and the one for this
  // stop.
  EXPECT_TRUE(RunUntil([&] { return Count("DISCONNECTED") >= 2; }, 5s));  // initial + stop
  EXPECT_TRUE(PluginCores(server_->pid()).empty());
  // Same file list as before the start, so the private configuration was removed.
  EXPECT_EQ(FilesIn(temp_folder), files_before);
  EXPECT_FALSE(platform::CanConnect("127.0.0.1", socks, 300ms));
}

TEST_F(PluginWineTest, ACoreKilledDuringTheRunGivesOneDisconnected) {
  const auto reply = Start(ClientConfig(platform::FindFreePort(), server_->port()));
  ASSERT_TRUE(reply->ok) << reply->code << ": " << reply->message << "\n" << log_.Text();
  // Waits for a CONNECTED report so the kill lands in a running session rather than during the
  // start.
  ASSERT_TRUE(RunUntil([&] { return Count("CONNECTED") > 0; }, 10s));
  const auto cores = PluginCores(server_->pid());
  ASSERT_EQ(cores.size(), 1u);
  HANDLE core = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, cores[0]);
  ASSERT_NE(core, nullptr);
  const std::size_t before = Count("DISCONNECTED");
  // The kill is awaited up to 5 s so the plug-in has a real exit to notice.
  TerminateProcess(core, 1);
  WaitForSingleObject(core, 5000);
  CloseHandle(core);

  EXPECT_TRUE(RunUntil([&] { return Count("DISCONNECTED") > before; }, 5s));
  // A while longer: no second event and no report claiming a connection.
  const std::size_t seen = events_.size();
  // A predicate that is never true just runs the loop for 2.5 s, giving late or duplicate events
  // time to arrive.
  RunUntil([] { return false; }, 2500ms);
  EXPECT_EQ(Count("DISCONNECTED"), before + 1);
  for (std::size_t i = seen; i < events_.size(); ++i) {
    EXPECT_NE(events_[i].at(5).Get<std::string>(), "CONNECTED");
  }
  EXPECT_TRUE(Call("stopVless", EncodableValue())->ok);
}

TEST_F(PluginWineTest, ACoreThatExitsAtOnceFailsTheStart) {
  // An unknown protocol makes the core exit right away.
  const std::string refused = R"({"inbounds": [{"tag": "in_proxy", "port": )" +
                              std::to_string(platform::FindFreePort()) +
                              R"(, "protocol": "no-such-protocol"}], "outbounds": []})";
  const auto reply = Start(refused);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->code, "START_FAILED");
  // The reply must not echo the configuration text.
  EXPECT_EQ(reply->message.find("no-such-protocol"), std::string::npos)
      << "configuration text in the reply";
  EXPECT_TRUE(PluginCores(server_->pid()).empty());
  EXPECT_EQ(Count("CONNECTED"), 0u);
}

TEST_F(PluginWineTest, TheSystemProxyPointsAtTheCoreAndIsPutBack) {
  const auto before = platform::SaveSystemProxy();
  // Save, set and restore are tried once outside the plug-in; if any fails here the platform
  // cannot carry the test, so it is skipped.
  if (!before || !platform::SetSystemProxy("localhost", 1, {}) ||
      !platform::RestoreSystemProxy(*before)) {
    GTEST_SKIP() << "Wine cannot set WinINet's per-connection proxy options; the system proxy "
                    "is proven on Windows only";
  }
  const auto reply = Start(ClientConfig(platform::FindFreePort(), server_->port()));
  ASSERT_TRUE(reply->ok) << reply->message;
  const auto during = platform::SaveSystemProxy();
  ASSERT_TRUE(during);
  EXPECT_NE(during->values, before->values);
  EXPECT_TRUE(Call("stopVless", EncodableValue())->ok);
  // After the stop the saved values must equal those from before the start.
  EXPECT_EQ(platform::SaveSystemProxy()->values, before->values);
}

// The record of the system proxy, corrupt (a setting that is no number, one that is not the
// proxy's), as the plug-in finds it when it loads: dropped, and the program goes on.
class CorruptProxyRecordWineTest : public PluginWineTest {
 protected:
  static std::filesystem::path RecordPath() {
    return platform::RoamingAppDataDirectory().value() / "corvane" / "system_proxy.record";
  }
  void SetUp() override {
    std::filesystem::create_directories(RecordPath().parent_path());
    // Written before the base SetUp loads the DLL, so the plug-in finds it at load: one name that
    // is no number, one number outside the proxy's settings, one value that is no number.
    std::ofstream(RecordPath()) << R"({"format": "corvane-proxy-record 1",
        "values": [["not a number", "1"], ["999", "x"], ["1", "many"]]})";
    PluginWineTest::SetUp();
  }
};

TEST_F(CorruptProxyRecordWineTest, IsDroppedAndTheProgramGoesOn) {
  // The plug-in is given up to 10 s to delete the record.
  EXPECT_TRUE(RunUntil([] { return !std::filesystem::exists(RecordPath()); }, 10s));
  const auto reply = Start(ClientConfig(platform::FindFreePort(), server_->port()));
  EXPECT_TRUE(reply->ok) << reply->message;
  EXPECT_TRUE(Call("stopVless", EncodableValue())->ok);
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  WSADATA data;
  // Winsock must be started before any socket call, including HttpServer's in SetUpTestSuite.
  WSAStartup(MAKEWORD(2, 2), &data);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
