#include "pages/diagnostics_model.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QSysInfo>

#include "backend/appwrite_config.h"
#include "corvane/corvane.h"
#include "desktop/connection_history.h"
#include "desktop/diagnostic_log.h"
#include "desktop/network_view.h"
#include "services/preferences_store.h"
#include "ui/message_bars.h"

// Every call is made before its co_await and awaited as a named task (GCC 12 mishandles
// temporaries that live across a co_await); after each wait `self` tells whether the page is
// still shown.

namespace tesmir::pages {
namespace {

QString verdictName(desktop::ProtectionLine::Verdict verdict) {
  switch (verdict) {
    case desktop::ProtectionLine::Verdict::passed:
      return QStringLiteral("passed");
    case desktop::ProtectionLine::Verdict::failed:
      return QStringLiteral("failed");
    case desktop::ProtectionLine::Verdict::info:
      break;
  }
  return QStringLiteral("info");
}

QString pickFolderWithDialog(const QString& startFolder) {
  return QFileDialog::getExistingDirectory(
      nullptr, QStringLiteral("پوشهٔ ذخیرهٔ گزارش عیب‌یابی"), startFolder);
}

}  // namespace

DiagnosticsModel::DiagnosticsModel(QObject* parent)
    : DiagnosticsModel(
          ui::UiServices::current(),
          [] {
            return desktop::gatherProtectionFacts(AppwriteConfig::shared().client(),
                                                  VpnService::instance());
          },
          [package = ui::UiServices::current().packageInfo] {
            return gatherSupportBundle(*package, sharedPreferences());
          },
          pickFolderWithDialog, parent) {}

DiagnosticsModel::DiagnosticsModel(ui::UiServices ui, FactsSource facts, BundleSource bundle,
                                   FolderPicker picker, QObject* parent)
    : QObject(parent),
      _ui(std::move(ui)),
      _facts(std::move(facts)),
      _bundle(std::move(bundle)),
      _picker(std::move(picker)) {}

DiagnosticsModel::~DiagnosticsModel() = default;

void DiagnosticsModel::checkProtection() {
  QCoro::Task<> task = _check();
  Q_UNUSED(task);
}

QCoro::Task<> DiagnosticsModel::_check() {
  if (_checking) co_return;
  _checking = true;
  emit checkingChanged();
  QPointer<DiagnosticsModel> self(this);
  FactsSource source = _facts;
  QCoro::Task<desktop::ProtectionFacts> gathering = source();
  const desktop::ProtectionFacts facts = co_await std::move(gathering);
  if (!self) co_return;
  showProtection(facts);
  _checking = false;
  emit checkingChanged();
}

void DiagnosticsModel::showProtection(const desktop::ProtectionFacts& facts) {
  _protectionLines.clear();
  for (const desktop::ProtectionLine& line : desktop::judgeProtection(facts)) {
    _protectionLines.append(QVariantMap{{QStringLiteral("text"), line.text},
                                        {QStringLiteral("verdict"), verdictName(line.verdict)}});
  }
  emit protectionLinesChanged();
}

void DiagnosticsModel::saveBundle() {
  QCoro::Task<> task = _save();
  Q_UNUSED(task);
}

QCoro::Task<> DiagnosticsModel::_save() {
  if (_saving) co_return;
  const QString folder = _picker(desktop::defaultSupportBundleFolder());
  if (folder.isEmpty()) co_return;  // the user cancelled
  _saving = true;
  emit savingChanged();
  QPointer<DiagnosticsModel> self(this);
  BundleSource source = _bundle;
  QCoro::Task<desktop::SupportBundleInputs> gathering = source();
  const desktop::SupportBundleInputs inputs = co_await std::move(gathering);
  if (!self) co_return;
  const QString path =
      QDir(folder).filePath(desktop::supportBundleFileName(QDateTime::currentDateTime()));
  QString reason;
  if (desktop::writeSupportBundle(path, inputs, &reason)) {
    _show(QStringLiteral("گزارش عیب‌یابی در %1 ذخیره شد.")
              .arg(QDir::toNativeSeparators(path)),
          true);
  } else {
    _show(QStringLiteral("گزارش عیب‌یابی ذخیره نشد: ") + reason, false);
  }
  _saving = false;
  emit savingChanged();
}

void DiagnosticsModel::_show(const QString& message, bool success) {
  _ui.snackBars->show(success ? ui::successBar(message) : ui::errorBar(message));
}

QCoro::Task<desktop::SupportBundleInputs> gatherSupportBundle(
    ui::PackageInfo& package, QSettings& store, std::shared_ptr<corvane::VlessPlatform> core) {
  desktop::SupportBundleInputs inputs;
  inputs.logsFolder = desktop::diagnosticLogFolder();
  try {
    QCoro::Task<ui::PackageVersion> loading = package.load();
    const ui::PackageVersion version = co_await std::move(loading);
    inputs.versions.append(
        QStringLiteral("Tesmir VPN %1+%2").arg(version.version, version.buildNumber));
  } catch (const std::exception& error) {
    inputs.versions.append(QStringLiteral("Tesmir VPN (version unknown: %1)").arg(error.what()));
  }
  try {
    corvane::Corvane facade(nullptr, std::move(core));
    QCoro::Task<std::string> asking = facade.getCoreVersion();
    const std::string answer = co_await std::move(asking);
    const QString version = QString::fromStdString(answer);
    // While the core runs it answers its whole version line, which names it already.
    inputs.versions.append(
        version.startsWith(QLatin1String("Xray")) ? version : QStringLiteral("Xray ") + version);
  } catch (const std::exception& error) {
    inputs.versions.append(QStringLiteral("Xray (version unknown: %1)").arg(error.what()));
  }
  inputs.versions.append(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()));
  inputs.versions.append(QSysInfo::prettyProductName() + QStringLiteral(" (") +
                         QSysInfo::currentCpuArchitecture() + QLatin1Char(')'));
  inputs.stateHistory = desktop::connectionHistory();
  inputs.networkReport = desktop::networkReport();
  for (const QString& key : store.allKeys()) {
    inputs.settings.append({key, store.value(key).toString()});
  }
  co_return inputs;
}

}  // namespace tesmir::pages
