// The private folder on Windows: a folder of ours in the user's temporary folder (which is
// the user's own), refused when it is a junction or link or someone else made it; files are
// created new, never through a link.
#include <fstream>
#include <sstream>

#include "../host_paths.h"
#include "../private_folder.h"

namespace corvane::platform {
namespace {

// A name must be one entry directly in the folder: not empty, not "." or "..", and free of slash,
// backslash and colon, so it can neither leave the folder nor name a drive.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// symlink_status does not follow the link; a status error yields false, so a missing entry does
// not count as a link.
bool IsLink(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

}  // namespace

// Handle holds nothing here, so the folder is known by its path alone.
struct PrivateFolder::Handle {};

PrivateFolder::PrivateFolder(std::filesystem::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

PrivateFolder::~PrivateFolder() = default;

std::unique_ptr<PrivateFolder> PrivateFolder::Open(const std::filesystem::path& dir,
                                                   std::string* error) {
  // MakePrivateDirectory either creates the folder or accepts an existing one that passes its
  // checks; any refusal becomes a single error that names the folder.
  if (!MakePrivateDirectory(dir)) {
    if (error) *error = "the folder " + dir.string() + " is not a private folder of ours";
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(dir, std::make_unique<Handle>()));
}

bool PrivateFolder::Contains(const std::string& name) const {
  std::error_code error;
  // An invalid name gives false instead of an error, and a status error also counts as absent.
  return IsEntryName(name) && std::filesystem::exists(path_ / name, error);
}

bool PrivateFolder::Read(const std::string& name, std::string* bytes, std::string* error) const {
  std::error_code status_error;
  // Links and anything other than a regular file are refused before opening, so a read never goes
  // through a link.
  if (!IsEntryName(name) || IsLink(path_ / name) ||
      !std::filesystem::is_regular_file(path_ / name, status_error)) {
    if (error) *error = name + " is not a private file of ours";
    return false;
  }
  std::ifstream in(path_ / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The input stream's state after its buffer is copied tells whether reading failed.
  if (!in) {
    if (error) *error = "cannot read " + name;
    return false;
  }
  *bytes = text.str();
  return true;
}

bool PrivateFolder::Create(const std::string& name, const std::string& bytes, std::string* error) {
  if (!IsEntryName(name)) {
    if (error) *error = "not a name in the folder: " + name;
    return false;
  }
  return WritePrivateFile(path_ / name, bytes, error);
}

bool PrivateFolder::Replace(const std::string& name, const std::string& bytes, std::string* error) {
  // The bytes go to name.new, which is then renamed over name, so name holds either the old bytes
  // or the new ones. A leftover name.new is removed first, because Create refuses an existing
  // file, and a failed rename removes it again.
  const std::string fresh = name + ".new";
  if (!Remove(fresh, error) || !Create(fresh, bytes, error)) return false;
  std::error_code renamed;
  std::filesystem::rename(path_ / fresh, path_ / name, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(path_ / fresh, ignored);
    if (error) *error = "cannot replace " + name + ": " + renamed.message();
    return false;
  }
  return true;
}

bool PrivateFolder::Remove(const std::string& name, std::string* error) {
  if (!IsEntryName(name)) {
    if (error) *error = "not a name in the folder: " + name;
    return false;
  }
  std::error_code removed;
  std::filesystem::remove(path_ / name, removed);
  // remove sets no error when the entry is already gone, so removing a missing name succeeds.
  if (!removed) return true;
  if (error) *error = "cannot delete " + name + ": " + removed.message();
  return false;
}

std::filesystem::path TunnelRecordDirectory() { return UserTempDirectory() / "corvane_vpn"; }

}  // namespace corvane::platform
