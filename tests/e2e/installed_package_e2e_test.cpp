// The package as a person meets it. The package test (packaging/linux/deb_install_test.sh)
// installs the .deb into a throw-away root and runs this program with TESMIR_INSTALLED_ROOT
// naming it. The installed helper starts from the installed units the way systemd starts it
// (socket activation on the unit's socket, its ExecStart, its folders, its capability bound);
// the installed program starts from the menu's command as an ordinary user in the group the
// package's maintainer script made, and connects in tunnel mode in the namespace lab.
//
// Both run in a mount namespace of their own, where the root's /opt, its /etc/group and fresh
// /run and /var/lib stand where the package and systemd put them: the machine's own files stay
// as they are. No system bus is in reach there, so the group decides, not polkit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_lab_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kUser = 4711;

// The first `key=value` line of a unit or desktop file; empty when the key is not there.
std::string KeyValue(const fs::path& unit, const std::string& key) {
  std::ifstream in(unit);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "CAP_NET_ADMIN CAP_X" as setpriv's bounding-set argument: "-all,+net_admin,+x".
std::string BoundingSet(const std::string& capabilities) {
  std::string set = "-all";
  for (std::string name : Words(capabilities)) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    set += ",+" + name.substr(name.rfind("cap_", 0) == 0 ? 4 : 0);
  }
  return set;
}

// The id of `name` in a group file; -1 when it is not there.
long GroupIn(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream fields(line);
    std::string skip, id;
    std::getline(fields, skip, ':');
    std::getline(fields, skip, ':');
    std::getline(fields, id, ':');
    return std::stol(id);
  }
  return -1;
}

// Hands a folder, and all in it, to kUser.
void GiveToUser(const fs::path& folder) {
  ASSERT_EQ(::lchown(folder.c_str(), kUser, kUser), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0) << entry.path();
  }
}

std::string ProgramOf(int pid) {
  std::error_code ignored;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).string();
}

// A line of /proc/PID/status without its name ("CapBnd" gives the bounding set in hex).
std::string StatusField(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return Words(line.substr(name.size() + 1)).at(0);
  }
  return {};
}

