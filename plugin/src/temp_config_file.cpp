/*
 * Makes per-run files in a private folder under the user's temporary folder. WriteConfigToFile
 * writes a configuration under a millisecond-stamped name, while PrivateSocketPath only builds a
 * socket path and creates nothing but the folder. The two delete functions remove what those
 * produced and ignore errors. DeleteSocketFile reuses DeleteConfigFile for the socket and for its
 * ".lock" companion.
 */
#include "temp_config_file.h"

#include <atomic>
#include <chrono>

#include "eventlog/event_log.h"
#include "host_paths.h"

namespace corvane {

using tesmir::eventlog::logEvent;

std::optional<std::filesystem::path> WriteConfigToFile(const std::string& folder,
                                                       const std::string& prefix,
                                                       const std::string& config) {
  const auto dir = platform::UserTempDirectory() / folder;
  if (!platform::MakePrivateDirectory(dir)) {
    logEvent("ConfigFile", "Error writing config file: cannot create a private folder");
    return std::nullopt;
  }
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::string error;
  // Two files made in the same millisecond (a delay probe beside a run) take the next number.
  for (long long stamp = now; stamp < now + 1000; ++stamp) {
    const auto path = dir / (prefix + std::to_string(stamp) + ".json");
    std::error_code exists_error;
    // An exists check that itself fails reports false, so the write is still tried.
    if (std::filesystem::exists(path, exists_error)) continue;
    if (platform::WritePrivateFile(path, config, &error)) return path;
  }
  logEvent("ConfigFile", "Error writing config file: " + error);
  return std::nullopt;
}

std::filesystem::path PrivateSocketPath(const std::string& folder, const std::string& prefix) {
  // The counter is shared by every call, so two paths made in the same millisecond differ, e.g.
  // stamp 5000 gives <prefix>5000_1.sock, then <prefix>5000_2.sock.
  static std::atomic<unsigned> counter{0};
  const auto dir = platform::UserTempDirectory() / folder;
  // An empty path tells the caller the folder could not be made private; DeleteSocketFile treats
  // it as a no-op.
  if (!platform::MakePrivateDirectory(dir)) return {};
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return dir / (prefix + std::to_string(now) + "_" + std::to_string(++counter) + ".sock");
}

void DeleteSocketFile(const std::filesystem::path& path) {
  if (path.empty()) return;
  DeleteConfigFile(path);
  DeleteConfigFile(path.string() + ".lock");
}

void DeleteConfigFile(const std::filesystem::path& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace corvane
