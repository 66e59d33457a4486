// The service's own folder for its change record and its log: "Tesmir VPN" under the
// machine's program-data folder, owned by SYSTEM and open to SYSTEM and the Administrators
// only. Program data is writable by every user by default, so the folder's owner and
// access list are set again at every start, never taken from whoever made it first.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace tesmir::service {

// Only SYSTEM and the Administrators, for the folder and everything made in it.
inline constexpr wchar_t kStateFolderSddl[] = L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The machine's program-data folder joined with "Tesmir VPN"; nothing when unknown.
std::optional<std::filesystem::path> StateFolder();

// Creates `folder` when missing and gives it kStateFolderSddl's owner and access list. A
// link or junction in its place is refused. False with one line in `error`.
bool PrepareStateFolder(const std::filesystem::path& folder, std::string* error);

// Diagnostic lines of the service, appended to one file; never a configuration text.
class ServiceLog {
 public:
  explicit ServiceLog(std::filesystem::path file) : file_(std::move(file)) {}
  void Write(const std::string& line);

 private:
  std::mutex mutex_;  // leaf
  std::filesystem::path file_;
};

}  // namespace tesmir::service
