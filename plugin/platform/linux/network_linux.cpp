// Loopback port tests and probes with BSD sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../network.h"

namespace corvane::platform {
namespace {

// Binds a TCP socket to 127.0.0.1:`port` and gives back the bound port, or 0. With
// SO_REUSEADDR, as the core binds its listeners: a port whose last connections still wait
// out TIME_WAIT (a run stopped a moment ago) is free for the core, and must not be moved.
uint16_t BindLoopback(uint16_t port) {
  // The socket is closed again before returning, so the answer holds only at the moment of the
  // call: another program may bind the port right after.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Stays 0 when bind or getsockname fails, so a busy port gives 0, and 0 never equals a nonzero
  // requested port.
  uint16_t bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a port, and getsockname reads it back; that is the value
    // FindFreePort hands out.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      bound = ntohs(address.sin_port);
    }
  }
  ::close(fd);
  return bound;
}

}  // namespace

bool SocketsReady() { return true; }

// Port 0 is refused outright: binding 0 always succeeds, but on some other port the kernel chose.
bool IsPortFree(uint16_t port) { return port != 0 && BindLoopback(port) == port; }

// The kernel's pick is released at once, so a later bind of the same port can still lose a race
// with another program.
uint16_t FindFreePort() { return BindLoopback(0); }

namespace {

// Owns the descriptor and closes it on destruction. Connect and ConnectLocal open it non-blocking,
// so each send or recv waits in WaitFor first.
class LinuxTcpStream : public TcpStream {
 public:
  explicit LinuxTcpStream(int fd) : fd_(fd) {}
  ~LinuxTcpStream() override { ::close(fd_); }
  bool SendAll(const std::string& data, std::chrono::milliseconds timeout) override {
    // One deadline covers the whole message. With a 1000 ms timeout, three partial sends share the
    // same 1000 ms rather than getting 1000 ms each.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (!WaitFor(POLLOUT, deadline)) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
      // would end the process.
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A zero count or any other error ends with false; bytes already sent are not taken back.
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::ptrdiff_t Receive(char* buffer, std::size_t size,
                         std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (!WaitFor(POLLIN, deadline)) return -1;
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Returns 0 when the peer has closed, -1 on timeout or error, else the count read (at most
      // size).
      return n < 0 ? -1 : n;
    }
  }

 private:
  bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      // The time left is worked out afresh on each pass, so an EINTR never stretches the deadline.
      // Less than 1 ms left truncates to 0 and counts as expired.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{fd_, events, 0};
      const int r = ::poll(&waiting, 1, static_cast<int>(left.count()));
      // Also true for POLLERR or POLLHUP; the send or recv that follows then reports the error.
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }
  int fd_;
};

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& ipv4, uint16_t port,
                                              std::chrono::milliseconds timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Only a numeric IPv4 address is accepted here; a host name yields nullptr.
  if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return nullptr;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    // Waits once: a timeout or an EINTR leaves connected false. A timeout of 0 makes poll return
    // at once.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      // Writable only means the connect finished; SO_ERROR tells whether it succeeded.
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  if (!connected) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxTcpStream>(fd);
}

bool LocalSocketsAvailable() { return true; }

std::unique_ptr<TcpStream> TcpStream::ConnectLocal(const std::string& path,
                                                   std::chrono::milliseconds /*timeout*/) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address keeps a terminating NUL only if the path is shorter than sun_path; an empty
  // path is refused too.
  if (path.empty() || path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // A local connect completes at once or fails (EAGAIN: the listener's queue is full).
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxTcpStream>(fd);
}

}  // namespace corvane::platform
