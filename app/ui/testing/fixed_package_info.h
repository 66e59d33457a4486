// PackageInfo double: a fixed version that arrives at once, or only when the test releases it,
// or a failure.
#pragma once

#include <memory>
#include <stdexcept>

#include "ui/one_shot.h"
#include "ui/package_info.h"

namespace tesmir::ui::testing {

class FixedPackageInfo : public PackageInfo {
 public:
  enum class Mode { Immediate, HeldUntilReleased, Fails };

  explicit FixedPackageInfo(PackageVersion version = {QStringLiteral("1.1.3"), QStringLiteral("5")},
                            Mode mode = Mode::Immediate)
      : version(std::move(version)), mode(mode) {}

  QCoro::Task<PackageVersion> load() override {
    ++loads;
    if (mode == Mode::Fails) throw std::runtime_error("package information unavailable");
    if (mode == Mode::HeldUntilReleased) {
      auto held = std::make_shared<OneShot<bool>>();
      _held.push_back(held);
      auto arrival = OneShot<bool>::wait(held);
      co_await arrival;
    }
    // A copy: a member named in co_return is moved out here (GCC 12), and the next load
    // would answer an empty version.
    co_return PackageVersion(version);
  }

  // Lets every held load() complete.
  void release() {
    auto held = std::move(_held);
    for (auto& slot : held) slot->complete(true);
  }

  PackageVersion version;
  Mode mode;
  int loads = 0;

 private:
  std::vector<std::shared_ptr<OneShot<bool>>> _held;
};

}  // namespace tesmir::ui::testing
