// devserver as a child of an end-to-end test, inside one of the lab's namespaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netns_lab.h"
#include "test_child.h"

namespace e2e {

// Starts `argv` (devserver and its arguments) inside `ns` and waits until it says where it
// listens; `address` gets that address ("http://127.0.0.1:PORT"). Throws std::runtime_error when
// devserver does not come up.
std::unique_ptr<TestChild> StartDevserver(const NetnsLab& lab, const std::string& ns,
                                          const std::vector<std::string>& argv,
                                          std::string* address);

}  // namespace e2e
