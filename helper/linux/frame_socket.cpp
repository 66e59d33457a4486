/*
 * Moves the helper protocol's frames over a Unix stream socket, using sendmsg and recvmsg so a
 * descriptor can travel as SCM_RIGHTS. SendFrame writes EncodeFrame's bytes in as many sendmsg
 * calls as needed. ReceiveFrame polls until a deadline, reads the fixed-size header, then reads a
 * body of the length DecodeFrameLength gives. ReceiveAvailable appends whatever has arrived to a
 * caller's buffer, which the caller splits into frames. Both receivers read through ReceiveSome,
 * which never blocks and closes every received descriptor it does not keep.
 */
#include "frame_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "helper_protocol.h"

namespace tesmir::helper {
namespace {

using Clock = std::chrono::steady_clock;

// Reads once with recvmsg, keeping the first descriptor passed along (if `fd` is given and
// still empty) and closing every other one.
ssize_t ReceiveSome(int socket, char* data, std::size_t size, int* fd) {
  iovec io{data, size};
  // Room for up to four descriptors in one read.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    // MSG_DONTWAIT keeps this read from blocking even on a blocking socket, so callers poll first.
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive.
    n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The count comes from the header's length less the bare header: a message with one int gives
    // CMSG_LEN(4) - CMSG_LEN(0) = 4 bytes, so one descriptor.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int passed;
      // Copied with memcpy because CMSG_DATA need not be aligned for an int.
      std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
      if (fd != nullptr && *fd < 0) {
        *fd = passed;
      } else {
        ::close(passed);
      }
    }
  }
  return n;
}

}  // namespace

bool SendFrame(int socket, std::string_view payload, int pass_fd, std::string* error) {
  const std::string frame = EncodeFrame(payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    iovec io{const_cast<char*>(frame.data() + sent), frame.size() - sent};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The descriptor goes only with the first chunk, so a frame sent in several pieces passes it
    // once, beside the header's bytes.
    if (sent == 0 && pass_fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &pass_fd, sizeof pass_fd);
    }
    // MSG_NOSIGNAL makes a closed peer give EPIPE here instead of raising SIGPIPE.
    const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A reply is small; a peer that does not read it at all gets a short grace.
      pollfd wait{socket, POLLOUT, 0};
      // If the socket becomes writable, the send is retried; if the wait times out, control falls
      // through to the failure below with n still negative.
      if (::poll(&wait, 1, 1000) == 1) continue;
    }
    if (n <= 0) {
      if (error) *error = std::string("cannot send: ") + std::strerror(errno);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

ReceiveResult ReceiveFrame(int socket, std::chrono::milliseconds timeout, std::string* payload,
                           int* received_fd) {
  *received_fd = -1;
  payload->clear();
  const auto deadline = Clock::now() + timeout;
  unsigned char header[kFrameHeaderSize];
  std::size_t have = 0;
  std::size_t want = kFrameHeaderSize;
  bool in_header = true;
  std::string body;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd wait{socket, POLLIN, 0};
    // The remaining time is clamped at zero, so a passed deadline polls once without waiting
    // instead of passing a negative timeout, which would mean waiting forever.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReceiveResult::kError;
    if (ready == 0) return ReceiveResult::kTimedOut;
    // Bytes go straight into the header array or into the body, which was sized to the frame's
    // length before any body byte is read.
    char* into = in_header ? reinterpret_cast<char*>(header) + have : body.data() + have;
    const ssize_t n = ReceiveSome(socket, into, want - have, received_fd);
    // A poll that reported data can still be followed by a read that finds none; the loop then
    // waits again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return ReceiveResult::kError;
    if (n == 0) return ReceiveResult::kClosed;
    have += static_cast<std::size_t>(n);
    if (have < want) continue;
    if (!in_header) {
      *payload = std::move(body);
      return ReceiveResult::kFrame;
    }
    const auto size = DecodeFrameLength(header);
    if (!size) return ReceiveResult::kTooLarge;
    // An empty frame ends at its header and has no body to read.
    if (*size == 0) return ReceiveResult::kFrame;
    body.assign(*size, '\0');
    in_header = false;
    have = 0;
    want = *size;
  }
}

bool ReceiveAvailable(int socket, std::string* buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ReceiveSome(socket, chunk, sizeof chunk, nullptr);
    if (n > 0) {
      buffer->append(chunk, static_cast<std::size_t>(n));
      // Never more than one frame's worth ahead; the rest waits in the socket.
      if (buffer->size() > kFrameHeaderSize + kMaxMessageSize) return true;
      continue;
    }
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace tesmir::helper
