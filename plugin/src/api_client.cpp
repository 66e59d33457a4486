#include "api_client.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "diagnostic_log.h"
#include "system_tool.h"

namespace corvane {

ApiClient::ApiClient(std::filesystem::path xray, std::string host, int port)
    : xray_(std::move(xray)), host_(std::move(host)), port_(port) {}

bool ApiClient::RunXrayApiCommand(const std::vector<std::string>& arguments,
                                  std::string& output) const {
  std::error_code error;
  if (xray_.empty() || !std::filesystem::exists(xray_, error)) return false;
  const platform::ToolResult result = platform::RunTool(xray_, arguments, kCommandTimeout);
  if (!result.started) return false;
  if (result.timed_out) {
    std::string joined;
    for (const auto& a : arguments) joined += (joined.empty() ? "" : " ") + a;
    LogDiagnostic("RunXrayApiCommand: Timeout waiting for command: " + joined);
  }
  output = result.output;
  return true;
}

void ApiClient::ParseStats(const std::string& output, std::map<std::string, int64_t>& counters) {
  std::istringstream lines(output);
  std::string line;
  std::string name;
  int64_t value = 0;
  while (std::getline(lines, line)) {
    if (line.size() > 5) {
      if (const auto key = line.find("\"name\""); key != std::string::npos) {
        const auto colon = line.find(':', key);
        const auto open = colon == std::string::npos ? colon : line.find('"', colon);
        const auto close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) name = line.substr(open + 1, close - open - 1);
      }
    }
    if (line.size() > 6) {
      if (const auto key = line.find("\"value\""); key != std::string::npos) {
        const auto colon = line.find(':', key);
        std::string text = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (const auto comma = text.find(','); comma != std::string::npos) text.resize(comma);
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(text.c_str(), &end, 10);
        value = (end == text.c_str() || errno == ERANGE) ? 0 : parsed;
      }
    }
    if (line.find('}') != std::string::npos && !name.empty()) {
      counters[name] = value;
      name.clear();
      value = 0;
    }
  }
}

bool ApiClient::GetStats(std::map<std::string, int64_t>& counters) const {
  std::string output;
  if (!RunXrayApiCommand(
          {"api", "statsquery", "-s", host_ + ":" + std::to_string(port_), "-pattern", ""},
          output)) {
    return false;
  }
  ParseStats(output, counters);
  return true;
}

std::string ApiClient::GetVersion() const {
  std::string output;
  if (!RunXrayApiCommand({"version"}, output)) return {};
  return output.substr(0, output.find('\n'));
}

}  // namespace corvane
