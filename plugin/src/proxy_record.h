// The record of the system proxy setting the proxy mode changed: written before the change,
// removed once the setting is put back. If the program dies in between, the next load of
// the plug-in finds it and puts the user's setting back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "system_proxy.h"

namespace corvane {

// Writes `snapshot` to `path` (a private folder, a 0600 file, never a link), replacing an
// earlier record. False with one line in `error` when it can't.
bool WriteProxyRecord(const std::filesystem::path& path,
                      const platform::SystemProxySnapshot& snapshot, std::string* error);

// The snapshot on record; nothing when there is no record or it can't be read.
std::optional<platform::SystemProxySnapshot> ReadProxyRecord(const std::filesystem::path& path);

void RemoveProxyRecord(const std::filesystem::path& path);

}  // namespace corvane
