// home_bench: the figures of the home screen's one-press connect, in network namespaces.
//   - press of the big button to "متصل و ایمن" on screen (TUN mode, median of 10), beside the
//     plug-in's own "startVless" to the first byte through the tunnel, measured in the same run;
//   - the same press with the program as an ordinary user, through tesmir-vpn-helper;
//   - resident memory of the program (and of its Xray core and tun2socks) while connected for
//     60 s.
// The program is the real tesmir_vpn, signed in to devserver and driven through its UI
// automation (the big button gets a real click); each reading of the screen is one round trip
// over its standard input.
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "corvane/url/corvane.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "lab_helper.h"
#include "netns_lab.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRuns = 10;
using e2e::kConnected;
using e2e::kDisconnected;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Resident memory of a process in KiB (0 when it is gone).
long RssKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::string Comm(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::string SiteUrl() {
  return "http://" + std::string(e2e::LabAddresses::kSite) + ":" +
         std::to_string(e2e::LabAddresses::kSitePort) + "/";
}

// Fetches the site until it answers; true when it did within `timeout`.
bool FetchUntilAnswered(const e2e::NetnsLab& lab, std::chrono::milliseconds timeout) {
  for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
    const e2e::RunResult r = lab.Exec(lab.client(), {"curl", "-s", "--max-time", "2", SiteUrl()});
    if (r.exit_code == 0 && r.output == e2e::kSiteBody) return true;
  }
  return false;
}

// A left click on the big button, as a user gives it.
void Press(e2e::AppSession& app) {
  const std::string answer = app.Command("click bigButton");
  if (answer != "ok") throw std::runtime_error("the big button took no click: " + answer);
}

void PrintFigure(const char* what, const std::vector<double>& values) {
  std::printf("home_bench: %s, median of %zu: %.1f ms (min %.1f, max %.1f)\n", what, values.size(),
              Median(values), *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()));
}

// The program as an ordinary user (in kGroup, whose members may ask the helper for the tunnel).
constexpr uid_t kUser = 4711;
constexpr const char* kGroup = "users";

gid_t GroupId() {
  const group* found = ::getgrnam(kGroup);
  return found != nullptr ? found->gr_gid : 100;
}

