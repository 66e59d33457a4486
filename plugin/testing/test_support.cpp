#include "test_support.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "delay_probe.h"
#include "network.h"

namespace corvane::testing {

using namespace std::chrono_literals;

std::filesystem::path RealXray() {
  const char* tools = std::getenv("TESMIR_TOOLS_DIR");
  return std::filesystem::path(tools && *tools ? tools : CORVANE_TEST_TOOLS_DIR) / "bin" / "xray";
}

std::filesystem::path FakeXray() { return CORVANE_FAKE_XRAY; }

namespace {

int ListenLoopback(uint16_t port, uint16_t* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // As servers do: a port whose earlier connections wait out TIME_WAIT can be listened on.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  if (bound) *bound = ntohs(address.sin_port);
  return fd;
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  fd_ = ListenLoopback(0, &port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) != 1) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[1024];
      // A TLS ClientHello (first byte 0x16) is answered with a TLS alert record.
      while (request.find("\r\n\r\n") == std::string::npos &&
             (request.empty() || request[0] != 0x16)) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 2000) != 1) break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (!request.empty() && request[0] == 0x16) {
        ++requests_;
        (void)!::send(client, "\x15\x03\x03\x00\x02\x02\x28", 7, MSG_NOSIGNAL);
      } else if (request.rfind("GET ", 0) == 0) {
        ++requests_;
        // "GET /bytes/N": N bytes of body, for the traffic counters.
        std::string body = "hello from tesmir";
        if (request.rfind("GET /bytes/", 0) == 0) {
          body.assign(std::strtoul(request.c_str() + 11, nullptr, 10) & 0x3ffffff, 'x');
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  });
}

LocalHttpServer::~LocalHttpServer() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

VlessServer::VlessServer() {
  port_ = platform::FindFreePort();
  config_ =
      std::filesystem::temp_directory_path() /
      ("corvane_test_vless_" + std::to_string(::getpid()) + "_" + std::to_string(port_) + ".json");
  std::ofstream(config_) << R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{
    "listen": "127.0.0.1", "port": )"
                         << port_ << R"(, "protocol": "vless",
    "settings": {"clients": [{"id": ")"
                         << kTestUuid << R"("}], "decryption": "none"},
    "streamSettings": {"network": "tcp"}
  }],
  "outbounds": [{"protocol": "freedom", "tag": "direct"}]
})";
  platform::SpawnOptions options;
  options.executable = RealXray();
  options.arguments = {"-config", config_.string()};
  options.output = platform::OutputMode::kDiscard;
  process_ = platform::Process::Spawn(options, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_ && process_->IsRunning() && std::chrono::steady_clock::now() < deadline) {
    if (platform::CanConnect("127.0.0.1", port_, 200ms)) {
      serving_ = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
}

VlessServer::~VlessServer() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove(config_, ignored);
}

std::string ClientConfig(uint16_t socks_port, uint16_t server_port) {
  return R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{
    "tag": "in_proxy", "port": )" +
         std::to_string(socks_port) + R"(, "protocol": "socks", "listen": "127.0.0.1",
    "settings": {"auth": "noauth", "udp": true, "userLevel": 8}
  }],
  "outbounds": [{
    "tag": "proxy", "protocol": "vless",
    "settings": {"vnext": [{"address": "127.0.0.1", "port": )" +
         std::to_string(server_port) + R"(,
      "users": [{"id": ")" +
         kTestUuid +
         R"(", "encryption": "none", "level": 8}]}]},
    "streamSettings": {"network": "tcp"}
  }, {
    "tag": "direct", "protocol": "freedom", "settings": {"domainStrategy": "AsIs"}
  }]
})";
}

std::string FetchThroughSocks(uint16_t socks_port, uint16_t http_port, const std::string& path) {
  auto stream = OpenThroughSocks(socks_port, "127.0.0.1", http_port, 5s);
  if (!stream) return "";
  if (!stream->SendAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                       5s)) {
    return "";
  }
  std::string answer;
  char buffer[65536];
  for (;;) {
    const std::ptrdiff_t n = stream->Receive(buffer, sizeof buffer, 5s);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const auto body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

PortHolder::PortHolder(uint16_t port) { fd_ = ListenLoopback(port, nullptr); }

PortHolder::~PortHolder() {
  if (fd_ >= 0) ::close(fd_);
}

IsolatedGSettings::IsolatedGSettings() {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("corvane_gsettings_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
  std::filesystem::create_directories(dir_);
  if (const char* v = std::getenv("GSETTINGS_BACKEND")) old_backend_ = v;
  if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_config_home_ = v;
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
}

IsolatedGSettings::~IsolatedGSettings() {
  auto put_back = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  put_back("GSETTINGS_BACKEND", old_backend_);
  put_back("XDG_CONFIG_HOME", old_config_home_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

StallMeter::StallMeter(channels::EventLoop& loop) : loop_(loop) {
  thread_ = std::thread([this] {
    while (!stop_) {
      const auto posted = std::chrono::steady_clock::now();
      loop_.PostTask([this, posted] {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - posted);
        longest_ms_ = std::max<int64_t>(longest_ms_, waited.count());
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

StallMeter::~StallMeter() {
  stop_ = true;
  thread_.join();
  loop_.RunPending();
}

}  // namespace corvane::testing
