// The tunnel through the privileged helper beside the direct path, in the end-to-end tests'
// network namespaces with the real Xray core and tun2socks, in the same run:
//   - "startVless" to the first byte fetched through the tunnel, median of 10, for the
//     plug-in as an ordinary user asking tesmir-vpn-helper, and as root doing it itself;
//   - a killed client: how long until the helper has put the machine back (median of 10);
//   - the helper's resident memory while idle, and with a tunnel open.
// Needs root; prints why and exits otherwise.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/url/corvane.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "lab_helper.h"
#include "netns_lab.h"
#include "test_child.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using e2e::LabAddresses;

// Each measurement is repeated this many times and reported as a median.
constexpr int kRuns = 10;
// The unprivileged user the plug-in driver runs as through setpriv; it also owns the runtime
// folder.
constexpr uid_t kUser = 4711;
// The group handed to the helper, and looked up for the driver's supplementary group.
constexpr const char* kGroup = "users";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's list untouched; an even count averages the middle
// two, e.g. {3,1,4,2} sorts to {1,2,3,4} and gives 2.5. Empty input must not reach it, and Print
// checks for that first.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Reads the VmRSS line of /proc/<pid>/status, which the kernel gives in kB; stol skips the leading
// spaces and stops at the unit. Returns -1 when the file or the line is missing.
long RssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Owns the lab and the helper for the whole run; helper_ is declared after lab_, so it is
// destroyed first.
class Bench {
 public:
  // Order matters: the lab's namespaces come first, and the client's routes are captured before
  // the helper starts, so MachineAsBefore compares against the untouched machine.
  explicit Bench(const fs::path& work) : work_(work) {
    lab_ = std::make_unique<e2e::NetnsLab>(e2e::ToolsDirectory(), e2e::HttpSiteProgram(),
                                           e2e::DnsResolverProgram(), work_, /*quiet=*/true);
    runtime_ = work_ / "runtime";
    fs::create_directory(runtime_);
    // The user's driver uses this folder as its home, runtime and temp directory, so the user must
    // own it; a failed chown is only reported.
    if (::chown(runtime_.c_str(), kUser, kUser) != 0) std::perror("chown");
    fs::permissions(runtime_, fs::perms::owner_all);
    config_ = work_ / "client.json";
    const std::string link = "vless://" + std::string(e2e::kUserId) + "@" + LabAddresses::kServer +
                             ":" + std::to_string(LabAddresses::kVlessTcpPort) +
                             "?type=tcp&security=none&encryption=none#bench";
    // The VLESS link is turned into the compact configuration that the driver's start command
    // reads from client.json.
    std::ofstream(config_) << corvane::url::Corvane::parse(link)->getCompactConfiguration();
    routes_before_ = lab_->Routes(lab_->client());
    helper_ = std::make_unique<e2e::LabHelper>(*lab_, work_, kGroup);
  }

  std::string Socket() const { return helper_->socket(); }
  int helper_pid() const { return helper_->pid(); }

  // The plug-in driver, as root (direct) or as kUser (through the helper).
  std::unique_ptr<e2e::TestChild> StartDriver(bool as_user) {
    std::vector<std::string> argv;
    if (as_user) {
      const group* allowed = ::getgrnam(kGroup);
      argv = {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
              "--groups=" + std::to_string(allowed != nullptr ? allowed->gr_gid : 100)};
    }
    argv.push_back(e2e::DriverProgram().string());
    // Each its own private folder: root's would not be the user's to write in.
    const fs::path own = as_user ? runtime_ : work_ / "runtime-root";
    fs::create_directories(own);
    const std::string dir = own.string();
    auto driver = std::make_unique<e2e::TestChild>(
        lab_->InNamespace(lab_->client(), argv),
        std::map<std::string, std::string>{{"HOME", dir},
                                           {"XDG_RUNTIME_DIR", dir},
                                           {"TMPDIR", dir},
                                           {"XDG_CONFIG_HOME", dir},
                                           {"TESMIR_VPN_HELPER_SOCKET", Socket()}},
        /*quiet=*/true);
    std::size_t from = 0;
    // Waits up to ten seconds for the driver's ready line before handing the driver out.
    driver->WaitForLine([](const std::string& l) { return l == "ready"; }, 10s, from);
    return driver;
  }

