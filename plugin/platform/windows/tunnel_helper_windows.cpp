// The client side of tesmir-vpn-service.exe: the helper's protocol over the service's named
// pipe. On Windows tun2socks must open the Wintun adapter itself, so the service starts it
// (pointed at this user's SOCKS port) and no device is handed over.
#include <windows.h>

#include <mutex>
#include <optional>

#include "../tunnel_helper_requests.h"
#include "service_pipe.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
namespace helper = tesmir::helper;

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\tesmir-vpn-service";
// How long to wait while every instance of the pipe is busy.
constexpr auto kConnectWait = 5s;

std::optional<helper::Reply> Exchange(ServicePipe& pipe, const helper::Request& request,
                                      std::string* detail) {
  std::optional<helper::Reply> reply;
  unsigned char header[helper::kFrameHeaderSize];
  if (pipe.Write(helper::EncodeFrame(helper::FormatRequest(request))) &&
      pipe.ReadExactly(reinterpret_cast<char*>(header), sizeof header)) {
    if (const auto length = helper::DecodeFrameLength(header)) {
      std::string text(*length, '\0');
      if (pipe.ReadExactly(text.data(), text.size())) reply = helper::ParseReply(text);
    }
  }
  if (!reply && detail) *detail = "the tunnel service gave no answer";
  return reply;
}

class WindowsServiceTunnel : public HelperTunnel {
 public:
  explicit WindowsServiceTunnel(std::unique_ptr<ServicePipe> pipe) : pipe_(std::move(pipe)) {}

  // The service runs tun2socks on the device it makes; there is nothing to hand over.
  int device_fd() const override { return -1; }
  bool RunsTun2Socks() const override { return true; }

  // The connection is up and the service still holds our tunnel (it undoes it by itself
  // when tun2socks ends).
  bool HelperAlive() override {
    std::lock_guard lock(mutex_);
    if (!pipe_) return false;
    helper::Request status;
    status.kind = helper::RequestKind::kStatus;
    const auto reply = Exchange(*pipe_, status, nullptr);
    return reply && reply->tunnel_open && reply->owner == GetCurrentProcessId();
  }

  bool Close(std::string* error) override {
    std::lock_guard lock(mutex_);
    if (!pipe_) return true;
    helper::Request request;
    request.kind = helper::RequestKind::kClose;
    std::string detail;
    const auto reply = Exchange(*pipe_, request, &detail);
    pipe_.reset();
    if (reply && reply->ok()) return true;
    if (error) *error = reply ? "the tunnel service refused to close: " + reply->message : detail;
    return false;
  }

 private:
  std::mutex mutex_;  // leaf; one exchange at a time on the pipe
  std::unique_ptr<ServicePipe> pipe_;
};

}  // namespace

extern const char kHelperName[] = "tunnel service";

// The service keeps a hold for its own life, not this connection's.
std::optional<helper::Reply> AskHelperOnce(const helper::Request& request, std::string* detail) {
  auto pipe = ServicePipe::Connect(kPipeName, kConnectWait, detail);
  if (!pipe) return std::nullopt;
  return Exchange(*pipe, request, detail);
}

std::unique_ptr<HelperTunnel> OpenHelperTunnel(const std::vector<std::string>& servers,
                                               const std::vector<std::string>& dns_servers,
                                               const HelperSocks& socks, HelperFailure* failure,
                                               std::string* detail) {
  *failure = HelperFailure::kUnavailable;
  auto pipe = ServicePipe::Connect(kPipeName, kConnectWait, detail);
  if (!pipe) return nullptr;
  auto request = helper::OpenRequest(servers, dns_servers);
  request.socks_port = socks.port;
  request.socks_user = socks.user;
  request.socks_password = socks.password;
  const auto reply = Exchange(*pipe, request, detail);
  if (!reply) return nullptr;
  if (reply->ok()) {
    *failure = HelperFailure::kNone;
    return std::make_unique<WindowsServiceTunnel>(std::move(pipe));
  }
  *failure = FailureOf(*reply);
  *detail = RefusalDetail(*reply);
  return nullptr;
}

}  // namespace corvane::platform
