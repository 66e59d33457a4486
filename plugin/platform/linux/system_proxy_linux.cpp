// The system proxy on Linux: GNOME's settings through gsettings, run directly.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>

#include "../system_proxy.h"
#include "../system_tool.h"
#include "gnome_proxy.h"

namespace corvane::platform {
namespace gnome {

std::string IgnoreHostEntry(const std::string& bypass) {
  // "a.b.*" with only numbers before the star: a network of that many octets.
  if (bypass.size() < 2 || bypass.substr(bypass.size() - 2) != ".*") return bypass;
  const std::string prefix = bypass.substr(0, bypass.size() - 2);
  std::vector<std::string> octets;
  std::string current;
  for (char c : prefix + ".") {
    if (c == '.') {
      if (current.empty() || current.size() > 3 || std::stoi(current) > 255) return bypass;
      octets.push_back(current);
      current.clear();
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      current += c;
    } else {
      return bypass;
    }
  }
  if (octets.size() > 3) return bypass;
  const std::size_t bits = octets.size() * 8;
  while (octets.size() < 4) octets.push_back("0");
  return octets[0] + "." + octets[1] + "." + octets[2] + "." + octets[3] + "/" +
         std::to_string(bits);
}

std::string StringLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string StringArrayLiteral(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += StringLiteral(items[i]);
  }
  return out + "]";
}

}  // namespace gnome

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(5);

// Every key we change, so that all of them can be put back.
struct Key {
  const char* schema;
  const char* name;
};
constexpr Key kKeys[] = {
    {"org.gnome.system.proxy", "mode"},       {"org.gnome.system.proxy", "ignore-hosts"},
    {"org.gnome.system.proxy.socks", "host"}, {"org.gnome.system.proxy.socks", "port"},
    {"org.gnome.system.proxy.http", "host"},  {"org.gnome.system.proxy.http", "port"},
    {"org.gnome.system.proxy.https", "host"}, {"org.gnome.system.proxy.https", "port"},
    {"org.gnome.system.proxy.ftp", "host"},   {"org.gnome.system.proxy.ftp", "port"},
};

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

bool Set(const std::string& schema, const std::string& key, const std::string& value) {
  const ToolResult r = RunTool("gsettings", {"set", schema, key, value}, kToolTimeout);
  return r.started && !r.timed_out && r.exit_code == 0;
}

}  // namespace

bool SystemProxyAvailable() {
  const ToolResult r =
      RunTool("gsettings", {"get", "org.gnome.system.proxy", "mode"}, kToolTimeout);
  return r.started && !r.timed_out && r.exit_code == 0;
}

std::optional<SystemProxySnapshot> SaveSystemProxy() {
  // One call lists every key of the proxy schemas ("schema key value" per line); only the
  // keys we change are kept (the list also holds the HTTP proxy's password).
  const ToolResult r =
      RunTool("gsettings", {"list-recursively", "org.gnome.system.proxy"}, kToolTimeout);
  if (!r.started || r.timed_out || r.exit_code != 0) return std::nullopt;
  SystemProxySnapshot snapshot;
  for (const Key& key : kKeys) {
    const std::string prefix = std::string(key.schema) + " " + key.name + " ";
    const auto at = r.output.find(prefix);
    if (at == std::string::npos || (at != 0 && r.output[at - 1] != '\n')) return std::nullopt;
    const auto begin = at + prefix.size();
    const auto end = r.output.find('\n', begin);
    snapshot.values.emplace_back(std::string(key.schema) + " " + key.name,
                                 Trimmed(r.output.substr(begin, end - begin)));
  }
  return snapshot;
}

bool SetSystemProxy(const std::string& host, uint16_t port,
                    const std::vector<std::string>& bypass) {
  std::vector<std::string> ignore;
  for (const auto& entry : bypass) ignore.push_back(gnome::IgnoreHostEntry(entry));
  // Only SOCKS: clear the other proxies so that applications take the SOCKS one.
  bool ok = Set("org.gnome.system.proxy.socks", "host", gnome::StringLiteral(host)) &&
            Set("org.gnome.system.proxy.socks", "port", std::to_string(port)) &&
            Set("org.gnome.system.proxy", "ignore-hosts", gnome::StringArrayLiteral(ignore));
  for (const char* other : {"http", "https", "ftp"}) {
    ok = ok && Set(std::string("org.gnome.system.proxy.") + other, "host", "''");
  }
  return ok && Set("org.gnome.system.proxy", "mode", "'manual'");
}

bool IsOwnSnapshot(const SystemProxySnapshot& snapshot) {
  if (snapshot.values.size() > std::size(kKeys)) return false;
  for (const auto& entry : snapshot.values) {
    const std::string& name = entry.first;
    const bool ours = std::any_of(std::begin(kKeys), std::end(kKeys), [&name](const Key& key) {
      return name == std::string(key.schema) + " " + key.name;
    });
    if (!ours || entry.second.find_first_of("\r\n") != std::string::npos) return false;
  }
  return true;
}

bool RestoreSystemProxy(const SystemProxySnapshot& snapshot) {
  if (!IsOwnSnapshot(snapshot)) return false;
  // The ports of the HTTP, HTTPS and FTP proxies are never changed, so never written back.
  auto changed_by_us = [](const std::string& name) {
    return name.find(" port") == std::string::npos || name.find(".socks ") != std::string::npos;
  };
  bool ok = true;
  // Mode last, so that no half-restored setting is ever in use.
  const std::string mode_key = "org.gnome.system.proxy mode";
  std::string mode;
  for (const auto& [name, value] : snapshot.values) {
    if (name == mode_key) {
      mode = value;
      continue;
    }
    if (!changed_by_us(name)) continue;
    const auto space = name.find(' ');
    ok = Set(name.substr(0, space), name.substr(space + 1), value) && ok;
  }
  if (!mode.empty()) ok = Set("org.gnome.system.proxy", "mode", mode) && ok;
  return ok;
}

bool ClearSystemProxy() { return Set("org.gnome.system.proxy", "mode", "'none'"); }

}  // namespace corvane::platform
