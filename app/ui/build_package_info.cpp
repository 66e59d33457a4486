/*
 * Answers the version look-up at once with the compiled-in version name and build number.
 */
#include "ui/build_package_info.h"

#include "tesmir/version.h"

namespace tesmir::ui {

QCoro::Task<PackageVersion> BuildPackageInfo::load() {
  co_return PackageVersion{QString::fromLatin1(kVersionName), QString::number(kBuildNumber)};
}

}  // namespace tesmir::ui
