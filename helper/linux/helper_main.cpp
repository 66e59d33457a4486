// tesmir-vpn-helper: the tunnel's privileged steps behind a Unix socket.
//
//   tesmir-vpn-helper [--socket PATH] [--record PATH] [--group NAME] [--no-polkit]
//
// Under systemd the listening socket comes from socket activation (LISTEN_FDS); --socket
// makes one at PATH instead (tests, manual runs). At start it undoes what a killed helper
// left on record; at SIGTERM or SIGINT it undoes the open tunnel and ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "helper_server.h"
#include "tun_network.h"
#include "tunnel.h"

namespace {

using tesmir::helper::PeerPolicy;

constexpr const char* kDefaultRecord = "/var/lib/tesmir-vpn/tunnel.record";
constexpr int kFirstActivatedFd = 3;  // SD_LISTEN_FDS_START

void Log(const std::string& line) {
  std::fprintf(stderr, "tesmir-vpn-helper: %s\n", line.c_str());
  std::fflush(stderr);
}

// The socket systemd passed (the sd_listen_fds protocol: LISTEN_PID names us, LISTEN_FDS
// counts descriptors from 3); -1 when none was passed.
int ActivatedSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* count = std::getenv("LISTEN_FDS");
  const bool ours = pid != nullptr && count != nullptr &&
                    std::strtol(pid, nullptr, 10) == static_cast<long>(::getpid()) &&
                    std::strtol(count, nullptr, 10) == 1;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!ours) return -1;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(kFirstActivatedFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
      type != SOCK_STREAM) {
    return -1;
  }
  ::fcntl(kFirstActivatedFd, F_SETFD, FD_CLOEXEC);
  return kFirstActivatedFd;
}

// A listening socket at `path`, open to every local user: who may do what is decided per
// connection from the kernel's word about the peer.
int ListenAt(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, text.c_str(), text.size());
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::filesystem::remove(path, ignored);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(text.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path socket_path;
  std::filesystem::path record = kDefaultRecord;
  PeerPolicy policy;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--socket" && has_value) {
      socket_path = argv[++i];
    } else if (option == "--record" && has_value) {
      record = argv[++i];
    } else if (option == "--group" && has_value) {
      policy.group = argv[++i];
    } else if (option == "--no-polkit") {
      policy.polkit = false;
    } else {
      std::fprintf(stderr,
                   "usage: tesmir-vpn-helper [--socket PATH] [--record PATH] [--group NAME]"
                   " [--no-polkit]\n");
      return 2;
    }
  }

  // Many clients at once may each hold a descriptor; take what the hard limit allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);

  int listener = ActivatedSocket();
  if (listener < 0 && !socket_path.empty()) listener = ListenAt(socket_path);
  if (listener < 0 || stop_fd < 0) {
    Log(socket_path.empty()
            ? "no socket: start me through tesmir-vpn-helper.socket or give --socket"
            : "cannot listen at " + socket_path.string() + ": " + std::strerror(errno));
    return 1;
  }

  // Accepted until none is waiting, so the listener must never block.
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);

  const auto network = corvane::platform::CreateTunNetwork();
  std::string why;
  if (!network->HasAdminRights(&why)) {
    Log(why);
    return 1;
  }
  tesmir::helper::Tunnel tunnel(*network, record, Log);
  tunnel.Recover();
  Log("ready");
  tesmir::helper::HelperServer server(listener, stop_fd, tunnel, *network, policy);
  server.Run();
  Log("stopped");
  return 0;
}
