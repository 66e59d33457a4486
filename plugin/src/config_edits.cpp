#include "config_edits.h"

#include <re2/re2.h>

#include <set>

#include "network.h"

namespace corvane {
namespace {

// The position just after the bracket or brace that closes the one at `open`, skipping
// strings; npos when the text ends first.
std::size_t SkipPastClosing(const std::string& text, std::size_t open) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string::npos;
}

struct Span {
  std::size_t begin;
  std::size_t length;
};

// Digit spans of the "port" keys that belong directly to an inbound object (not to its
// settings, where a "port" names a destination).
void CollectInboundPorts(const std::string& text, std::vector<Span>& spans) {
  static const RE2 kInbounds("(\"inbounds\"\\s*:\\s*)\\[");
  re2::StringPiece input(text);
  re2::StringPiece prefix;
  if (!RE2::PartialMatch(input, kInbounds, &prefix)) return;
  const std::size_t open = static_cast<std::size_t>(prefix.data() - text.data()) + prefix.size();
  const std::size_t end = SkipPastClosing(text, open);
  if (end == std::string::npos) return;
  static const RE2 kPort("^\"port\"\\s*:\\s*(\\d+)");
  int depth = 0;  // 1 inside the array, 2 directly inside an inbound object
  bool in_string = false;
  for (std::size_t i = open; i < end; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      re2::StringPiece digits;
      if (depth == 2 &&
          RE2::PartialMatch(re2::StringPiece(text.data() + i, end - i), kPort, &digits)) {
        spans.push_back({static_cast<std::size_t>(digits.data() - text.data()), digits.size()});
      }
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

void CollectLoopbackListenPorts(const std::string& text, std::vector<Span>& spans) {
  static const RE2 kListen("\"listen\"\\s*:\\s*\"127\\.0\\.0\\.1:(\\d+)\"");
  re2::StringPiece input(text);
  re2::StringPiece digits;
  while (RE2::FindAndConsume(&input, kListen, &digits)) {
    spans.push_back({static_cast<std::size_t>(digits.data() - text.data()), digits.size()});
  }
}

// Inserts `block` right after the first "{"; the text is unchanged without one.
std::string InsertAfterFirstBrace(const std::string& text, const std::string& block) {
  const std::size_t brace = text.find('{');
  if (brace == std::string::npos) return text;
  std::string out = text;
  out.insert(brace + 1, block);
  return out;
}

}  // namespace

bool IsBalanced(const std::string& config) {
  long braces = 0;
  long brackets = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : config) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string) {
      if (c == '{') ++braces;
      if (c == '}') --braces;
      if (c == '[') ++brackets;
      if (c == ']') --brackets;
      if (braces < 0 || brackets < 0) return false;
    }
  }
  return braces == 0 && brackets == 0 && !in_string;
}

PortProbe SystemPortProbe() { return {platform::IsPortFree, platform::FindFreePort}; }

std::string MoveBusyListenPorts(const std::string& config, const PortProbe& ports) {
  std::vector<Span> spans;
  CollectInboundPorts(config, spans);
  CollectLoopbackListenPorts(config, spans);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin > b.begin; });
  std::string out = config;
  std::set<uint16_t> taken;  // ports already used in this text, given or kept
  for (const Span& span : spans) {
    const std::string digits = config.substr(span.begin, span.length);
    if (digits.size() <= 5) taken.insert(static_cast<uint16_t>(std::stoul(digits) & 0xffff));
  }
  // From the end backwards, so earlier offsets stay valid.
  for (const Span& span : spans) {
    const std::string digits = config.substr(span.begin, span.length);
    if (digits.size() > 5) continue;
    const unsigned long port = std::stoul(digits);
    if (port < 1 || port > 65535 || ports.is_free(static_cast<uint16_t>(port))) continue;
    uint16_t replacement = 0;
    for (int attempt = 0; attempt < 8 && replacement == 0; ++attempt) {
      const uint16_t candidate = ports.find_free();
      if (candidate == 0) break;
      if (!taken.count(candidate)) replacement = candidate;
    }
    if (replacement == 0) continue;
    taken.insert(replacement);
    out.replace(span.begin, span.length, std::to_string(replacement));
  }
  return out;
}

