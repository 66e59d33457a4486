// A recording double of the Windows network layer for the tests of the tunnel's Windows
// decisions: it plays Windows' part (netsh route commands change its table, it may store a
// metric other than the one asked for, filter rules live as long as their session) and
// keeps every command it was given.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tun_setup.h"
#include "windows_network_layer.h"

namespace corvane::platform {

struct Recording {
  std::vector<std::string> commands;  // "netsh interface ip add route prefix=..."
  std::vector<WindowsRoute> routes;
  std::map<std::string, WindowsInterface> interfaces;  // by alias
  int device_lookups = 0;
  int device_appears_after = 0;  // lookups of the tunnel device before it exists
  uint32_t stored_metric = 0;    // what Windows keeps for an added route; 0: as asked
  std::string filter_refusal;    // set: the filtering platform refuses a session with it
  bool filter_open = false;
  std::vector<WindowsFilterRule> filters;  // the tunnel's open session's rules
  // The kill switch's open sessions' rules, by the order they were opened in.
  std::map<int, std::vector<WindowsFilterRule>> hold_sessions;
  int sessions_opened = 0;
  std::vector<std::string> local_networks;  // what LocalNetworks tells
};

// Plays the filtering platform: the rules live exactly as long as the session.
class RecordingFilterSession : public WindowsFilterSession {
 public:
  RecordingFilterSession(Recording& recording, FilterPurpose purpose)
      : r_(recording), purpose_(purpose), id_(++r_.sessions_opened) {
    if (purpose_ == FilterPurpose::kTunnel) {
      r_.filter_open = true;
    } else {
      r_.hold_sessions[id_];
    }
  }
  ~RecordingFilterSession() override {
    if (purpose_ == FilterPurpose::kTunnel) {
      r_.filter_open = false;
      r_.filters.clear();
    } else {
      r_.hold_sessions.erase(id_);
    }
  }
  bool Add(const WindowsFilterRule& rule, std::string*) override {
    (purpose_ == FilterPurpose::kTunnel ? r_.filters : r_.hold_sessions[id_]).push_back(rule);
    return true;
  }

 private:
  Recording& r_;
  const FilterPurpose purpose_;
  const int id_;
};

inline std::string Value(const std::vector<std::string>& arguments, const std::string& key) {
  for (const auto& argument : arguments) {
    if (argument.rfind(key + "=", 0) == 0) return argument.substr(key.size() + 1);
  }
  return {};
}

class RecordingLayer : public WindowsNetworkLayer {
 public:
  explicit RecordingLayer(Recording& recording) : r_(recording) {}
  bool IsElevated() override { return true; }
  std::optional<WindowsInterface> InterfaceByAlias(const std::string& alias) override {
    if (alias == TunSetup::kDevice && ++r_.device_lookups <= r_.device_appears_after) {
      return std::nullopt;
    }
    const auto found = r_.interfaces.find(alias);
    if (found == r_.interfaces.end()) return std::nullopt;
    return found->second;
  }
  std::vector<WindowsInterface> Interfaces() override {
    std::vector<WindowsInterface> all;
    for (const auto& [alias, interface] : r_.interfaces) all.push_back(interface);
    return all;
  }
  std::vector<WindowsRoute> Ipv4Routes() override { return r_.routes; }
  ToolResult Run(const std::string& program, const std::vector<std::string>& arguments) override {
    std::string command = program;
    for (const auto& argument : arguments) command += " " + argument;
    r_.commands.push_back(command);
    if (program == "netsh" && arguments.size() > 3 && arguments[3] == "route") {
      Route(arguments[2], arguments);
    }
    return {true, false, 0, "", ""};
  }
  long long BootTimeSeconds() override { return 1000; }
  std::unique_ptr<WindowsFilterSession> OpenFilterSession(FilterPurpose purpose,
                                                          std::string* error) override {
    if (!r_.filter_refusal.empty()) {
      *error = r_.filter_refusal;
      return nullptr;
    }
    return std::make_unique<RecordingFilterSession>(r_, purpose);
  }
  std::vector<std::string> LocalNetworks() override { return r_.local_networks; }

 private:
  // What Windows does with "netsh interface ip add|delete route".
  void Route(const std::string& verb, const std::vector<std::string>& arguments) {
    const std::string prefix = Value(arguments, "prefix");
    const std::string interface = Value(arguments, "interface");
    const auto slash = prefix.find('/');
    WindowsRoute row{prefix.substr(0, slash),
                     std::stoi(prefix.substr(slash + 1)),
                     Value(arguments, "nexthop"),
                     0,
                     0,
                     0};
    for (const auto& [alias, known] : r_.interfaces) {
      if (alias == interface || std::to_string(known.index) == interface) {
        row.interface_luid = known.luid;
        row.interface_index = known.index;
      }
    }
    auto same = [&](const WindowsRoute& other) {
      return other.destination == row.destination && other.prefix_length == row.prefix_length &&
             other.next_hop == row.next_hop && other.interface_luid == row.interface_luid;
    };
    r_.routes.erase(std::remove_if(r_.routes.begin(), r_.routes.end(), same), r_.routes.end());
    if (verb == "add") {
      const uint32_t asked = static_cast<uint32_t>(std::stoul(Value(arguments, "metric")));
      row.metric = r_.stored_metric ? r_.stored_metric : asked;
      r_.routes.push_back(row);
    }
  }
  Recording& r_;
};

}  // namespace corvane::platform
