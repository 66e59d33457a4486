// The version and build number the build defines (CMakeLists.txt: 1.1.3 and 5).
#pragma once

#include "ui/package_info.h"

namespace tesmir::ui {

class BuildPackageInfo : public PackageInfo {
 public:
  QCoro::Task<PackageVersion> load() override;
};

}  // namespace tesmir::ui
