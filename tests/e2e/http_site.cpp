// A tiny HTTP site for the end-to-end tests: "GET /bytes/<n>" answers n bytes, anything
// else (an upload's body is read and dropped) answers kSiteBody. One thread per
// connection, one request per connection.
//
// Usage: e2e_http_site <IPv4 address> <port>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "e2e_constants.h"

namespace {

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void Serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // An upload: read its body to the end before answering.
  const std::size_t header_end = request.find("\r\n\r\n");
  const std::size_t length_at = request.find("Content-Length: ");
  if (header_end != std::string::npos && length_at != std::string::npos && length_at < header_end) {
    const unsigned long long length = std::strtoull(request.c_str() + length_at + 16, nullptr, 10);
    unsigned long long have = request.size() - (header_end + 4);
    while (have < length) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      have += static_cast<unsigned long long>(n);
    }
  }
  const std::string bytes_prefix = "GET /bytes/";
  if (request.rfind(bytes_prefix, 0) == 0) {
    const unsigned long long size =
        std::strtoull(request.c_str() + bytes_prefix.size(), nullptr, 10);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: " +
        std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    std::string chunk(1 << 20, 'x');  // large writes: the sender is not the limit
    bool ok = SendAll(fd, head.data(), head.size());
    for (unsigned long long left = size; ok && left > 0;) {
      const std::size_t part = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
      ok = SendAll(fd, chunk.data(), part);
      left -= part;
    }
  } else {
    const std::string body = e2e::kSiteBody;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    SendAll(fd, reply.data(), reply.size());
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <address> <port>\n", argv[0]);
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    std::perror("e2e_http_site");
    return 1;
  }
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd).detach();
  }
}
