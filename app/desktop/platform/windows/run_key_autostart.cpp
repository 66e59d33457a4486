// Start with the system on Windows: the current user's "Run" key (run_key.h).
#include <QDir>

#include "desktop/autostart.h"
#include "run_key.h"

namespace tesmir::desktop {
namespace {

class RunKeyAutostart : public Autostart {
 public:
  // Qt gives the program's path with forward slashes; the Run key holds a Windows path.
  explicit RunKeyAutostart(const QString& program)
      : _entry(QDir::toNativeSeparators(program).toStdWString()) {}

  bool isEnabled() const override { return _entry.isEnabled(); }
  bool setEnabled(bool enabled) override { return _entry.setEnabled(enabled); }

 private:
  RunKeyEntry _entry;
};

}  // namespace

std::unique_ptr<Autostart> makeSystemAutostart(const QString& program) {
  return std::make_unique<RunKeyAutostart>(program);
}

}  // namespace tesmir::desktop
