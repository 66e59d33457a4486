// A system bus of the test's own with the real polkitd on it: dbus-daemon with a configuration
// written here, and polkitd in a mount namespace of its own in which the folders it reads
// (actions, rules) and /etc/passwd are the test's. The machine's own files are neither read
// by it nor changed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_child.h"

namespace e2e {

class PrivatePolkit {
 public:
  // An account polkitd knows beside the machine's own: `subject.user` in a rule.
  struct User {
    std::string name;
    uid_t uid;
  };

  // Installs the action file `action` and one rules file with the text `rules`, and waits until
  // polkitd owns its name on the bus. `dir` must be readable by polkitd's own user. Throws
  // std::runtime_error when the bus or polkitd does not come up.
  PrivatePolkit(const std::filesystem::path& dir, const std::filesystem::path& action,
                const std::string& rules, const std::vector<User>& users);

  // For DBUS_SYSTEM_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<TestChild> bus_;
  std::unique_ptr<TestChild> polkitd_;
};

}  // namespace e2e
