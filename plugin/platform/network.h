// Loopback port tests and name resolution.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::platform {

// Starts the system's socket library where it must be started first (Winsock, once per
// process); false when it can't be.
bool SocketsReady();

// True when a listener can bind 127.0.0.1:`port` right now (connections of an earlier
// listener waiting out TIME_WAIT do not count). The port may be taken again by the time
// someone else binds it.
bool IsPortFree(uint16_t port);

// A port the system hands out for 127.0.0.1, or 0 when none can be had.
uint16_t FindFreePort();

// True when something accepts a TCP connection on `host`:`port` within `timeout`.
// Used to tell that a child really serves.
bool CanConnect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

// The first IPv4 address of `host` in dotted form; a dotted quad is returned as it is;
// empty when it can't be resolved.
std::string ResolveToIPv4(const std::string& host);

// Every address of `host`, IPv4 first, then IPv6, each once and in text form; an address
// given as text is returned alone; empty when it can't be resolved.
std::vector<std::string> ResolveAllAddresses(const std::string& host);

// True where programs of this machine can listen on Unix-domain sockets that we connect to
// with ConnectLocal (Linux; Windows where it makes them).
bool LocalSocketsAvailable();

// A TCP connection to an IPv4 address, for short probes. Every call has a deadline.
class TcpStream {
 public:
  // Null when it can't connect within `timeout`.
  static std::unique_ptr<TcpStream> Connect(const std::string& ipv4, uint16_t port,
                                            std::chrono::milliseconds timeout);
  // The same over a Unix-domain socket of this machine, whose file mode decides who may
  // connect; null where this system's side has none (LocalSocketsAvailable) or it can't
  // connect.
  static std::unique_ptr<TcpStream> ConnectLocal(const std::string& path,
                                                 std::chrono::milliseconds timeout);
  virtual ~TcpStream() = default;
  virtual bool SendAll(const std::string& data, std::chrono::milliseconds timeout) = 0;
  // Bytes received (at least one), 0 when the peer closed, -1 on error or time-out.
  virtual std::ptrdiff_t Receive(char* buffer, std::size_t size,
                                 std::chrono::milliseconds timeout) = 0;
};

}  // namespace corvane::platform
