#include "delay_probe.h"

#include <random>

#include "network.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Reads exactly `size` bytes before the deadline.
bool ReceiveExactly(platform::TcpStream& stream, char* buffer, std::size_t size,
                    Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    const std::ptrdiff_t n = stream.Receive(buffer + got, size - got, Left(deadline));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// SOCKS5, without authentication or with a user name and password, CONNECT by host name
// (the proxy resolves it).
bool SocksConnect(platform::TcpStream& stream, const std::string& host, uint16_t port,
                  const SocksLogin* login, Clock::time_point deadline) {
  if (host.empty() || host.size() > 255) return false;
  const char method = login ? 2 : 0;
  if (!stream.SendAll(std::string("\x05\x01", 2) + method, Left(deadline))) return false;
  char choice[2];
  if (!ReceiveExactly(stream, choice, 2, deadline) || choice[0] != 5 || choice[1] != method) {
    return false;
  }
  if (login) {
    if (login->user.size() > 255 || login->password.size() > 255) return false;
    const std::string hello = std::string(1, '\x01') + static_cast<char>(login->user.size()) +
                              login->user + static_cast<char>(login->password.size()) +
                              login->password;
    char status[2];
    if (!stream.SendAll(hello, Left(deadline)) || !ReceiveExactly(stream, status, 2, deadline) ||
        status[1] != 0) {
      return false;
    }
  }
  std::string request("\x05\x01\x00\x03", 4);
  request += static_cast<char>(host.size());
  request += host;
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  if (!stream.SendAll(request, Left(deadline))) return false;
  char head[4];
  if (!ReceiveExactly(stream, head, 4, deadline) || head[0] != 5 || head[1] != 0) return false;
  std::size_t rest = 0;
  if (head[3] == 1) {
    rest = 4 + 2;
  } else if (head[3] == 4) {
    rest = 16 + 2;
  } else if (head[3] == 3) {
    char length = 0;
    if (!ReceiveExactly(stream, &length, 1, deadline)) return false;
    rest = static_cast<unsigned char>(length) + 2u;
  } else {
    return false;
  }
  char skip[262];
  return ReceiveExactly(stream, skip, rest, deadline);
}

void Append16(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xff);
  out += static_cast<char>(value & 0xff);
}

// A TLS ClientHello with the host as server name; enough for any server to answer.
std::string ClientHello(const std::string& host) {
  std::mt19937 random{std::random_device{}()};
  std::string body("\x03\x03", 2);
  for (int i = 0; i < 32; ++i) body += static_cast<char>(random() & 0xff);
  body += '\0';  // no session id
  const std::string suites(
      "\x13\x01\x13\x02\x13\x03\xc0\x2b\xc0\x2f\xc0\x2c\xc0\x30\xcc\xa9\xcc\xa8", 18);
  Append16(body, suites.size());
  body += suites;
  body += std::string("\x01\x00", 2);  // no compression
  std::string extensions;
  std::string name("\x00", 1);  // host_name
  Append16(name, host.size());
  name += host;
  std::string server_name;
  Append16(server_name, name.size());
  server_name += name;
  extensions += std::string("\x00\x00", 2);
  Append16(extensions, server_name.size());
  extensions += server_name;
  const std::string groups("\x00\x04\x00\x1d\x00\x17", 6);
  extensions += std::string("\x00\x0a", 2);
  Append16(extensions, groups.size());
  extensions += groups;
  extensions += std::string("\x00\x0b\x00\x02\x01\x00", 6);
  const std::string signatures("\x00\x0c\x04\x03\x08\x04\x04\x01\x05\x03\x08\x05\x05\x01", 14);
  extensions += std::string("\x00\x0d", 2);
  Append16(extensions, signatures.size());
  extensions += signatures;
  Append16(body, extensions.size());
  body += extensions;
  std::string handshake("\x01", 1);
  handshake += '\0';
  Append16(handshake, body.size());
  handshake += body;
  std::string record("\x16\x03\x01", 3);
  Append16(record, handshake.size());
  return record + handshake;
}

bool AwaitAnswer(platform::TcpStream& stream, const ProbeUrl& url, Clock::time_point deadline) {
  if (url.https) {
    if (!stream.SendAll(ClientHello(url.host), Left(deadline))) return false;
    char first = 0;
    // A handshake record or an alert: either way the server has answered.
    return ReceiveExactly(stream, &first, 1, deadline) && (first == 0x16 || first == 0x15);
  }
  const std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host +
                              "\r\nUser-Agent: corvane-delay\r\nAccept: */*\r\n"
                              "Connection: close\r\n\r\n";
  if (!stream.SendAll(request, Left(deadline))) return false;
  std::string answer;
  char buffer[2048];
  while (answer.find("\r\n\r\n") == std::string::npos && answer.size() < 65536) {
    const std::ptrdiff_t n = stream.Receive(buffer, sizeof buffer, Left(deadline));
    if (n <= 0) return false;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer.rfind("HTTP/", 0) == 0 && answer.find("\r\n\r\n") != std::string::npos;
}

}  // namespace

std::optional<ProbeUrl> ParseProbeUrl(const std::string& url) {
  ProbeUrl parsed;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
    parsed.port = 80;
  } else if (url.rfind("https://", 0) == 0) {
    rest = url.substr(8);
    parsed.https = true;
    parsed.port = 443;
  } else {
    return std::nullopt;
  }
  const auto path_start = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, path_start);
  parsed.path = path_start == std::string::npos ? "/" : rest.substr(path_start);
  if (const auto hash = parsed.path.find('#'); hash != std::string::npos) parsed.path.resize(hash);
  if (parsed.path.empty() || parsed.path[0] != '/') parsed.path = "/" + parsed.path;
  if (authority.find('@') != std::string::npos) return std::nullopt;
  if (const auto colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']') == std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const unsigned long port = std::stoul(digits);
    if (port < 1 || port > 65535) return std::nullopt;
    parsed.port = static_cast<uint16_t>(port);
    authority.resize(colon);
  }
  if (authority.empty()) return std::nullopt;
  for (const char c : authority + parsed.path) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return std::nullopt;  // no header injection
  }
  parsed.host = authority;
  return parsed;
}

std::unique_ptr<platform::TcpStream> OpenThroughSocks(uint16_t socks_port, const std::string& host,
                                                      uint16_t port,
                                                      std::chrono::milliseconds timeout,
                                                      const SocksLogin* login) {
  const auto deadline = Clock::now() + timeout;
  auto stream = platform::TcpStream::Connect("127.0.0.1", socks_port, timeout);
  if (!stream || !SocksConnect(*stream, host, port, login, deadline)) return nullptr;
  return stream;
}

int MeasureDelayThroughSocks(uint16_t socks_port, const std::string& url,
                             std::chrono::milliseconds timeout, const SocksLogin* login) {
  const auto target = ParseProbeUrl(url);
  if (!target || socks_port == 0) return -1;
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  auto stream = OpenThroughSocks(socks_port, target->host, target->port, timeout, login);
  if (!stream || !AwaitAnswer(*stream, *target, deadline)) {
    return -1;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return elapsed > timeout ? -1 : static_cast<int>(elapsed.count());
}

SocksLogin RandomSocksLogin() {
  std::random_device random;
  auto hex = [&random](std::size_t bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
      const unsigned value = random() & 0xff;
      text += kDigits[value >> 4];
      text += kDigits[value & 0xf];
    }
    return text;
  };
  return {"u" + hex(8), hex(16)};
}

}  // namespace corvane
