// Loopback port tests and probes with Winsock 2.2, and Unix-domain sockets where Windows has
// them (Windows 10 1803 and later).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <afunix.h>

#include <algorithm>
#include <cstring>

#include "../host_paths.h"
#include "../network.h"

namespace corvane::platform {
namespace {

uint16_t BindLoopback(uint16_t port) {
  if (!SocketsReady()) return 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  // Without this, Windows lets a second socket bind a port another one listens on.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  uint16_t bound = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    int length = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      bound = ntohs(address.sin_port);
    }
  }
  closesocket(s);
  return bound;
}

timeval ToTimeval(std::chrono::milliseconds timeout) {
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  return timeval{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
}

class WindowsTcpStream : public TcpStream {
 public:
  explicit WindowsTcpStream(SOCKET s) : socket_(s) {}
  ~WindowsTcpStream() override { closesocket(socket_); }
  bool SendAll(const std::string& data, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (!WaitFor(false, deadline)) return false;
      const int n = send(socket_, data.data() + sent, static_cast<int>(data.size() - sent), 0);
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::ptrdiff_t Receive(char* buffer, std::size_t size,
                         std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (!WaitFor(true, deadline)) return -1;
      const int n = recv(socket_, buffer, static_cast<int>(size), 0);
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return n < 0 ? -1 : n;
    }
  }

 private:
  bool WaitFor(bool readable, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket_, &set);
    timeval wait = ToTimeval(left);
    return select(0, readable ? &set : nullptr, readable ? nullptr : &set, nullptr, &wait) == 1;
  }
  SOCKET socket_;
};

// Connects `s` (made non-blocking) to `address` within `timeout`; null, with `s` closed, when it
// can't.
std::unique_ptr<TcpStream> ConnectWithin(SOCKET s, const sockaddr* address, int length,
                                         std::chrono::milliseconds timeout) {
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  bool connected = connect(s, address, length) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval wait = ToTimeval(timeout);
    connected = select(0, nullptr, &writable, &failed, &wait) == 1 && FD_ISSET(s, &writable);
  }
  if (!connected) {
    closesocket(s);
    return nullptr;
  }
  return std::make_unique<WindowsTcpStream>(s);
}

// The core's socket goes into a folder of the user's temporary folder, its name about 45
// characters: the whole path must fit sockaddr_un's 108 bytes. The core (Go) passes the path
// on as UTF-8 and Windows reads it in the system's code page: only plain ASCII reads the same.
// A comma would end the path where the core looks for the socket's file mode after it.
constexpr std::size_t kLongestSocketFolder = 60;

bool SocketFolderFits() {
  const std::string folder = UserTempDirectory().string();
  return !folder.empty() && folder.size() <= kLongestSocketFolder &&
         std::all_of(folder.begin(), folder.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ','; });
}

}  // namespace

// Winsock is started once for the process and left running.
bool SocketsReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

bool IsPortFree(uint16_t port) { return port != 0 && BindLoopback(port) == port; }

uint16_t FindFreePort() { return BindLoopback(0); }

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& ipv4, uint16_t port,
                                              std::chrono::milliseconds timeout) {
  if (!SocketsReady()) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return nullptr;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  return ConnectWithin(s, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout);
}

// Where Windows makes Unix-domain sockets (older systems and Wine refuse one) and the core's
// socket paths fit; elsewhere the counters are served on a loopback port with a login.
bool LocalSocketsAvailable() {
  static const bool sockets = [] {
    if (!SocketsReady()) return false;
    const SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return false;
    closesocket(s);
    return true;
  }();
  return sockets && SocketFolderFits();
}

// Who may connect is the socket file's access list, which it takes from the user's own
// private folder.
std::unique_ptr<TcpStream> TcpStream::ConnectLocal(const std::string& path,
                                                   std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  if (!LocalSocketsAvailable() || path.empty() || path.size() >= sizeof address.sun_path) {
    return nullptr;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return nullptr;
  return ConnectWithin(s, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout);
}

}  // namespace corvane::platform
