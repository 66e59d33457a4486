// Temporary configuration files for the core: a private folder under the user's
// temporary folder, one new file per run, never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// Writes `config` to `<user temp>/<folder>/<prefix><ms since 1970>.json` (folder 0700, file
// 0600, a later number when that name exists). Returns the path, or nothing after
// logging "Error writing config file: " and the reason.
std::optional<std::filesystem::path> WriteConfigToFile(const std::string& folder,
                                                       const std::string& prefix,
                                                       const std::string& config);

// Deletes the file when present; errors are ignored.
void DeleteConfigFile(const std::filesystem::path& path);

}  // namespace corvane
