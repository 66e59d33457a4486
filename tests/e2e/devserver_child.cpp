/*
 * Runs devserver inside a lab namespace and waits up to 20 seconds for a line that begins
 * "devserver listening on ". The rest of that line goes to *address and the running child is
 * returned; when no such line comes, std::runtime_error is thrown.
 */
#include "devserver_child.h"

#include <map>
#include <stdexcept>

namespace e2e {

std::unique_ptr<TestChild> StartDevserver(const NetnsLab& lab, const std::string& ns,
                                          const std::vector<std::string>& argv,
                                          std::string* address) {
  auto devserver =
      std::make_unique<TestChild>(lab.InNamespace(ns, argv), std::map<std::string, std::string>{},
                                  /*quiet=*/true);
  std::size_t from = 0;
  const std::string prefix = "devserver listening on ";
  const auto line =
      devserver->WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                             std::chrono::seconds(20), from);
  if (!line) throw std::runtime_error("devserver did not start");
  *address = line->substr(prefix.size());
  return devserver;
}

}  // namespace e2e
