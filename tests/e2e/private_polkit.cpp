#include "private_polkit.h"

#include <fstream>
#include <stdexcept>

namespace e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";

// A system bus (polkitd asks for one) on a socket in `dir` that lets every connection own and
// call anything: the test needs no bus policy of its own, only polkitd's answers.
std::string BusConfiguration(const fs::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
         socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

PrivatePolkit::PrivatePolkit(const fs::path& dir, const fs::path& action, const std::string& rules,
                             const std::vector<User>& users) {
  if (!fs::exists(kPolkitd)) throw std::runtime_error(std::string("no polkitd at ") + kPolkitd);
  const fs::path actions = dir / "actions";
  const fs::path rules_dir = dir / "rules.d";
  const fs::path vendor_rules = dir / "vendor-rules.d";  // the packages' rules: none here
  const fs::path passwd = dir / "passwd";
  for (const fs::path& folder : {actions, rules_dir, vendor_rules}) fs::create_directories(folder);
  fs::copy_file(action, actions / action.filename(), fs::copy_options::overwrite_existing);
  std::ofstream(rules_dir / "50-test.rules") << rules;
  fs::copy_file("/etc/passwd", passwd, fs::copy_options::overwrite_existing);
  {
    std::ofstream out(passwd, std::ios::app);
    for (const User& user : users) {
      out << user.name << ":x:" << user.uid << ":" << user.uid << "::/nonexistent:/bin/false\n";
    }
  }
  const fs::path config = dir / "system-bus.conf";
  std::ofstream(config) << BusConfiguration(dir / "system_bus_socket");

  bus_ = std::make_unique<TestChild>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                               "--print-address=1"},
      std::map<std::string, std::string>{}, /*quiet=*/true);
  std::size_t from = 0;
  const auto address = bus_->WaitForLine([](const std::string&) { return true; }, 5s, from);
  if (!address) throw std::runtime_error("the test's system bus did not start");
  address_ = *address;

  // polkitd reads its folders and the user database in its own mount namespace, then drops
  // to its own user; its log (stderr) is read for the moment it owns its name.
  const std::string script =
      "exec 2>&1; mount --bind \"$1\" /usr/share/polkit-1/actions &&"
      " mount --bind \"$2\" /etc/polkit-1/rules.d &&"
      " mount --bind \"$3\" /usr/share/polkit-1/rules.d &&"
      " mount --bind \"$4\" /etc/passwd && exec " +
      std::string(kPolkitd);
  polkitd_ = std::make_unique<TestChild>(
      std::vector<std::string>{"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                               "sh", actions.string(), rules_dir.string(), vendor_rules.string(),
                               passwd.string()},
      std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address_}}, /*quiet=*/true);
  from = 0;
  if (!polkitd_->WaitForLine(
          [](const std::string& l) {
            return l.find("Acquired the name org.freedesktop.PolicyKit1") != std::string::npos;
          },
          10s, from)) {
    std::string log;
    for (const std::string& line : polkitd_->Lines()) log += line + "\n";
    throw std::runtime_error("polkitd did not take its name on the test's bus:\n" + log);
  }
}

}  // namespace e2e
