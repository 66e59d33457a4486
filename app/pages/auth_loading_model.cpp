#include "pages/auth_loading_model.h"

#include <QPointer>

#include "ui/ui_services.h"

namespace tesmir::app {

AuthLoadingModel::AuthLoadingModel(QObject* parent)
    : AuthLoadingModel(ui::UiServices::current().packageInfo, parent) {}

AuthLoadingModel::AuthLoadingModel(std::shared_ptr<ui::PackageInfo> packageInfo, QObject* parent)
    : QObject(parent), _packageInfo(std::move(packageInfo)) {
  loadVersion();
}

QCoro::Task<void> AuthLoadingModel::loadVersion() {
  QPointer<AuthLoadingModel> self(this);
  const std::shared_ptr<ui::PackageInfo> packageInfo = _packageInfo;
  try {
    auto loading = packageInfo->load();
    const ui::PackageVersion package = co_await loading;
    if (!self) co_return;
    _versionText = QStringLiteral("v%1 (%2)").arg(package.version, package.buildNumber);
    emit versionTextChanged();
  } catch (...) {
    // The line keeps its "..." placeholder.
  }
}

}  // namespace tesmir::app
