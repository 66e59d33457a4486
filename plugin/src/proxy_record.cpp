/*
 * Keeps a system proxy snapshot on disk as JSON: a format tag plus an array of name and value
 * string pairs. Writing goes through a private folder and a temporary file renamed over the
 * record; reading accepts only that exact shape, and removal ignores a missing file.
 */
#include "proxy_record.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host_paths.h"

namespace corvane {
namespace {

constexpr const char* kFormat = "corvane-proxy-record 1";

}  // namespace

bool WriteProxyRecord(const std::filesystem::path& path,
                      const platform::SystemProxySnapshot& snapshot, std::string* error) {
  if (!platform::MakePrivateDirectory(path.parent_path())) {
    if (error) *error = "cannot create the private folder for the proxy record";
    return false;
  }
  nlohmann::json values = nlohmann::json::array();
  // Each pair becomes a two-element array, so name "a" and value "b" give ["a","b"]; unlike an
  // object, this keeps their order and any repeated names.
  for (const auto& [name, value] : snapshot.values) values.push_back({name, value});
  const nlohmann::json record = {{"format", kFormat}, {"values", values}};
  // Written beside the record and renamed over it, so the record is never half-written.
  std::filesystem::path fresh = path;
  fresh += ".new";
  std::error_code ignored;
  std::filesystem::remove(fresh, ignored);
  std::string why;
  if (!platform::WritePrivateFile(fresh, record.dump(), &why)) {
    if (error) *error = "cannot write the proxy record: " + why;
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(fresh, path, renamed);
  if (renamed) {
    // When the rename fails, the earlier record stays as it was and only the temporary copy goes.
    std::filesystem::remove(fresh, ignored);
    if (error) *error = "cannot write the proxy record: " + renamed.message();
    return false;
  }
  return true;
}

std::optional<platform::SystemProxySnapshot> ReadProxyRecord(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // Without exceptions, malformed text parses to a discarded value, which fails the is_object
  // check below.
  const auto record = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!record.is_object() || record.value("format", "") != kFormat || !record.contains("values") ||
      !record["values"].is_array()) {
    return std::nullopt;
  }
  platform::SystemProxySnapshot snapshot;
  for (const auto& entry : record["values"]) {
    // One bad entry rejects the whole record, so no partial snapshot is returned.
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
      return std::nullopt;
    }
    snapshot.values.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
  }
  return snapshot;
}

void RemoveProxyRecord(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace corvane
