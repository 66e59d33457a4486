// The UI services a page model calls, gathered so that the running program sets them once and
// tests swap in doubles (app/ui/testing/).
#pragma once

#include <memory>

#include "ui/bottom_sheets.h"
#include "ui/clipboard.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/package_info.h"
#include "ui/snack_bars.h"
#include "ui/url_launcher.h"

namespace tesmir::ui {

struct UiServices {
  std::shared_ptr<Navigator> navigator;
  std::shared_ptr<SnackBars> snackBars;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<BottomSheets> bottomSheets;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<UrlLauncher> urlLauncher;
  std::shared_ptr<PackageInfo> packageInfo;
  std::shared_ptr<Clock> clock;

  // What the program set at start (empty pointers before that). A page model's default
  // constructor, the one QML uses, copies it.
  static const UiServices& current();
  static void setCurrent(UiServices services);
};

}  // namespace tesmir::ui
