// tesmir-vpn-helper as root in the lab's client namespace, on a socket of its own in the
// test's work folder (programs find it through TESMIR_VPN_HELPER_SOCKET), its record beside
// it; members of `group` may open a tunnel (polkit is left out of the tests).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "netns_lab.h"
#include "test_child.h"

namespace e2e {

class LabHelper {
 public:
  // Starts the helper and waits until its socket is there.
  LabHelper(const NetnsLab& lab, const std::filesystem::path& work, const std::string& group);
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return child_->pid(); }

 private:
  std::string socket_;
  std::unique_ptr<TestChild> child_;
};

}  // namespace e2e