uid_t OwnerOf(int pid) {
  struct stat info {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 ? info.st_uid
                                                                      : static_cast<uid_t>(-1);
}

class InstalledPackageE2eTest : public AppLabTest {
 protected:
  InstalledPackageE2eTest() : AppLabTest("installed-e2e") {}

  void SetUp() override {
    const char* root = std::getenv("TESMIR_INSTALLED_ROOT");
    if (root == nullptr || *root == '\0') {
      GTEST_SKIP() << "run by the package test, which names the installed root";
    }
    root_ = root;
    AppLabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The user reaches the program's folders in the work folder.
    fs::permissions(work_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  void TearDown() override {
    app_.reset();  // the program before the helper: its tunnel goes with its connection
    helper_.reset();
    AppLabTest::TearDown();
  }

  // The installed helper as systemd starts it for the installed units: the socket unit's
  // ListenStream, its folder (DirectoryMode) and SocketMode; the service's StateDirectory,
  // UMask, CapabilityBoundingSet, NoNewPrivileges and ExecStart, all read from the units.
  void StartInstalledHelper() {
    const fs::path units = root_ / "lib/systemd/system";
    const fs::path socket_unit = units / "tesmir-vpn-helper.socket";
    const fs::path service_unit = units / "tesmir-vpn-helper.service";
    listen_ = KeyValue(socket_unit, "ListenStream");
    const std::string exec_start = KeyValue(service_unit, "ExecStart");
    ASSERT_FALSE(listen_.empty()) << socket_unit;
    ASSERT_FALSE(exec_start.empty()) << service_unit;
    ASSERT_EQ(KeyValue(service_unit, "NoNewPrivileges"), "yes");

    const std::string script =
        "set -e\n"
        "root=$1 listen=$2 folder_mode=$3 state=$4 state_mode=$5 umask=$6; shift 6\n"
        // systemd's folders, fresh: the socket's under /run, the state under /var/lib.
        "mount -t tmpfs -o mode=0755 tmpfs /run\n"
        "mount -t tmpfs -o mode=0755 tmpfs /var/lib\n"
        "mkdir -p -m \"$folder_mode\" \"$(dirname \"$listen\")\"\n"
        "mkdir -m \"$state_mode\" \"/var/lib/$state\"\n"
        // The package's files where it puts them, and the group its maintainer script made.
        "mount --bind \"$root/opt\" /opt\n"
        "mount --bind \"$root/etc/group\" /etc/group\n"
        "umask \"$umask\"\n"
        "exec \"$@\"\n";
    std::vector<std::string> argv = {
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "sh",
        "-c",
        script,
        "sh",
        root_.string(),
        listen_,
        KeyValue(socket_unit, "DirectoryMode"),
        KeyValue(service_unit, "StateDirectory"),
        KeyValue(service_unit, "StateDirectoryMode"),
        KeyValue(service_unit, "UMask"),
        "setpriv",
        "--no-new-privs",
        "--bounding-set=" + BoundingSet(KeyValue(service_unit, "CapabilityBoundingSet")),
        "systemd-socket-activate",
        "-l",
        listen_};
    for (const std::string& word : Words(exec_start)) argv.push_back(word);
    helper_ = std::make_unique<TestChild>(lab_->InNamespace(lab_->client(), argv),
                                          std::map<std::string, std::string>{});
    ASSERT_TRUE(helper_->started());
    // The socket as the helper's mount namespace shows it; SocketMode as systemd would set it.
    const fs::path socket = "/proc/" + std::to_string(helper_->pid()) + "/root" + listen_;
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket)) << "the installed helper's socket never appeared";
    const std::string mode = KeyValue(socket_unit, "SocketMode");
    ASSERT_EQ(::chmod(socket.c_str(), static_cast<mode_t>(std::stoul(mode, nullptr, 8))), 0);
  }

  fs::path root_;
  std::string listen_;
  std::unique_ptr<TestChild> helper_;
};

TEST_F(InstalledPackageE2eTest, TheInstalledProgramConnectsAsAnOrdinaryUserThroughTheHelper) {
  const long group = GroupIn(root_ / "etc/group", "tesmir-vpn");
  ASSERT_GE(group, 0) << "the package's maintainer script made no group tesmir-vpn";
  StartInstalledHelper();
  if (HasFatalFailure()) return;
  const std::string resolv_before = lab_->Exec(lab_->client(), {"cat", "/etc/resolv.conf"}).output;
  const auto devices_before = lab_->Devices(lab_->client());

  // The menu's command (the .desktop entry's Exec), as the user, in the helper's mount
  // namespace; the plug-in finds the helper at its own default socket, the core and tun2socks
  // beside the program (the developer's tools folder is not on PATH).
  const fs::path desktop = root_ / "usr/share/applications/tesmir-vpn.desktop";
  const std::string command = KeyValue(desktop, "Exec");
  ASSERT_EQ(command, "tesmir-vpn");
  const fs::path home = work_ / "home";
  fs::create_directories(home);
  for (const fs::path& folder : app_->ProgramFolders()) GiveToUser(folder);
  GiveToUser(home);
  ASSERT_TRUE(
      app_->StartProgram({{"HOME", home.string()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}},
                         {"nsenter", "--mount=/proc/" + std::to_string(helper_->pid()) + "/ns/mnt",
                          "setpriv", "--reuid=" + std::to_string(kUser),
                          "--regid=" + std::to_string(kUser), "--groups=" + std::to_string(group)},
                         root_ / "usr/bin" / command))
      << "the installed program did not come up as an ordinary user";
  ASSERT_TRUE(app_->SignIn("demo@tesmir.test", "demo-password"));
  ASSERT_TRUE(app_->ImportLink(AppSession::LabLink()));
  ASSERT_FALSE(FetchSite(1)) << "the site must be out of reach without the tunnel";

  ASSERT_EQ(app_->Command("click bigButton"), "ok");
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kConnected, 40s), kConnected);
  EXPECT_TRUE(FetchSite()) << "the site was not reached through the tunnel";
  const std::string routes = lab_->Routes(lab_->client());
  EXPECT_NE(routes.find("default via 10.0.85.1 dev corvane_tun"), std::string::npos) << routes;

  // The installed pieces run: the helper as root, the rest as the user, from /opt.
  int seen = 0;
  for (const int pid : lab_->Pids(lab_->client())) {
    const std::string program = ProgramOf(pid);
    if (pid == helper_->pid()) {
      EXPECT_EQ(program, "/opt/tesmir-vpn/bin/tesmir-vpn-helper");
      EXPECT_EQ(OwnerOf(pid), 0u);
      EXPECT_EQ(StatusField(pid, "CapBnd"), "0000000000001000") << "CAP_NET_ADMIN alone";
      EXPECT_EQ(StatusField(pid, "NoNewPrivs"), "1");
    } else if (program == "/opt/tesmir-vpn/bin/tesmir_vpn" ||
               program == "/opt/tesmir-vpn/bin/xray" ||
               program == "/opt/tesmir-vpn/bin/tun2socks") {
      EXPECT_EQ(OwnerOf(pid), kUser) << program;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 3) << "the installed program, core and tun2socks";

  ASSERT_EQ(app_->Command("click bigButton"), "ok");
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kDisconnected, 40s), kDisconnected);
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
  EXPECT_EQ(lab_->Devices(lab_->client()), devices_before);
  EXPECT_EQ(lab_->Exec(lab_->client(), {"cat", "/etc/resolv.conf"}).output, resolv_before);
  EXPECT_FALSE(FetchSite(1));
  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(15s), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
