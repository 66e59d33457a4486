#include "peer_policy.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system_tool.h"

namespace tesmir::helper {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSystemBus = "/run/dbus/system_bus_socket";

// Field 22 of /proc/PID/stat, the process's start time: with the pid it names one process
// for polkit, never a later one that reused the pid. Empty when it can't be read.
std::string StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  // The command name in parentheses may hold spaces; the fields after it do not.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return {};
}

// pkcheck reaches polkitd over the system bus: the usual socket, or the one
// DBUS_SYSTEM_BUS_ADDRESS names (every D-Bus client, pkcheck included, goes there then).
bool PolkitRuns() {
  if (corvane::platform::FindProgram("pkcheck").empty()) return false;
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  struct stat info {};
  return (address != nullptr && *address != '\0') || ::stat(kSystemBus, &info) == 0;
}

}  // namespace

bool ReadPeer(int socket, Peer* peer) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  peer->gid = credentials.gid;
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      break;
    }
    if (errno != ERANGE || size <= groups.size() * sizeof(gid_t)) return false;
    groups.resize(size / sizeof(gid_t));
  }
  peer->groups = std::move(groups);
  return true;
}

bool MayOpenTunnel(const PeerPolicy& policy, const Peer& peer, std::string* why) {
  if (peer.uid == 0) return true;
  if (policy.polkit && PolkitRuns()) {
    const std::string start = StartTime(peer.pid);
    const auto result = corvane::platform::RunTool(
        "pkcheck",
        {"--action-id", kPolkitAction, "--process",
         std::to_string(peer.pid) + "," + start + "," + std::to_string(peer.uid)},
        10s);
    if (!start.empty() && result.started && !result.timed_out && result.exit_code == 0) {
      return true;
    }
    if (why) *why = "polkit does not allow user " + std::to_string(peer.uid) + " to open a tunnel";
    return false;
  }
  const group* allowed = policy.group.empty() ? nullptr : ::getgrnam(policy.group.c_str());
  if (allowed != nullptr &&
      (peer.gid == allowed->gr_gid ||
       std::find(peer.groups.begin(), peer.groups.end(), allowed->gr_gid) != peer.groups.end())) {
    return true;
  }
  if (why) {
    *why = "user " + std::to_string(peer.uid) + " is not a member of the group " + policy.group;
  }
  return false;
}

}  // namespace tesmir::helper
