/*
 * Reads the core's traffic counters over HTTP. ReadCoreCounters connects to the endpoint's
 * Unix-domain socket or loopback port, sends the request that CountersRequest builds and reads
 * until the stream ends. HttpOkBody then strips the head and joins any chunks, and
 * ParseCoreCounters flattens the JSON into named counters. InboundTraffic picks one inbound's two
 * counters from that map, and LoopbackMetricsEndpoint supplies a port and login where local
 * sockets are missing.
 */
#include "core_metrics.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "delay_probe.h"
#include "network.h"

namespace corvane {
namespace {

// Each group of 3 bytes gives 4 characters, padded at the end: 1 byte left gives two digits and
// "==", 2 bytes give three digits and "=", so 5 bytes give 8 characters.
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < left ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      text += j <= left ? kDigits[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
  }
  return text;
}

// The request for the counters: through the core's HTTP inbound it names them in full, as a
// request to a proxy does, with the inbound's login where it asks for one.
std::string CountersRequest(const MetricsEndpoint& endpoint) {
  // With no socket and no login, the core's own metrics listener on the loopback port takes a
  // plain path request.
  if (endpoint.socket.empty() && endpoint.user.empty()) {
    return "GET /debug/vars HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  }
  // Otherwise the request goes through the core's HTTP inbound, so the request line carries an
  // absolute URL, as a proxy request does.
  std::string request = "GET http://metrics/debug/vars HTTP/1.0\r\nHost: metrics\r\n";
  if (!endpoint.user.empty()) {
    request +=
        "Proxy-Authorization: Basic " + Base64(endpoint.user + ":" + endpoint.password) + "\r\n";
  }
  return request + "\r\n";
}

}  // namespace

MetricsEndpoint LoopbackMetricsEndpoint() {
  MetricsEndpoint endpoint;
  endpoint.port = platform::FindFreePort();
  const auto login = RandomSocksLogin();
  endpoint.user = login.user;
  endpoint.password = login.password;
  return endpoint;
}

TrafficTotals InboundTraffic(const CoreCounters& counters, const std::string& tag) {
  TrafficTotals totals;
  // An empty tag, or a counter the core has not reported yet, leaves that total at zero.
  if (tag.empty()) return totals;
  const std::string prefix = "inbound>>>" + tag + ">>>traffic>>>";
  if (const auto up = counters.find(prefix + "uplink"); up != counters.end())
    totals.up = up->second;
  if (const auto down = counters.find(prefix + "downlink"); down != counters.end()) {
    totals.down = down->second;
  }
  return totals;
}

std::optional<CoreCounters> ParseCoreCounters(const std::string& json) {
  // Without exceptions, bad JSON parses to a discarded value, which is not an object and so gives
  // nothing.
  const auto root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object() || !root.contains("stats") || !root["stats"].is_object()) {
    return std::nullopt;
  }
  CoreCounters counters;
  for (const auto& [kind, tags] : root["stats"].items()) {
    // Non-object entries at either level are skipped, and only integer values are kept, so "12"
    // and 1.5 drop out.
    if (!tags.is_object()) continue;
    for (const auto& [tag, directions] : tags.items()) {
      if (!directions.is_object()) continue;
      for (const auto& [direction, value] : directions.items()) {
        if (value.is_number_integer()) {
          counters[kind + ">>>" + tag + ">>>traffic>>>" + direction] = value.get<int64_t>();
        }
      }
    }
  }
  return counters;
}

std::optional<std::string> HttpOkBody(const std::string& response) {
  // The status code must start at index 9, right after the 8 characters of "HTTP/1.x", so a " 200
  // " that appears only in the body does not count.
  if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") != 8) return std::nullopt;
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  std::string head = response.substr(0, end);
  // Headers are matched lower-cased; the leading CRLF in the search keeps the status line from
  // matching.
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string body = response.substr(end + 4);
  if (head.find("\r\ntransfer-encoding: chunked") == std::string::npos) return body;
  // Chunks: a hexadecimal size line, that many bytes, a line end; size 0 ends them.
  std::string joined;
  std::size_t at = 0;
  for (;;) {
    const std::size_t line_end = body.find("\r\n", at);
    if (line_end == std::string::npos) return std::nullopt;
    const std::string line = body.substr(at, line_end - at);
    char* digits_end = nullptr;
    // strtoul stops at the first non-hex character, so "a;x=y" reads as 10. A line with no hex
    // digits, or a size over 4 MiB, fails.
    const unsigned long size = std::strtoul(line.c_str(), &digits_end, 16);
    if (digits_end == line.c_str() || size > (4ul << 20)) return std::nullopt;
    // The zero chunk ends the body; trailers after it are not read.
    if (size == 0) return joined;
    at = line_end + 2;
    // The data and the two bytes after it must all be present: a size of 0x10 (16) with only 3
    // bytes left fails.
    if (body.size() < at + size + 2) return std::nullopt;
    joined.append(body, at, size);
    at += size + 2;
  }
}

std::optional<CoreCounters> ReadCoreCounters(const MetricsEndpoint& endpoint,
                                             std::chrono::milliseconds timeout) {
  if (endpoint.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The time left for each send and receive is at least 1 ms, so a deadline that has just passed
  // never becomes a zero or negative wait.
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  // HTTP/1.0: the answer is the whole body, then the end of the stream.
  auto stream = !endpoint.socket.empty()
                    ? platform::TcpStream::ConnectLocal(endpoint.socket, timeout)
                    : platform::TcpStream::Connect("127.0.0.1", endpoint.port, timeout);
  if (!stream || !stream->SendAll(CountersRequest(endpoint), left())) return std::nullopt;
  std::string response;
  char buffer[16384];
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    const std::ptrdiff_t n = stream->Receive(buffer, sizeof buffer, left());
    if (n < 0) return std::nullopt;
    // After an HTTP/1.0 answer the server closes the stream, and that end completes the response.
    if (n == 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
    // An answer over 4u << 20 = 4,194,304 bytes is dropped rather than read further.
    if (response.size() > (4u << 20)) return std::nullopt;
  }
  const auto body = HttpOkBody(response);
  if (!body) return std::nullopt;
  return ParseCoreCounters(*body);
}

}  // namespace corvane
