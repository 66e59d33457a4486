// Frames of the helper's protocol over a connected Unix stream socket, with a file
// descriptor passed beside a frame (SCM_RIGHTS). Used by the helper and by its clients.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tesmir::helper {

// Sends `payload` as one frame; `pass_fd` (when >= 0) travels with its first byte.
bool SendFrame(int socket, std::string_view payload, int pass_fd, std::string* error);

enum class ReceiveResult { kFrame, kClosed, kTooLarge, kTimedOut, kError };

// Waits at most `timeout` for one whole frame. A descriptor that came with it lands in
// `received_fd` (close-on-exec; -1 when none); any further ones are closed.
ReceiveResult ReceiveFrame(int socket, std::chrono::milliseconds timeout, std::string* payload,
                           int* received_fd);

// Receives what is there now without waiting (the socket may be non-blocking): appends the
// bytes to `buffer`; descriptors sent along are closed (clients never send any). Returns
// false at end of stream or on an error other than "no data yet".
bool ReceiveAvailable(int socket, std::string* buffer);

}  // namespace tesmir::helper
