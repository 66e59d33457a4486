/*
 * Finds the service's folder under the machine's program-data folder, creates it with the owner
 * and access list from kStateFolderSddl, then sets both again on the folder, since creation
 * applies them only to a new folder. ServiceLog appends UTC-stamped lines to one file, starting it
 * afresh once it passes 1 MiB.
 */
#include "state_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

#include <cstdio>
#include <ctime>

#include "pipe_security.h"

namespace tesmir::service {
namespace {

// Larger logs start afresh at the service's start.
constexpr std::uintmax_t kMaxLogSize = 1024 * 1024;

}  // namespace

std::optional<std::filesystem::path> StateFolder() {
  wchar_t path[MAX_PATH] = {};
  // Any result other than S_OK gives no folder at all, so callers never build on a partial path.
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    return std::nullopt;
  }
  return std::filesystem::path(path) / L"Tesmir VPN";
}

bool PrepareStateFolder(const std::filesystem::path& folder, std::string* error) {
  const auto descriptor = DescriptorFromSddl(kStateFolderSddl, error);
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // An existing folder is accepted here; its descriptor is replaced below.
  if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    if (error) *error = "cannot create the state folder: error " + std::to_string(GetLastError());
    return false;
  }
  const DWORD attributes_now = GetFileAttributesW(folder.c_str());
  if (attributes_now == INVALID_FILE_ATTRIBUTES || !(attributes_now & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes_now & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (error) *error = "the state folder is not a plain folder";
    return false;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
  GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
  std::wstring name = folder.wstring();
  const DWORD status = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      owner, nullptr, dacl, nullptr);
  if (status != ERROR_SUCCESS) {
    if (error) *error = "cannot secure the state folder: error " + std::to_string(status);
    return false;
  }
  return true;
}

void ServiceLog::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  std::error_code ignored;
  // A missing file reports the error size, which exceeds the limit, so remove runs and does
  // nothing; a file of 1048577 bytes is removed before this line is written.
  if (std::filesystem::file_size(file_, ignored) > kMaxLogSize) {
    std::filesystem::remove(file_, ignored);
  }
  FILE* out = _wfopen(file_.c_str(), L"ab");
  // The line reaches the debugger even when the file cannot be opened.
  OutputDebugStringA((line + "\n").c_str());
  if (!out) return;
  const std::time_t now = std::time(nullptr);
  char stamp[32] = {};
  std::tm utc{};
  gmtime_s(&utc, &now);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  std::fprintf(out, "%s %s\n", stamp, line.c_str());
  std::fclose(out);
}

}  // namespace tesmir::service
