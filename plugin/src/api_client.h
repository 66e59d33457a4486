// Reads the running core's traffic counters and version by running the core's own
// command-line client as a short-lived child.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane {

class ApiClient {
 public:
  // `xray` is the core executable; `host`:`port` its statistics API.
  ApiClient(std::filesystem::path xray, std::string host, int port);

  // Fills `counters` (name → cumulative value). False when the command can't be run.
  bool GetStats(std::map<std::string, int64_t>& counters) const;

  // The first line of the core's "version" output; empty when it can't be had.
  std::string GetVersion() const;

  // The counter lines of `statsquery` output, as the core prints them.
  static void ParseStats(const std::string& output, std::map<std::string, int64_t>& counters);

  // How long one command may take before it is killed.
  static constexpr std::chrono::seconds kCommandTimeout{3};

 private:
  bool RunXrayApiCommand(const std::vector<std::string>& arguments, std::string& output) const;

  std::filesystem::path xray_;
  std::string host_;
  int port_;
};

}  // namespace corvane
