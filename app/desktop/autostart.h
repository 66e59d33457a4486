#pragma once

// Start with the system, for the current user only: an XDG autostart entry on Linux, a value
// under the current user's "Run" key on Windows. Off until the user turns it on; turning it off
// removes exactly what turning it on added.

#include <QString>
#include <memory>

namespace tesmir::desktop {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool isEnabled() const = 0;
  // False when the entry could not be written or removed.
  virtual bool setEnabled(bool enabled) = 0;
};

// This platform's autostart, starting `program` (an absolute path) without arguments.
std::unique_ptr<Autostart> makeSystemAutostart(const QString& program);

}  // namespace tesmir::desktop
