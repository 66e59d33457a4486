// A folder that only this process's user can change, for records that are read back with
// this user's rights (the tunnel's change record). The folder is opened once and used
// through its handle: a link, or a folder swapped in by someone else later, never
// redirects what is read, written or deleted in it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace corvane::platform {

class PrivateFolder {
 public:
  // Creates `dir` when missing (private to the user) and opens it without following a
  // link. Refused, with one line in `error`, when it is not a folder, not ours, or others
  // may write to it.
  static std::unique_ptr<PrivateFolder> Open(const std::filesystem::path& dir, std::string* error);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // True when an entry of that name is in the folder.
  bool Contains(const std::string& name) const;
  // Reads the file `name`: only a regular file of ours that no one else may write, never
  // through a link. False with `error` otherwise.
  bool Read(const std::string& name, std::string* bytes, std::string* error) const;
  // Writes a new file (private to the user); never reuses or follows an existing entry.
  bool Create(const std::string& name, const std::string& bytes, std::string* error);
  // Replaces `name` with `bytes` in one step (written beside it, then renamed over it).
  bool Replace(const std::string& name, const std::string& bytes, std::string* error);
  // Removes the entry `name` of this folder (never anything a link points to); true when
  // it is gone, missing included.
  bool Remove(const std::string& name, std::string* error);

 private:
  struct Handle;
  PrivateFolder(std::filesystem::path path, std::unique_ptr<Handle> handle);

  std::filesystem::path path_;
  std::unique_ptr<Handle> handle_;
};

// Where the tunnel keeps the record of a run's system changes. A run with root's rights
// keeps it under the system's runtime folder (/run, which only root can write), one folder
// per network namespace; any other run under the user's own runtime or temporary folder.
std::filesystem::path TunnelRecordDirectory();

}  // namespace corvane::platform