// Hands a folder the program writes in, and all in it, to kUser.
void GiveToUser(const fs::path& folder) {
  auto give = [](const fs::path& path) {
    if (::lchown(path.c_str(), kUser, kUser) != 0) {
      throw std::runtime_error("cannot give " + path.string() + " to the user");
    }
  };
  give(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
}

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::printf("home_bench: skipped, needs root (network namespaces, TUN devices, routes)\n");
    return 0;
  }
  std::string pattern = (fs::temp_directory_path() / "homebench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  // The ordinary user's program must reach its folders inside.
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  int status = 0;
  try {
    e2e::NetnsLab::RemoveLeftovers();
    e2e::NetnsLab lab(e2e::ToolsDirectory(), e2e::HttpSiteProgram(), e2e::DnsResolverProgram(),
                      work, /*quiet=*/true);
    e2e::AppSession app(lab, work);
    if (!app.StartProgram()) throw std::runtime_error("the program did not come up");
    if (!app.SignIn("demo@tesmir.test", "demo-password")) throw std::runtime_error("no sign-in");
    if (!app.ImportLink(e2e::AppSession::LabLink())) throw std::runtime_error("no import");

    // Press to "connected" on screen, ten times.
    std::vector<double> press;
    for (int run = 0; run < kRuns; ++run) {
      const auto pressed = Clock::now();
      Press(app);
      if (app.WaitFor("statusLine", "text", kConnected, 40s) != kConnected) {
        throw std::runtime_error("the screen never showed the connection");
      }
      press.push_back(Ms(Clock::now() - pressed));
      if (run == kRuns - 1) break;  // the last connection stays up for the memory figure
      Press(app);
      if (app.WaitFor("statusLine", "text", kDisconnected, 40s) != kDisconnected) {
        throw std::runtime_error("the screen never showed the disconnection");
      }
    }

    // Resident memory while connected, once a second for 60 s.
    std::vector<double> program_rss, children_rss;
    for (int second = 0; second < 60; ++second) {
      program_rss.push_back(RssKiB(app.ProgramPid()) / 1024.0);
      double children = 0;
      for (int pid : lab.Pids(lab.client())) {
        const std::string name = Comm(pid);
        if (name == "xray" || name == "tun2socks") children += RssKiB(pid) / 1024.0;
      }
      children_rss.push_back(children);
      std::this_thread::sleep_for(1s);
    }
    Press(app);
    app.WaitFor("statusLine", "text", kDisconnected, 40s);
    app.Command("close");
    app.FinishProgram(30s);

    // The plug-in alone in the same lab: "startVless", its reply, then the first answer.
    const fs::path config = work / "client.json";
    std::vector<double> first_byte;
    {
      e2e::TestChild driver(lab.InNamespace(lab.client(), {E2E_PLUGIN_DRIVER}),
                            {{"XDG_RUNTIME_DIR", (work / "runtime").string()},
                             {"TMPDIR", (work / "runtime").string()}},
                            /*quiet=*/true);
      std::size_t from = 0;
      auto wait_for = [&](const std::string& prefix) {
        return driver.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                                  20s, from);
      };
      if (!wait_for("ready")) throw std::runtime_error("the plug-in driver did not come up");
      // The same link the program imported, made into the configuration the way the
      // application makes it.
      std::ofstream(config)
          << corvane::url::Corvane::parse(e2e::AppSession::LabLink())->getCompactConfiguration();
      for (int run = 0; run < kRuns; ++run) {
        const auto started = Clock::now();
        driver.Send("start " + config.string());
        const auto reply = wait_for("reply start");
        if (!reply || *reply != "reply start ok") {
          throw std::runtime_error("start failed: " + reply.value_or("no reply"));
        }
        if (!FetchUntilAnswered(lab, 20s)) throw std::runtime_error("nothing came through");
        first_byte.push_back(Ms(Clock::now() - started));
        driver.Send("stop");
        if (!wait_for("reply stop")) throw std::runtime_error("no reply to stopVless");
      }
    }

    // The same press for a person without privileges: the program runs as an ordinary user
    // and asks tesmir-vpn-helper, running as root beside it, for the tunnel.
    std::vector<double> press_through_helper;
    {
      e2e::LabHelper helper(lab, work, kGroup);
      const fs::path home = work / "home";
      fs::create_directories(home);
      for (const fs::path& folder : app.ProgramFolders()) GiveToUser(folder);
      GiveToUser(home);
      if (!app.StartProgram(
              {{"HOME", home.string()}, {"TESMIR_VPN_HELPER_SOCKET", helper.socket()}},
              {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
               "--groups=" + std::to_string(GroupId())})) {
        throw std::runtime_error("the program did not come up as an ordinary user");
      }
      if (app.WaitFor("homeScreen", "visible", "true", 5s) != "true" &&
          !app.SignIn("demo@tesmir.test", "demo-password")) {
        throw std::runtime_error("no sign-in as an ordinary user");
      }
      if (!app.ImportLink(e2e::AppSession::LabLink())) {
        throw std::runtime_error("no import as an ordinary user");
      }
      for (int run = 0; run < kRuns; ++run) {
        const auto pressed = Clock::now();
        Press(app);
        if (app.WaitFor("statusLine", "text", kConnected, 40s) != kConnected) {
          throw std::runtime_error("through the helper the screen never showed the connection: " +
                                   app.Get("statusLine", "text"));
        }
        press_through_helper.push_back(Ms(Clock::now() - pressed));
        Press(app);
        if (app.WaitFor("statusLine", "text", kDisconnected, 40s) != kDisconnected) {
          throw std::runtime_error("through the helper the screen never showed the disconnection");
        }
      }
      app.Command("close");
      app.FinishProgram(30s);
    }

    PrintFigure("press of the big button to \"متصل و ایمن\" on screen (TUN mode)", press);
    PrintFigure("the same press as an ordinary user, through tesmir-vpn-helper",
                press_through_helper);
    PrintFigure("plug-in startVless to the first byte through the tunnel (same run)", first_byte);
    std::printf(
        "home_bench: resident memory while connected for 60 s: program median %.1f MiB (max "
        "%.1f), Xray core + tun2socks median %.1f MiB (max %.1f)\n",
        Median(program_rss), *std::max_element(program_rss.begin(), program_rss.end()),
        Median(children_rss), *std::max_element(children_rss.begin(), children_rss.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "home_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return status;
}
