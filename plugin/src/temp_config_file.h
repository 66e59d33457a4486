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

// A new path `<user temp>/<folder>/<prefix><number>.sock` (folder 0700) for a Unix-domain
// socket a child will listen on; empty when the folder can't be made private.
std::filesystem::path PrivateSocketPath(const std::string& folder, const std::string& prefix);

// Deletes a socket the core listened on and the lock file it keeps beside it.
void DeleteSocketFile(const std::filesystem::path& path);

}  // namespace corvane
