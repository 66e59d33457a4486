#pragma once

#include <chrono>
#include <cstddef>

namespace devserver {

// What one client may send and how long it may take. A hosted backend refuses far smaller
// abuse; these keep one client from holding memory, descriptors or the request loop.
struct HttpLimits {
  std::size_t maxBodyBytes = 1024 * 1024;
  std::size_t maxHeaderBytes = 64 * 1024;  // request line and header fields together
  std::size_t maxTargetBytes = 8 * 1024;   // path and query
  // Waiting for the next request on an open connection.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
  // From a request's first byte to the end of its header block.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
  // For the body, and for writing an answer.
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(30);
  // Open connections at most (set at start from the descriptor limit).
  std::size_t maxConnections = 256;
};

// A quarter of the process's descriptor limit, between 8 and 1024: well under the limit, so
// the store and the log always have descriptors left.
std::size_t connectionCapForDescriptorLimit();

}  // namespace devserver
