// Paths, private files and the environment on Windows.
#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <sstream>

#include "../host_paths.h"
#include "../system_tool.h"
#include "wide_text.h"

namespace corvane::platform {
namespace {

// Any result but S_OK, S_FALSE included, gives nothing.
std::optional<std::filesystem::path> KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    return std::nullopt;
  }
  return std::filesystem::path(path);
}

// A path whose attributes cannot be read counts as no reparse point; MakePrivateDirectory has
// already checked it is a directory.
bool IsReparsePoint(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// True when `path` belongs to this user: its owner is the user, or the group an elevated
// administrator's new files get (the token's default owner).
bool OwnedByUs(const std::filesystem::path& path) {
  // `owner` points into `descriptor`, so it stays usable only until LocalFree at the end.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
      DWORD size = 0;
      // The first call has no buffer and only asks for the size; a size of 0 skips this kind.
      GetTokenInformation(token, which, nullptr, 0, &size);
      std::vector<BYTE> buffer(size);
      if (size == 0 || !GetTokenInformation(token, which, buffer.data(), size, &size)) continue;
      const PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                          : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
      ours = ours || EqualSid(sid, owner);
    }
    // A token that cannot be opened leaves `ours` false.
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return ours;
}

}  // namespace

std::string ExecutableFileName(const std::string& base) { return base + ".exe"; }

std::optional<std::filesystem::path> HostExecutableDirectory() {
  // GetModuleFileNameW returns the buffer's full size when it cuts the path. Say the path is 300
  // characters: the first call returns 260, the buffer doubles to 520, and the next call returns
  // 300, which fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::filesystem::path> RoamingAppDataDirectory() {
  return KnownFolder(CSIDL_APPDATA);
}

std::optional<std::filesystem::path> ProgramFilesDirectory() {
  return KnownFolder(CSIDL_PROGRAM_FILES);
}

std::filesystem::path UserTempDirectory() {
  wchar_t path[MAX_PATH + 1] = {};
  // On failure the length is 0 and the current folder "." is used.
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  return length ? std::filesystem::path(std::wstring(path, length)) : std::filesystem::path(L".");
}

bool RunsWithRaisedRights() {
  HANDLE token = nullptr;
  // A token that cannot be opened counts as not raised.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  // Only asks for a regular file; the error_code form keeps a bad path from throwing.
  return std::filesystem::is_regular_file(path, error);
}

bool MakePrivateDirectory(const std::filesystem::path& dir) {
  // The user's temporary folder is private to the user; the new folder inherits that.
  // A junction or link in its place is refused, and so is a folder someone else made
  // (the temporary folder may be a shared one, as C:\Windows\Temp is).
  std::error_code error;
  // Its error is ignored: a folder that already exists is fine, and the checks below decide.
  std::filesystem::create_directories(dir, error);
  return std::filesystem::is_directory(dir, error) && !IsReparsePoint(dir) && OwnedByUs(dir);
}

bool WritePrivateFile(const std::filesystem::path& path, const std::string& bytes,
                      std::string* error) {
  // CREATE_NEW fails when anything already exists at `path`, so no existing file is written over.
  // Share mode 0 keeps others from opening the file while it is being written.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) *error = "CreateFileW failed with error " + std::to_string(GetLastError());
    return false;
  }
  DWORD written = 0;
  // Empty bytes skip WriteFile, and a short write counts as a failure.
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  if (!ok && error) *error = "WriteFile failed with error " + std::to_string(GetLastError());
  CloseHandle(file);
  // A file that failed to be written is removed, so no partial file stays.
  if (!ok) DeleteFileW(path.c_str());
  return ok;
}

void SetHostEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

void WriteDebuggerOutput(const std::string& text) { OutputDebugStringA(text.c_str()); }

std::filesystem::path FindProgram(const std::string& name) {
  // A name with a slash or backslash is taken as a path and only checked, never searched for.
  if (name.find_first_of("/\\") != std::string::npos) {
    return IsExecutableFile(name) ? std::filesystem::path(name) : std::filesystem::path();
  }
  // For example, "netsh" becomes "netsh.exe", while "route.exe" stays as it is.
  const std::string file =
      name.size() > 4 && name.substr(name.size() - 4) == ".exe" ? name : name + ".exe";
  // Windows' own folder first, so "netsh" or "route" can't be shadowed by a file in PATH.
  std::vector<std::filesystem::path> folders;
  wchar_t system[MAX_PATH] = {};
  if (GetSystemDirectoryW(system, MAX_PATH)) folders.emplace_back(system);
  if (const wchar_t* path = _wgetenv(L"PATH")) {
    std::wstringstream parts(path);
    std::wstring folder;
    // PATH is split at ';' and empty entries are skipped.
    while (std::getline(parts, folder, L';')) {
      if (!folder.empty()) folders.emplace_back(folder);
    }
  }
  // The first match wins, in the order of the system folder and then PATH; an empty path means
  // none was found.
  for (const auto& folder : folders) {
    const auto candidate = folder / file;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace corvane::platform
