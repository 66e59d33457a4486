// The client side of tesmir-vpn-helper: the helper's protocol over its Unix socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "../tunnel_helper_requests.h"
#include "frame_socket.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
namespace helper = tesmir::helper;

constexpr const char* kDefaultSocket = "/run/tesmir-vpn/helper.sock";
// Opening takes the helper a few dozen runs of `ip`; closing a few more.
constexpr auto kReplyTimeout = 15s;

// The helper's socket; TESMIR_VPN_HELPER_SOCKET names another one (tests run their own
// helper). Pointing a client elsewhere gains it nothing: only the helper holds the rights.
std::string SocketPath() {
  const char* path = std::getenv("TESMIR_VPN_HELPER_SOCKET");
  return path != nullptr && *path != '\0' ? path : kDefaultSocket;
}

int Connect(std::string* detail) {
  const std::string path = SocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *detail = "the helper's socket path is too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *detail = "cannot reach the tunnel helper at " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// One request and its reply; nullopt with `detail` when no well-formed reply came.
std::optional<helper::Reply> Exchange(int fd, const helper::Request& request, int* passed_fd,
                                      std::string* detail) {
  if (!helper::SendFrame(fd, helper::FormatRequest(request), -1, detail)) return std::nullopt;
  std::string payload;
  int received = -1;
  const auto result = helper::ReceiveFrame(fd, kReplyTimeout, &payload, &received);
  const auto reply =
      result == helper::ReceiveResult::kFrame ? helper::ParseReply(payload) : std::nullopt;
  if (passed_fd != nullptr && reply && reply->ok()) {
    *passed_fd = received;
  } else if (received >= 0) {
    ::close(received);
  }
  if (!reply) *detail = "the tunnel helper gave no answer";
  return reply;
}

class LinuxHelperTunnel : public HelperTunnel {
 public:
  LinuxHelperTunnel(int connection, int device) : connection_(connection), device_(device) {}
  ~LinuxHelperTunnel() override {
    ::close(device_);
    if (connection_ >= 0) ::close(connection_);
  }

  int device_fd() const override { return device_; }

  bool HelperAlive() override {
    if (connection_ < 0) return false;
    pollfd wait{connection_, POLLIN | POLLRDHUP, 0};
    // The helper sends nothing unasked: anything readable here is its end closing.
    return ::poll(&wait, 1, 0) == 0;
  }

  bool Close(std::string* error) override {
    if (connection_ < 0) return true;
    helper::Request request;
    request.kind = helper::RequestKind::kClose;
    std::string detail;
    const auto reply = Exchange(connection_, request, nullptr, &detail);
    ::close(connection_);
    connection_ = -1;
    if (reply && reply->ok()) return true;
    if (error) *error = reply ? "the tunnel helper refused to close: " + reply->message : detail;
    return false;
  }

 private:
  int connection_;
  const int device_;
};

}  // namespace

extern const char kHelperName[] = "tunnel helper";

std::optional<helper::Reply> AskHelperOnce(const helper::Request& request, std::string* detail) {
  const int fd = Connect(detail);
  if (fd < 0) return std::nullopt;
  auto reply = Exchange(fd, request, nullptr, detail);
  ::close(fd);
  return reply;
}

// tun2socks runs as the user here, on the device handed over: no SOCKS port goes to the helper.
std::unique_ptr<HelperTunnel> OpenHelperTunnel(const std::vector<std::string>& servers,
                                               const std::vector<std::string>& dns_servers,
                                               const HelperSocks& /*socks*/, HelperFailure* failure,
                                               std::string* detail) {
  *failure = HelperFailure::kUnavailable;
  const int fd = Connect(detail);
  if (fd < 0) return nullptr;
  int device = -1;
  const auto reply = Exchange(fd, helper::OpenRequest(servers, dns_servers), &device, detail);
  if (reply && reply->ok() && device >= 0) {
    *failure = HelperFailure::kNone;
    return std::make_unique<LinuxHelperTunnel>(fd, device);
  }
  ::close(fd);
  if (device >= 0) ::close(device);
  if (!reply) return nullptr;
  *failure = FailureOf(*reply);
  *detail = RefusalDetail(*reply);
  return nullptr;
}

}  // namespace corvane::platform
