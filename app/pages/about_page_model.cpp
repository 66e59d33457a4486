/*
 * Gives the About page its version text and back action. Construction starts an asynchronous read
 * of the package version. Its result, or a fallback label on any failure, is stored and announced
 * through versionLabelChanged. Until then, versionPillText shows a waiting text.
 */
#include "pages/about_page_model.h"

#include <QPointer>

#include "ui/ui_services.h"

namespace tesmir::app {

AboutPageModel::AboutPageModel(QObject* parent)
    : AboutPageModel(ui::UiServices::current().packageInfo, ui::UiServices::current().navigator,
                     parent) {}

AboutPageModel::AboutPageModel(std::shared_ptr<ui::PackageInfo> packageInfo,
                               std::shared_ptr<ui::Navigator> navigator, QObject* parent)
    : QObject(parent), _packageInfo(std::move(packageInfo)), _navigator(std::move(navigator)) {
  // The read starts during construction, so when the package information answers at once the label
  // is already set by the time the constructor returns, as the Immediate case of the tests
  // expects.
  loadAppVersion();
}

QString AboutPageModel::versionPillText() const {
  return _versionLabel.isEmpty() ? QStringLiteral("در حال دریافت نسخه...") : _versionLabel;
}

void AboutPageModel::goBack() {
  if (_navigator->canPop()) _navigator->pop();
}

QCoro::Task<void> AboutPageModel::loadAppVersion() {
  // The read may finish after the page is destroyed, so the result is written only if this pointer
  // still refers to a live page.
  QPointer<AboutPageModel> self(this);
  // The service is copied to a local, so the suspended read never reaches it through this.
  const std::shared_ptr<ui::PackageInfo> packageInfo = _packageInfo;
  QString label;
  try {
    auto loading = packageInfo->load();
    const ui::PackageVersion package = co_await loading;
    label = QStringLiteral("نسخه ") + package.version + QLatin1Char(' ');
  } catch (...) {
    label = QStringLiteral("نسخه نامشخص");
  }
  if (!self) co_return;
  _versionLabel = label;
  emit versionLabelChanged();
}

}  // namespace tesmir::app
