// The private folder on Linux: one descriptor of the folder, and every entry reached
// through it with openat/unlinkat/renameat, never by following a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../host_paths.h"
#include "../private_folder.h"
#include "write_all.h"

namespace corvane::platform {
namespace {

// strerror reads errno at the moment of the call, so callers build the message before any later
// call (close, unlinkat) can change errno.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Only names of entries directly in the folder.
bool IsEntryName(const std::string& name) {
  // Rejecting '/' keeps every access to one entry directly in the folder; "." and ".." would name
  // the folder itself or its parent.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// Every entry is reached relative to this descriptor, not by path, so a folder renamed or replaced
// after Open does not redirect later accesses.
struct PrivateFolder::Handle {
  int fd = -1;
};

PrivateFolder::PrivateFolder(std::filesystem::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

// Open builds an object only around a valid descriptor, so there is always one to close.
PrivateFolder::~PrivateFolder() { ::close(handle_->fd); }

std::unique_ptr<PrivateFolder> PrivateFolder::Open(const std::filesystem::path& dir,
                                                   std::string* error) {
  std::error_code ignored;
  // Parent folders get default permissions, and errors are ignored here; the mkdir below reports
  // any failure.
  std::filesystem::create_directories(dir.parent_path(), ignored);
  // An existing entry is accepted here; the checks after opening decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = SystemError("cannot create " + dir.string());
    return nullptr;
  }
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_DIRECTORY refuses anything but
  // a folder.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = SystemError("cannot open the folder " + dir.string());
    return nullptr;
  }
  struct stat info {};
  // The folder must belong to the effective user, with no write bit for group or others (0022).
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0022) != 0) {
    ::close(fd);
    if (error)
      *error = "the folder " + dir.string() + " belongs to someone else or others may write to it";
    return nullptr;
  }
  // Ours: keep others from even reading it.
  if ((info.st_mode & 0077) != 0) ::fchmod(fd, 0700);
  auto handle = std::make_unique<Handle>();
  handle->fd = fd;
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(dir, std::move(handle)));
}

bool PrivateFolder::Contains(const std::string& name) const {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a symbolic link count as present without looking at its target.
  return IsEntryName(name) && ::fstatat(handle_->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PrivateFolder::Read(const std::string& name, std::string* bytes, std::string* error) const {
  if (!IsEntryName(name)) {
    if (error) *error = "not a name in the folder: " + name;
    return false;
  }
  const int fd =
      ::openat(handle_->fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = SystemError("cannot open " + name);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0022) != 0) {
    ::close(fd);
    if (error) *error = name + " is not a private file of ours";
    return false;
  }
  // The output is cleared only after the checks pass; on a read error it may still hold part of
  // the file.
  bytes->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = SystemError("cannot read " + name);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool PrivateFolder::Create(const std::string& name, const std::string& bytes, std::string* error) {
  if (!IsEntryName(name)) {
    if (error) *error = "not a name in the folder: " + name;
    return false;
  }
  const int fd = ::openat(handle_->fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = SystemError("cannot create " + name);
    return false;
  }
  if (!WriteAll(fd, bytes)) {
    if (error) *error = SystemError("cannot write " + name);
    ::close(fd);
    ::unlinkat(handle_->fd, name.c_str(), 0);
    return false;
  }
  // close can report a write error that surfaced late; the file is then removed as well.
  if (::close(fd) != 0) {
    if (error) *error = SystemError("cannot write " + name);
    ::unlinkat(handle_->fd, name.c_str(), 0);
    return false;
  }
  return true;
}

bool PrivateFolder::Replace(const std::string& name, const std::string& bytes, std::string* error) {
  // "a.json" is written as "a.json.new" and renamed over the old file; within one folder the
  // rename replaces it in one step, so a reader sees the old or the new content. A leftover .new
  // is removed first, because Create refuses an existing entry.
  const std::string fresh = name + ".new";
  if (!Remove(fresh, error) || !Create(fresh, bytes, error)) return false;
  if (::renameat(handle_->fd, fresh.c_str(), handle_->fd, name.c_str()) != 0) {
    if (error) *error = SystemError("cannot replace " + name);
    ::unlinkat(handle_->fd, fresh.c_str(), 0);
    return false;
  }
  return true;
}

bool PrivateFolder::Remove(const std::string& name, std::string* error) {
  if (!IsEntryName(name)) {
    if (error) *error = "not a name in the folder: " + name;
    return false;
  }
  // A missing entry counts as removed; with flags 0, unlinkat does not remove a folder.
  if (::unlinkat(handle_->fd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (error) *error = SystemError("cannot delete " + name);
  return false;
}

std::filesystem::path TunnelRecordDirectory() {
  // Without root the records go to the user's own temporary folder.
  if (::geteuid() != 0) return UserTempDirectory() / "corvane_vpn";
  // /run is shared by every network namespace of the machine: one folder per namespace,
  // so that runs in different namespaces keep records of their own.
  struct stat netns {};
  const std::string name =
      ::stat("/proc/self/ns/net", &netns) == 0 ? "net-" + std::to_string(netns.st_ino) : "net";
  return std::filesystem::path("/run/corvane_vpn") / name;
}

}  // namespace corvane::platform