  // "startVless" to the first byte of the site through the tunnel; negative on failure.
  double StartToFirstByte(e2e::TestChild& driver, std::size_t& from) {
    // Timing starts before the command is sent, so it covers the driver's start reply as well as
    // the first fetch.
    const auto start = Clock::now();
    driver.Send("start " + config_.string());
    const auto reply = driver.WaitForLine(
        [](const std::string& l) { return l.rfind("reply start", 0) == 0; }, 15s, from);
    // Any start reply other than exactly "reply start ok", or no reply within 15 seconds, counts
    // as a failure.
    if (!reply || *reply != "reply start ok") return -1;
    const std::string url = "http://" + std::string(LabAddresses::kSite) + ":" +
                            std::to_string(LabAddresses::kSitePort) + "/";
    // Polls with curl fetching a single byte (-r 0-0), each try capped at two seconds, for up to
    // 100 tries; the first success gives the time.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto fetched =
          lab_->Exec(lab_->client(), {"curl", "-s", "--max-time", "2", "-r", "0-0", url});
      if (fetched.exit_code == 0 && !fetched.output.empty()) return Ms(Clock::now() - start);
    }
    return -1;
  }

  // True when any stop reply arrives within 15 seconds, whatever it says.
  bool Stop(e2e::TestChild& driver, std::size_t& from) {
    driver.Send("stop");
    return driver
        .WaitForLine([](const std::string& l) { return l.rfind("reply stop", 0) == 0; }, 15s, from)
        .has_value();
  }

  // The client namespace counts as restored when neither tunnel device exists and its route text
  // equals the one captured at construction.
  bool MachineAsBefore() {
    const auto devices = lab_->Devices(lab_->client());
    return std::count(devices.begin(), devices.end(), "corvane_tun") == 0 &&
           std::count(devices.begin(), devices.end(), "corvane_block") == 0 &&
           lab_->Routes(lab_->client()) == routes_before_;
  }

 private:
  fs::path work_;
  fs::path runtime_;
  fs::path config_;
  std::string routes_before_;
  std::unique_ptr<e2e::NetnsLab> lab_;
  std::unique_ptr<e2e::LabHelper> helper_;
};

void Print(const char* what, const std::vector<double>& values, const char* unit) {
  if (values.empty()) {
    std::printf("%-52s failed\n", what);
    return;
  }
  std::printf("%-52s %8.1f %s (median of %zu)\n", what, Median(values), unit, values.size());
}

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::printf("helper_bench: needs root (network namespaces, users and the helper); skipped\n");
    return 0;
  }
  std::string why;
  if (!e2e::EnsureTunDevice(&why)) {
    std::printf("helper_bench: %s; skipped\n", why.c_str());
    return 0;
  }
  std::string pattern = (fs::temp_directory_path() / "cve2e-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  // Others may read and enter the work folder, so the unprivileged driver can reach its runtime
  // folder and the configuration inside.
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                            fs::perms::group_read | fs::perms::others_read);
  e2e::NetnsLab::RemoveLeftovers();
  {
    Bench bench(work);
    std::this_thread::sleep_for(200ms);
    const long idle_rss = RssKb(bench.helper_pid());

    std::vector<double> through_helper;
    std::vector<double> direct;
    long open_rss = -1;
    auto user = bench.StartDriver(true);
    auto root = bench.StartDriver(false);
    std::size_t user_from = 0;
    std::size_t root_from = 0;
    for (int run = 0; run < kRuns; ++run) {
      // Alternated, so both paths see the same machine load.
      const double helper_ms = bench.StartToFirstByte(*user, user_from);
      if (helper_ms >= 0) through_helper.push_back(helper_ms);
      // Memory with a tunnel open is sampled once, in the first run, right after the first byte
      // arrives.
      if (run == 0) open_rss = RssKb(bench.helper_pid());
      bench.Stop(*user, user_from);
      const double direct_ms = bench.StartToFirstByte(*root, root_from);
      if (direct_ms >= 0) direct.push_back(direct_ms);
      bench.Stop(*root, root_from);
    }
    // The root driver is not needed for the kill measurements.
    root.reset();

    std::vector<double> undo_after_kill;
    for (int run = 0; run < kRuns; ++run) {
      // A failed start ends the kill series early, so fewer than kRuns values may be printed.
      if (bench.StartToFirstByte(*user, user_from) < 0) break;
      const auto killed = Clock::now();
      user->Kill();
      // Polls every 2 ms for at most ten seconds; a timeout is still recorded, as about 10000 ms.
      while (!bench.MachineAsBefore() && Clock::now() - killed < 10s) {
        std::this_thread::sleep_for(2ms);
      }
      undo_after_kill.push_back(Ms(Clock::now() - killed));
      // A fresh driver replaces the killed one, and its output is read from its first line.
      user = bench.StartDriver(true);
      user_from = 0;
    }

    Print("startVless to first byte, through the helper", through_helper, "ms");
    Print("startVless to first byte, direct (root)", direct, "ms");
    if (!through_helper.empty() && !direct.empty()) {
      // The difference of the two medians, not a median of the per-run differences.
      std::printf("%-52s %8.1f ms\n", "the helper adds", Median(through_helper) - Median(direct));
    }
    Print("killed client to machine as before", undo_after_kill, "ms");
    std::printf("%-52s %8ld kB\n", "helper RSS, idle", idle_rss);
    std::printf("%-52s %8ld kB\n", "helper RSS, tunnel open", open_rss);
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
