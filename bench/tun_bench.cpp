// The tunnel mode's figures, in the end-to-end tests' network namespaces with the real
// Xray core and tun2socks:
//   - time from "startVless" to the first byte fetched through the tunnel (median of 10),
//     beside the time the bare core needs to accept on its SOCKS port, in the same run;
//   - time from "stopVless" to its reply (median of 10);
//   - throughput of a 200 MB download over the plain namespace link (server namespace to
//     site), through the core's own SOCKS port (VLESS over plain TCP, no TLS: the floor the
//     tunnel cannot beat, since tun2socks feeds that port) and through the tunnel, in the
//     same run; the tunnel as a share of the floor.
// Needs root; prints why and exits otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/url/corvane.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "netns_lab.h"
#include "test_child.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using e2e::LabAddresses;

constexpr int kRuns = 10;
constexpr long long kBigDownload = 200LL * 1000 * 1000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `work` on a thread that has entered namespace `ns` (a namespace is per thread).
template <typename T>
T InNamespace(const std::string& ns, std::function<T()> work) {
  return std::async(std::launch::async,
                    [&] {
                      const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
                      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                        std::perror("setns");
                        std::exit(1);
                      }
                      ::close(fd);
                      return work();
                    })
      .get();
}

int Connect(const std::string& address, int port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd ready{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1 ||
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// GETs `path` from the site; calls `on_first_byte` when the answer starts, and gives back
// the bytes of the answer (headers included), or -1.
// A connection to the site through the SOCKS5 inbound on 127.0.0.1:`socks_port` (no
// authentication); -1 on failure.
int ConnectThroughSocks(int socks_port) {
  const int fd = Connect("127.0.0.1", socks_port, 5000ms);
  if (fd < 0) return -1;
  unsigned char request[10] = {5, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  unsigned char answer[10];
  ::inet_pton(AF_INET, LabAddresses::kSite, request + 4);
  request[8] = static_cast<unsigned char>(LabAddresses::kSitePort >> 8);
  request[9] = static_cast<unsigned char>(LabAddresses::kSitePort & 0xff);
  const unsigned char hello[3] = {5, 1, 0};
  if (::send(fd, hello, sizeof hello, MSG_NOSIGNAL) != 3 ||
      ::recv(fd, answer, 2, MSG_WAITALL) != 2 || answer[1] != 0 ||
      ::send(fd, request, sizeof request, MSG_NOSIGNAL) != 10 ||
      ::recv(fd, answer, 10, MSG_WAITALL) != 10 || answer[1] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// GETs `path` from the site (through the SOCKS inbound on `socks_port` when it is not 0);
// calls `on_first_byte` when the answer starts, and gives back the bytes of the answer
// (headers included), or -1.
long long Fetch(const std::string& path, const std::function<void()>& on_first_byte = {},
                int socks_port = 0) {
  const int fd = socks_port ? ConnectThroughSocks(socks_port)
                            : Connect(LabAddresses::kSite, LabAddresses::kSitePort, 5000ms);
  if (fd < 0) {
    std::perror("tun_bench: connect to the site");
    return -1;
  }
  // The core sniffs the Host header and connects to what it names.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + LabAddresses::kSite + ":" +
                              std::to_string(LabAddresses::kSitePort) + "\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  // A reader that is not the limit: large reads, nothing done with the bytes.
  std::vector<char> buffer(1 << 22);
  long long total = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (total == 0 && on_first_byte) on_first_byte();
    total += n;
  }
  ::close(fd);
  return total;
}

std::string ClientConfig() {
  const std::string link = "vless://" + std::string(e2e::kUserId) + "@" + LabAddresses::kServer +
                           ":" + std::to_string(LabAddresses::kVlessTcpPort) +
                           "?type=tcp&security=none&encryption=none#bench";
  return corvane::url::Corvane::parse(link)->getCompactConfiguration();
}

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::printf("tun_bench: skipped, needs root (network namespaces, TUN devices, routes)\n");
    return 0;
  }
  const fs::path tools = e2e::ToolsDirectory();
  std::string pattern = (fs::temp_directory_path() / "cvbench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  const fs::path runtime = work / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const fs::path config_path = work / "client.json";
  const std::string config = ClientConfig();
  std::ofstream(config_path) << config;

  int status = 0;
  try {
    e2e::NetnsLab::RemoveLeftovers();
    e2e::NetnsLab lab(tools, e2e::HttpSiteProgram(), e2e::DnsResolverProgram(), work,
                      /*quiet=*/true);
    const std::string client = lab.client();

    e2e::TestChild driver(lab.InNamespace(client, {e2e::DriverProgram().string()}),
                          {{"XDG_RUNTIME_DIR", runtime.string()},
                           {"TMPDIR", runtime.string()},
                           {"XDG_CONFIG_HOME", runtime.string()}},
                          /*quiet=*/true);
    std::size_t from = 0;
    auto wait_for = [&](const std::string& prefix) {
      return driver.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 20s,
                                from);
    };
    if (!wait_for("ready")) throw std::runtime_error("the driver did not come up");

    // The bare core on the same configuration, in the client namespace: launched and
    // waited for until its SOCKS port accepts.
    auto start_bare_core = [&] {
      auto core = std::make_unique<e2e::TestChild>(
          lab.InNamespace(client,
                          {(tools / "bin" / "xray").string(), "run", "-c", config_path.string()}),
          std::map<std::string, std::string>{}, /*quiet=*/true);
      const bool accepted = InNamespace<bool>(client, [] {
        for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
          const int fd = Connect("127.0.0.1", 10807, 100ms);
          if (fd >= 0) {
            ::close(fd);
            return true;
          }
          std::this_thread::sleep_for(1ms);
        }
        return false;
      });
      if (!accepted) throw std::runtime_error("the bare core never accepted");
      return core;
    };
    std::vector<double> first_byte, bare_core, stop;
    for (int run = 0; run < kRuns; ++run) {
      // The bare core on the same configuration: launch until its SOCKS port accepts.
      const auto launched = Clock::now();
      auto core = start_bare_core();
      bare_core.push_back(Ms(Clock::now() - launched));
      core->Kill();

      // The tunnel: "startVless", its reply, then a fetch through it.
      const auto started = Clock::now();
      driver.Send("start " + config_path.string());
      const auto reply = wait_for("reply start");
      if (!reply || *reply != "reply start ok") {
        throw std::runtime_error("start failed: " + reply.value_or("no reply"));
      }
      Clock::time_point first{};
      const long long got =
          InNamespace<long long>(client, [&] { return Fetch("/", [&] { first = Clock::now(); }); });
      if (got <= 0) throw std::runtime_error("nothing came through the tunnel");
      first_byte.push_back(Ms(first - started));
      if (run == kRuns - 1) break;  // the last run stays up for the throughput figure
      const auto stopped = Clock::now();
      driver.Send("stop");
      if (!wait_for("reply stop")) throw std::runtime_error("no reply to stopVless");
      stop.push_back(Ms(Clock::now() - stopped));
    }
    std::printf(
        "tun_bench: startVless to first byte through the tunnel, median of %d: %.1f ms "
        "(min %.1f, max %.1f)\n",
        kRuns, Median(first_byte), *std::min_element(first_byte.begin(), first_byte.end()),
        *std::max_element(first_byte.begin(), first_byte.end()));
    std::printf("tun_bench: bare core launch to SOCKS accept, median of %d: %.1f ms\n", kRuns,
                Median(bare_core));
    std::printf(
        "tun_bench: stopVless to its reply, median of %d: %.1f ms (max %.1f; target <= 150 ms)\n",
        kRuns - 1, Median(stop), *std::max_element(stop.begin(), stop.end()));

    const std::string big = "/bytes/" + std::to_string(kBigDownload);
    auto throughput = [&](const std::string& ns, int socks_port) {
      const auto begin = Clock::now();
      const long long got = InNamespace<long long>(ns, [&] { return Fetch(big, {}, socks_port); });
      const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      if (got < kBigDownload) throw std::runtime_error("the 200 MB download broke off in " + ns);
      return got / seconds / 1e6;
    };
    const double tunnel = throughput(client, 0);
    driver.Send("stop");
    if (!wait_for("reply stop")) throw std::runtime_error("no reply to stopVless");
    // The same core and configuration, asked directly on its SOCKS port: what the tunnel
    // could carry at best.
    double socks_direct = 0;
    {
      auto core = start_bare_core();
      socks_direct = throughput(client, 10807);
      core->Kill();
    }
    const double plain = throughput(lab.server(), 0);
    std::printf("tun_bench: 200 MB download over the plain namespace link: %.1f MB/s\n", plain);
    std::printf(
        "tun_bench: 200 MB download through the core's own SOCKS port (VLESS over plain TCP, no "
        "TLS; the floor): %.1f MB/s (%.0f%% of the plain link)\n",
        socks_direct, 100 * socks_direct / plain);
    std::printf(
        "tun_bench: 200 MB download through the tunnel: %.1f MB/s (%.0f%% of the core's own "
        "SOCKS port)\n",
        tunnel, 100 * tunnel / socks_direct);
    driver.Finish(10s);
  } catch (const std::exception& e) {
    std::printf("tun_bench: failed: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return status;
}
