// All UI service doubles at once, for page-model and rendering tests:
//
//   UiDoubles ui;                           // fresh doubles
//   CurrentUiServicesScope scope(ui.services());  // what UiServices::current() answers meanwhile
//   ui.dialogs->queueAnswer(true); ... ui.navigator->pushes ...
#pragma once

#include <memory>

#include "ui/testing/fake_clipboard.h"
#include "ui/testing/fixed_package_info.h"
#include "ui/testing/manual_clock.h"
#include "ui/testing/recording_bottom_sheets.h"
#include "ui/testing/recording_navigator.h"
#include "ui/testing/recording_snack_bars.h"
#include "ui/testing/recording_url_launcher.h"
#include "ui/testing/scripted_dialogs.h"
#include "ui/ui_services.h"

namespace tesmir::ui::testing {

// Each instance makes its own fresh doubles, so two UiDoubles never share one; the test keeps
// these pointers to read recordings and script answers while the services hold the same objects.
struct UiDoubles {
  std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
  std::shared_ptr<RecordingSnackBars> snackBars = std::make_shared<RecordingSnackBars>();
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<RecordingBottomSheets> bottomSheets = std::make_shared<RecordingBottomSheets>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<RecordingUrlLauncher> urlLauncher = std::make_shared<RecordingUrlLauncher>();
  std::shared_ptr<FixedPackageInfo> packageInfo = std::make_shared<FixedPackageInfo>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

  // Copies the pointers in the order UiServices declares its members, so the returned services and
  // this struct point at the same doubles.
  UiServices services() const {
    return {navigator, snackBars,   dialogs,     bottomSheets,
            clipboard, urlLauncher, packageInfo, clock};
  }
};

// Sets UiServices::current() for its lifetime and puts the previous services back after.
class CurrentUiServicesScope {
 public:
  // Copies the current services before replacing them, so nested scopes restore in reverse order,
  // as the scope test checks with an outer and an inner scope.
  explicit CurrentUiServicesScope(UiServices services) : _previous(UiServices::current()) {
    UiServices::setCurrent(std::move(services));
  }
  // Restores what was current at construction, even if something else set the services meanwhile.
  ~CurrentUiServicesScope() { UiServices::setCurrent(std::move(_previous)); }
  // Copying is barred so the previous services are put back once, not once per copy.
  CurrentUiServicesScope(const CurrentUiServicesScope&) = delete;
  CurrentUiServicesScope& operator=(const CurrentUiServicesScope&) = delete;

 private:
  UiServices _previous;
};

}  // namespace tesmir::ui::testing
