#include "executable_search.h"

#include <cstdlib>
#include <sstream>

#include "eventlog/event_log.h"
#include "host_paths.h"
#include "quoted_path.h"

namespace corvane {

using tesmir::eventlog::logEvent;

SearchPlaces SearchPlaces::OfThisProcess() {
  SearchPlaces places;
  std::error_code error;
  places.working_directory = std::filesystem::current_path(error);
  places.host_directory = platform::HostExecutableDirectory();
  places.roaming_app_data = platform::RoamingAppDataDirectory();
  places.program_files = platform::ProgramFilesDirectory();
  places.raised_rights = platform::RunsWithRaisedRights();
#ifdef CORVANE_TOOLS_BIN_DIR
  places.tools_bin = std::filesystem::path(CORVANE_TOOLS_BIN_DIR);
#endif
#ifdef _WIN32
  const char separator = ';';
#else
  const char separator = ':';
#endif
  if (const char* path = std::getenv("PATH"); path) {
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, separator)) {
      if (!folder.empty()) places.path_directories.emplace_back(folder);
    }
  }
  return places;
}

std::filesystem::path AssetBundleDirectory(const std::filesystem::path& host_directory) {
  return host_directory / "data" / "app_assets";
}

namespace {

// The folders the program was installed into, in the proxy mode's order.
std::vector<std::filesystem::path> InstalledFolders(const SearchPlaces& places) {
  std::vector<std::filesystem::path> folders;
  if (places.host_directory) {
    const auto& host = *places.host_directory;
    const auto bundle = AssetBundleDirectory(host);
    folders = {host,
               host / "xray",
               bundle,
               bundle / "xray",
               bundle / "assets",
               bundle / "assets" / "xray",
               bundle / "windows" / "xray",
               bundle / "windows" / "runner" / "xray",
               host / "windows" / "xray"};
  }
  if (places.tools_bin) folders.push_back(*places.tools_bin);
  return folders;
}

}  // namespace

std::vector<std::filesystem::path> XrayCandidateFolders(const SearchPlaces& places) {
  if (places.raised_rights) return InstalledFolders(places);
  const auto& wd = places.working_directory;
  std::vector<std::filesystem::path> folders = {wd,
                                                wd / "xray",
                                                wd / "windows" / "xray",
                                                wd / "example" / "windows" / "xray",
                                                wd.parent_path(),
                                                wd.parent_path() / "xray",
                                                wd.parent_path() / "windows" / "xray"};
  if (places.roaming_app_data) folders.push_back(*places.roaming_app_data / "corvane");
  if (places.program_files) folders.push_back(*places.program_files / "Xray");
  for (auto& folder : InstalledFolders(places)) folders.push_back(std::move(folder));
  folders.insert(folders.end(), places.path_directories.begin(), places.path_directories.end());
  return folders;
}

std::vector<std::filesystem::path> TunCandidateFolders(const SearchPlaces& places) {
  std::vector<std::filesystem::path> folders;
  const auto& wd = places.working_directory;
  if (!places.raised_rights) folders = {wd, wd / "xray", wd / "windows" / "xray"};
  if (places.host_directory) {
    const auto& host = *places.host_directory;
    const auto bundle = AssetBundleDirectory(host);
    folders.insert(folders.end(),
                   {host, host / "xray", bundle, bundle / "xray", bundle / "windows" / "xray"});
  }
  if (places.tools_bin) folders.push_back(*places.tools_bin);
  if (!places.raised_rights) {
    folders.insert(folders.end(), places.path_directories.begin(), places.path_directories.end());
  }
  return folders;
}

std::optional<std::filesystem::path> FindExecutable(
    const std::vector<std::filesystem::path>& folders, const std::string& name) {
  const std::string file = platform::ExecutableFileName(name);
  for (const auto& folder : folders) {
    const auto candidate = folder / file;
    if (platform::IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> FindXrayExecutable(const SearchPlaces& places) {
  auto found = FindExecutable(XrayCandidateFolders(places), "xray");
  if (found) logEvent("ExecutableSearch", "Found Xray executable: " + QuotedPath(*found));
  return found;
}

std::optional<std::filesystem::path> FindXrayAssets(const std::filesystem::path& core,
                                                    const SearchPlaces& places) {
  std::vector<std::filesystem::path> folders = {core.parent_path()};
  if (!places.raised_rights) folders.push_back(places.working_directory);
  if (places.host_directory) {
    const auto bundle = AssetBundleDirectory(*places.host_directory);
    for (const auto& folder : {bundle, bundle / "assets", bundle / "xray",
                               bundle / "assets" / "xray", bundle / "windows" / "xray"}) {
      folders.push_back(folder);
    }
  }
  for (const auto& folder : folders) {
    std::error_code error;
    if (std::filesystem::exists(folder / "geoip.dat", error)) return folder;
  }
  return std::nullopt;
}

}  // namespace corvane
