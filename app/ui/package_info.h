// The running program's version, as the build defines it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace tesmir::ui {

struct PackageVersion {
  QString version;      // "1.1.3"
  QString buildNumber;  // "5"
};

class PackageInfo {
 public:
  virtual ~PackageInfo() = default;
  // Asynchronous like the platform's own look-up; may fail (tests use that).
  virtual QCoro::Task<PackageVersion> load() = 0;
};

}  // namespace tesmir::ui