std::string InsertStatsAndPolicy(const std::string& config) {
  std::string out = config;
  if (out.find("\"stats\"") == std::string::npos) {
    out = InsertAfterFirstBrace(out, "\n  \"stats\": {},");
  }
  if (out.find("\"policy\"") == std::string::npos) {
    out = InsertAfterFirstBrace(out,
                                "\n  \"policy\": {\n    \"system\": {\n"
                                "      \"statsInboundUplink\": true,\n"
                                "      \"statsInboundDownlink\": true,\n"
                                "      \"statsOutboundUplink\": true,\n"
                                "      \"statsOutboundDownlink\": true\n    }\n  },");
  }
  return out;
}

std::optional<std::string> InsertApiBlock(const std::string& config, uint16_t port) {
  static const RE2 kApi("\"api\"\\s*:\\s*");
  if (RE2::PartialMatch(config, kApi)) return std::nullopt;
  // Only the statistics service: the handler service would let any local program
  // reconfigure the core.
  const std::string body =
      "\n  \"api\": {\n    \"tag\": \"api\",\n    \"listen\": \"127.0.0.1:" + std::to_string(port) +
      "\",\n    \"services\": [\"StatsService\"]\n  }";
  static const RE2 kLog("(\"log\"\\s*:\\s*)\\{");
  re2::StringPiece prefix;
  if (RE2::PartialMatch(config, kLog, &prefix)) {
    const std::size_t open =
        static_cast<std::size_t>(prefix.data() - config.data()) + prefix.size();
    std::size_t after = SkipPastClosing(config, open);
    if (after != std::string::npos) {
      while (after < config.size() &&
             std::string(" \n\r\t").find(config[after]) != std::string::npos) {
        ++after;
      }
      // The block lands after the log object, before the comma or brace that followed it.
      std::string out = config;
      out.insert(after, "," + body);
      return out;
    }
  }
  return InsertAfterFirstBrace(config, body + ",");
}

std::optional<std::string> DetectApiAddress(const std::string& config) {
  static const RE2 kBlock("(?i)\"api\"\\s*:\\s*\\{([\\s\\S]*?)\\}");
  std::string inner;
  if (!RE2::PartialMatch(config, kBlock, &inner)) return std::nullopt;
  static const RE2 kListen("\"listen\"\\s*:\\s*\"([^\"]+)\"");
  static const RE2 kAddress("\"address\"\\s*:\\s*\"([^\"]+)\"");
  static const RE2 kPort("\"port\"\\s*:\\s*(\\d+)");
  std::string listen;
  if (RE2::PartialMatch(inner, kListen, &listen)) return listen;
  std::string address;
  std::string port;
  const bool has_address = RE2::PartialMatch(inner, kAddress, &address);
  const bool has_port = RE2::PartialMatch(inner, kPort, &port);
  if (has_address && has_port) {
    return address.find(':') != std::string::npos ? address : address + ":" + port;
  }
  if (has_address) return address;
  if (has_port) return "127.0.0.1:" + port;
  return std::nullopt;
}

uint16_t FindSocksPort(const std::string& config) {
  static const RE2 kByTag("\"tag\"\\s*:\\s*\"in_proxy\"[\\s\\S]*?\"port\"\\s*:\\s*(\\d+)");
  static const RE2 kByProtocol("\"protocol\"\\s*:\\s*\"socks\"[\\s\\S]*?\"port\"\\s*:\\s*(\\d+)");
  static const RE2 kFirstInbound("\"inbounds\"[\\s\\S]*?\"port\"\\s*:\\s*(\\d+)");
  for (const RE2* expression : {&kByTag, &kByProtocol, &kFirstInbound}) {
    std::string digits;
    if (RE2::PartialMatch(config, *expression, &digits) && digits.size() <= 5) {
      const unsigned long port = std::stoul(digits);
      if (port >= 1 && port <= 65535) return static_cast<uint16_t>(port);
    }
  }
  return 10807;
}

}  // namespace corvane
