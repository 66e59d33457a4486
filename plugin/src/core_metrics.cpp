#include "core_metrics.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "network.h"

namespace corvane {

TrafficTotals InboundTraffic(const CoreCounters& counters, const std::string& tag) {
  TrafficTotals totals;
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
  const auto root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object() || !root.contains("stats") || !root["stats"].is_object()) {
    return std::nullopt;
  }
  CoreCounters counters;
  for (const auto& [kind, tags] : root["stats"].items()) {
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
  if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") != 8) return std::nullopt;
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  std::string head = response.substr(0, end);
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
    const unsigned long size = std::strtoul(line.c_str(), &digits_end, 16);
    if (digits_end == line.c_str() || size > (4ul << 20)) return std::nullopt;
    if (size == 0) return joined;
    at = line_end + 2;
    if (body.size() < at + size + 2) return std::nullopt;
    joined.append(body, at, size);
    at += size + 2;
  }
}

std::optional<CoreCounters> ReadCoreCounters(const MetricsEndpoint& endpoint,
                                             std::chrono::milliseconds timeout) {
  if (endpoint.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  // HTTP/1.0: the answer is the whole body, then the end of the stream. Through the core's
  // HTTP inbound the request names the metrics in full, as a request to a proxy does.
  const bool local = !endpoint.socket.empty();
  auto stream = local ? platform::TcpStream::ConnectLocal(endpoint.socket, timeout)
                      : platform::TcpStream::Connect("127.0.0.1", endpoint.port, timeout);
  const std::string request =
      local ? "GET http://metrics/debug/vars HTTP/1.0\r\nHost: metrics\r\n\r\n"
            : "GET /debug/vars HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (!stream || !stream->SendAll(request, left())) return std::nullopt;
  std::string response;
  char buffer[16384];
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    const std::ptrdiff_t n = stream->Receive(buffer, sizeof buffer, left());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
    if (response.size() > (4u << 20)) return std::nullopt;
  }
  const auto body = HttpOkBody(response);
  if (!body) return std::nullopt;
  return ParseCoreCounters(*body);
}

}  // namespace corvane
