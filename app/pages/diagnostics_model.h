#pragma once

// The diagnostics of the settings page: "am I protected?" (the protection check's lines, each
// green or red) and "save diagnostics" (the support bundle, written into a folder the user
// picks).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "corvane/vless_platform.h"
#include "desktop/protection_check.h"
#include "desktop/support_bundle.h"
#include "services/vpn_service.h"
#include "ui/ui_services.h"

namespace tesmir {
class AppwriteClient;
}

namespace tesmir::pages {

class DiagnosticsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
  // One map per line: "text" and "verdict" ("passed", "failed" or "info").
  Q_PROPERTY(QVariantList protectionLines READ protectionLines NOTIFY protectionLinesChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

 public:
  // Asks the user for a folder, starting in the given one; empty when the user cancels.
  using FolderPicker = std::function<QString(const QString& startFolder)>;
  // Everything the protection check found out (the system and the backend; tests give facts).
  using FactsSource = std::function<QCoro::Task<desktop::ProtectionFacts>()>;
  // What goes into the bundle, gathered when it is saved.
  using BundleSource = std::function<QCoro::Task<desktop::SupportBundleInputs>()>;

  explicit DiagnosticsModel(QObject* parent = nullptr);
  DiagnosticsModel(ui::UiServices ui, FactsSource facts, BundleSource bundle, FolderPicker picker,
                   QObject* parent = nullptr);
  ~DiagnosticsModel() override;

  bool checking() const { return _checking; }
  QVariantList protectionLines() const { return _protectionLines; }
  bool saving() const { return _saving; }

  // Where the protection check's facts come from from now on (the page makes the model with
  // the system's own; a test gives its own, such as a check it holds open).
  void setFactsSource(FactsSource facts) { _facts = std::move(facts); }

  Q_INVOKABLE void checkProtection();
  Q_INVOKABLE void saveBundle();

  QCoro::Task<> _check();
  QCoro::Task<> _save();
  // Judges what the check found out and shows its lines.
  void showProtection(const desktop::ProtectionFacts& facts);

 signals:
  void checkingChanged();
  void protectionLinesChanged();
  void savingChanged();

 private:
  void _show(const QString& message, bool success);

  ui::UiServices _ui;
  FactsSource _facts;
  BundleSource _bundle;
  FolderPicker _picker;
  bool _checking = false;
  bool _saving = false;
  QVariantList _protectionLines;
};

// What the program's bundle holds: its logs folder, versions (the program's, the core's as the
// plug-in on `core` reads it, Qt's and the system's), this session's states, the network report
// and the settings store. `core` null: the shared platform.
QCoro::Task<desktop::SupportBundleInputs> gatherSupportBundle(
    ui::PackageInfo& package, QSettings& store,
    std::shared_ptr<corvane::VlessPlatform> core = nullptr);

}  // namespace tesmir::pages
