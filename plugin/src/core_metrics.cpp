#include "core_metrics.h"

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "network.h"

namespace corvane {

std::string InsertMetricsBlock(const std::string& config, uint16_t port) {
  std::string text = config;
  if (text.find("\"metrics\"") != std::string::npos) return text;
  const std::size_t brace = text.find('{');
  if (brace == std::string::npos) return text;
  text.insert(brace + 1, "\n\"metrics\": { \"tag\": \"metrics\", \"listen\": \"127.0.0.1:" +
                             std::to_string(port) + "\" },");
  return text;
}

uint16_t MetricsPort(const std::string& config) {
  static const RE2 kListen(
      R"re("metrics"\s*:\s*\{[^{}]*"listen"\s*:\s*"(?:127\.0\.0\.1|localhost):(\d{1,5})")re");
  int port = 0;
  if (!RE2::PartialMatch(config, kListen, &port) || port <= 0 || port > 65535) return 0;
  return static_cast<uint16_t>(port);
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

std::optional<CoreCounters> ReadCoreCounters(uint16_t port, std::chrono::milliseconds timeout) {
  if (port == 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  auto stream = platform::TcpStream::Connect("127.0.0.1", port, timeout);
  // HTTP/1.0: the core answers with the whole body and closes, no chunks to undo.
  if (!stream || !stream->SendAll("GET /debug/vars HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", left())) {
    return std::nullopt;
  }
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
  if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t body = response.find("\r\n\r\n");
  if (body == std::string::npos) return std::nullopt;
  return ParseCoreCounters(response.substr(body + 4));
}

}  // namespace corvane
