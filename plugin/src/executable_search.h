// Where the Xray core and its data files are looked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The folders a search looks at; each may be missing.
struct SearchPlaces {
  std::filesystem::path working_directory;
  std::optional<std::filesystem::path> host_directory;
  std::optional<std::filesystem::path> roaming_app_data;
  std::optional<std::filesystem::path> program_files;
  std::optional<std::filesystem::path> tools_bin;       // the project's tools/bin, where built
  std::vector<std::filesystem::path> path_directories;  // PATH, in order
  // A process with raised rights looks only in the program's own installed folders (and
  // the project's tools/bin, fixed when it was built): never in the working directory, its
  // parent, the user's folders or PATH, where others may put a file for it to run.
  bool raised_rights = false;

  // The places of this process.
  static SearchPlaces OfThisProcess();
};

// The folder under the host's directory where the application's files are bundled.
std::filesystem::path AssetBundleDirectory(const std::filesystem::path& host_directory);

// Candidate folders for the proxy-mode core, in the order they are tried.
std::vector<std::filesystem::path> XrayCandidateFolders(const SearchPlaces& places);

// Candidate folders for the tunnel mode's core and tun2socks, in the order they are tried.
std::vector<std::filesystem::path> TunCandidateFolders(const SearchPlaces& places);

// The first candidate folder holding a regular, runnable file `name` ("xray"; ".exe" is
// added on Windows); nothing when none has it.
std::optional<std::filesystem::path> FindExecutable(
    const std::vector<std::filesystem::path>& folders, const std::string& name);

// The proxy-mode core search; logs "Found Xray executable: " with the path.
std::optional<std::filesystem::path> FindXrayExecutable(const SearchPlaces& places);

// The first folder holding geoip.dat: the core's own folder, the working directory (not
// with raised rights), then the asset-bundle folder and its assets, xray, assets/xray and
// windows/xray subfolders.
std::optional<std::filesystem::path> FindXrayAssets(const std::filesystem::path& core,
                                                    const SearchPlaces& places);

}  // namespace corvane
