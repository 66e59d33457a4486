// Where things are on this machine, and private temporary files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

// The executable file name of a program: "xray" becomes "xray.exe" on Windows.
std::string ExecutableFileName(const std::string& base);

// The directory of the running host program; nothing when it can't be read.
std::optional<std::filesystem::path> HostExecutableDirectory();

// The user's roaming application-data folder (Windows CSIDL_APPDATA; elsewhere
// $XDG_CONFIG_HOME or ~/.config) and the programs folder (Windows Program Files; nothing
// elsewhere).
std::optional<std::filesystem::path> RoamingAppDataDirectory();
std::optional<std::filesystem::path> ProgramFilesDirectory();

// The user's temporary folder (Windows GetTempPathW; Linux $XDG_RUNTIME_DIR, else the
// system's temporary folder).
std::filesystem::path UserTempDirectory();

// True when this process has more rights than its user normally has (Linux: root, a set-id
// program or any effective capability; Windows: an elevated administrator). Such a process
// runs programs only from its own installed folders.
bool RunsWithRaisedRights();

// True for a regular file we may run (Linux: the execute bit is set).
bool IsExecutableFile(const std::filesystem::path& path);

// Creates `dir` and its parents when missing and makes it private to the user (0700 on
// Linux; on Windows the user's temporary folder is already private). False when it can't
// be created or is not a directory we own.
bool MakePrivateDirectory(const std::filesystem::path& dir);

// Writes `bytes` to a new file readable only by the user (0600); never follows a link and
// never reuses an existing file. False on any error; `error` gets one line.
bool WritePrivateFile(const std::filesystem::path& path, const std::string& bytes,
                      std::string* error);

// Sets an environment variable of the host process.
void SetHostEnvironment(const std::string& name, const std::string& value);

// The calling thread's last system error code (Windows GetLastError, elsewhere errno).
int LastSystemError();

// Writes one line of text to the system debugger (Windows OutputDebugStringA; no-op elsewhere).
void WriteDebuggerOutput(const std::string& text);

}  // namespace corvane::platform
