#include "shell/shell.h"

#include "ui/build_package_info.h"
#include "ui/desktop_url_launcher.h"
#include "ui/system_clipboard.h"
#include "ui/system_clock.h"

namespace tesmir::app {

Shell::Shell()
    : _navigator(std::make_shared<StackNavigator>()),
      _snackBars(std::make_shared<SnackBarPresenter>()),
      _dialogs(std::make_shared<DialogPresenter>()),
      _sheets(std::make_shared<SheetPresenter>()) {}

Shell& Shell::instance() {
  // Never destroyed: QML and the services may hold it until the process ends.
  static Shell* shell = new Shell;
  return *shell;
}

Shell* Shell::create(QQmlEngine*, QJSEngine*) {
  Shell* shell = &instance();
  QJSEngine::setObjectOwnership(shell, QJSEngine::CppOwnership);
  return shell;
}

ui::UiServices Shell::services() const {
  return {_navigator,
          _snackBars,
          _dialogs,
          _sheets,
          std::make_shared<ui::SystemClipboard>(),
          std::make_shared<ui::DesktopUrlLauncher>(),
          std::make_shared<ui::BuildPackageInfo>(),
          std::make_shared<ui::SystemClock>()};
}

}  // namespace tesmir::app
