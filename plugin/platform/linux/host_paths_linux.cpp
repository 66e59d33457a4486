// Paths, private files and the environment on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../host_paths.h"
#include "../system_tool.h"
#include "write_all.h"

namespace corvane::platform {

// On Linux a program file has no extension, so the base name comes back unchanged.
std::string ExecutableFileName(const std::string& base) { return base; }

std::optional<std::filesystem::path> HostExecutableDirectory() {
  std::error_code error;
  // The target of /proc/self/exe is the running binary's path; a read error or an empty target
  // gives nothing.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return std::nullopt;
  return self.parent_path();
}

std::optional<std::filesystem::path> RoamingAppDataDirectory() {
  // An empty XDG_CONFIG_HOME counts as unset and falls through to HOME/.config; with neither set,
  // nothing is returned.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ProgramFilesDirectory() { return std::nullopt; }

std::filesystem::path UserTempDirectory() {
  // The runtime folder is the user's own; /tmp is shared, so MakePrivateDirectory checks
  // who owns what we use there.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  // When the system temporary folder can't be found, /tmp is used.
  return error ? std::filesystem::path("/tmp") : temp;
}

bool RunsWithRaisedRights() {
  // Root, or a real user or group that differs from the effective one (a set-id program), counts
  // as raised before any capabilities are read.
  if (::geteuid() == 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid()) return true;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // CapEff is a hexadecimal mask of the effective capabilities.
    if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16) != 0;
  }
  // A status file without a CapEff line, or one that can't be read, counts as not raised.
  return false;
}

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool MakePrivateDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  // Creation errors are ignored here; lstat below decides, and because it doesn't follow links, a
  // symlink at `dir` is refused.
  std::filesystem::create_directories(dir, error);
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // A directory that is someone else's, for example one made in a shared /tmp, is refused before
  // chmod could touch it.
  if (info.st_uid != ::geteuid()) return false;
  return ::chmod(dir.c_str(), 0700) == 0;
}

bool WritePrivateFile(const std::filesystem::path& path, const std::string& bytes,
                      std::string* error) {
  // O_EXCL with O_CREAT fails on any existing path, so an earlier file or a link there makes the
  // write fail.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  if (!WriteAll(fd, bytes)) {
    // errno is read before close and unlink can change it, and the partly written file is removed.
    if (error) *error = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  return ::close(fd) == 0;
}

void SetHostEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

int LastSystemError() { return errno; }

void WriteDebuggerOutput(const std::string& /*text*/) {}

std::filesystem::path FindProgram(const std::string& name) {
  // A name with a slash is taken as a path and is checked as it stands, giving an empty path when
  // it can't be run.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  // The system's own folders first: "ip" and "resolvectl" run with root's rights, so a
  // same-named file earlier in PATH must not be taken for them.
  std::string search = "/usr/sbin:/sbin:/usr/bin:/bin";
  if (const char* path = std::getenv("PATH"); path && *path) search += ":" + std::string(path);
  std::stringstream folders(search);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry (from "::" or a trailing colon) is skipped rather than read as the
    // current directory.
    if (folder.empty()) continue;
    const auto candidate = std::filesystem::path(folder) / name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace corvane::platform
