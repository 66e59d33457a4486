// Name resolution with getaddrinfo, the same on every platform (BSD sockets or Winsock).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>

#include "network.h"

namespace corvane::platform {

std::string ResolveToIPv4(const std::string& host) {
  if (!SocketsReady()) return {};
  in_addr parsed{};
  if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) return host;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::string result;
  if (inet_ntop(AF_INET, &first->sin_addr, text, sizeof text)) result = text;
  freeaddrinfo(found);
  return result;
}

std::vector<std::string> ResolveAllAddresses(const std::string& host) {
  if (!SocketsReady()) return {};
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // A numeric address stays as written; only a name is looked up.
  const bool numeric = getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0;
  if (numeric) {
    freeaddrinfo(found);
    return {host};
  }
  hints.ai_flags = 0;
  found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<std::string> v4, v6;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) v4.emplace_back(text);
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) v6.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  std::vector<std::string> all;
  for (const auto* list : {&v4, &v6}) {
    for (const auto& address : *list) {
      if (std::find(all.begin(), all.end(), address) == all.end()) all.push_back(address);
    }
  }
  return all;
}

bool CanConnect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
  const std::string ip = ResolveToIPv4(host);
  return !ip.empty() && TcpStream::Connect(ip, port, timeout) != nullptr;
}

}  // namespace corvane::platform
