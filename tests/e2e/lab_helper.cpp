/*
 * Starts the helper inside the lab's client namespace and returns once its socket file exists, so
 * callers can connect right away.
 */
#include "lab_helper.h"

#include <chrono>
#include <map>
#include <thread>

#include "e2e_lab_paths.h"

namespace e2e {

LabHelper::LabHelper(const NetnsLab& lab, const std::filesystem::path& work,
                     const std::string& group)
    : socket_((work / "helper.sock").string()) {
  child_ = std::make_unique<TestChild>(
      lab.InNamespace(lab.client(), {HelperProgram().string(), "--socket", socket_, "--record",
                                     (work / "state" / "tunnel.record").string(), "--group", group,
                                     "--no-polkit"}),
      std::map<std::string, std::string>{}, /*quiet=*/true);
  // Polls every 5 ms with no time limit; a helper that never creates the socket blocks here.
  while (!std::filesystem::exists(socket_))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace e2e
