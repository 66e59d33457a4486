#pragma once

// The configurations page ("my active subscriptions"): one tab per active subscription, the
// usage and settings of the shown one, and the details sheet whose buttons select it (this
// device is provisioned for it and connects, through the connection's flows) or renew it.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/saved_vpn_config.h"
#include "pages/vpn_configs_page_inputs.h"
#include "ui/ui_services.h"
#include "ui/view_states.h"

namespace tesmir {
class ConnectionFlows;
}  // namespace tesmir

namespace tesmir::pages {

class VpnConfigsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The route's arguments: "userId" (the signed-in user, whose active subscription a choice
  // saves).
  Q_PROPERTY(QVariantMap routeArguments READ routeArguments WRITE setRouteArguments NOTIFY
                 routeArgumentsChanged)

  Q_PROPERTY(bool loading READ loading NOTIFY busyChanged)
  Q_PROPERTY(bool selecting READ selecting NOTIFY busyChanged)
  Q_PROPERTY(bool renewing READ renewing NOTIFY busyChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // "N مورد"
  Q_PROPERTY(QString countText READ countText NOTIFY subscriptionsChanged)
  // One map per subscription: title, expiry ("تا " + date), devices ("N دستگاه").
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY subscriptionsChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
  Q_PROPERTY(bool hasShown READ hasShown NOTIFY selectionChanged)
  // The shown subscription's usage card: percentText, percentTone, fraction, barTone (tones:
  // ui::Tone), used, remaining, total.
  Q_PROPERTY(QVariantMap usage READ usage NOTIFY selectionChanged)
  // The settings card's six rows: {label, value}.
  Q_PROPERTY(QVariantList settingsRows READ settingsRows NOTIFY selectionChanged)
  Q_PROPERTY(QString renewText READ renewText NOTIFY selectionChanged)
  Q_PROPERTY(QString selectText READ selectText NOTIFY selectionChanged)

 public:
  explicit VpnConfigsModel(QObject* parent = nullptr);
  VpnConfigsModel(ui::UiServices ui, std::shared_ptr<VpnConfigsSource> source,
                  SubscriptionActions actions, QObject* parent = nullptr);
  // Choosing runs `flows`' selection for the route's user; renewing opens the plans page.
  VpnConfigsModel(ui::UiServices ui, std::shared_ptr<VpnConfigsSource> source,
                  ConnectionFlows& flows, QObject* parent = nullptr);

  QVariantMap routeArguments() const { return _routeArguments; }
  void setRouteArguments(const QVariantMap& arguments);

  bool loading() const { return _loading; }
  bool selecting() const { return _selecting; }
  bool renewing() const { return _renewing; }
  bool busy() const { return _loading || _selecting || _renewing; }
  QString countText() const;
  QVariantList tabs() const;
  int selectedIndex() const { return _selectedIndex; }
  bool hasShown() const { return _shown() != nullptr; }
  QVariantMap usage() const;
  QVariantList settingsRows() const;
  QString renewText() const;
  QString selectText() const;
  const std::optional<std::string>& selectedId() const { return _selectedId; }

  // The page opened.
  Q_INVOKABLE void open();
  // The reload button and pull to refresh.
  Q_INVOKABLE void reload();
  // A tap on a tab; ignored while busy.
  Q_INVOKABLE void selectTab(int index);
  // The select button: the details sheet of the shown subscription.
  Q_INVOKABLE void openDetails();
  // The sheet's buttons: run Select or Renew on the sheet's subscription, then close the sheet.
  Q_INVOKABLE void selectFromSheet();
  Q_INVOKABLE void renewFromSheet();
  // The renew button on the page.
  Q_INVOKABLE void renew();
  Q_INVOKABLE void back();

  // The title of a plan: the map's title for the trimmed plan id, else "پلن VPN".
  static QString planTitle(const std::map<std::string, std::string>& titles,
                           const SavedVpnConfig* subscription);
  // The index to show after a load (see the load's rules).
  static int chooseIndex(const std::vector<SavedVpnConfig>& subscriptions,
                         const std::optional<std::string>& rememberedId, int previousIndex);
  // The usage card's values for a subscription.
  static QVariantMap usageOf(const SavedVpnConfig& subscription);

  // The program's two actions for the user given: `flows`' selection (failing when `flows` is
  // gone) and the plans page in renewal mode.
  static SubscriptionActions actionsOf(ConnectionFlows* flows,
                                       std::shared_ptr<ui::Navigator> navigator,
                                       const QString& userId);

  static constexpr const char* kSheet = "qrc:/qt/qml/Tesmir/App/pages/VpnConfigDetailsSheet.qml";

 signals:
  void routeArgumentsChanged();
  void busyChanged();
  void subscriptionsChanged();
  void selectionChanged();

 private:
  QCoro::Task<> _load();
  QCoro::Task<> _openDetails();
  // Select (selecting, onSelectSubscription) or Renew (renewing, onRenewSubscription).
  enum class Operation { kSelect, kRenew };
  QCoro::Task<> _run(Operation operation, SavedVpnConfig subscription, bool closeSheet);
  const SavedVpnConfig* _shown() const;
  QString _shownTitle() const;
  void _showMessage(const QString& text, bool success);
  void _setFlag(bool& flag, bool value);

  ui::UiServices _ui;
  std::shared_ptr<VpnConfigsSource> _source;
  SubscriptionActions _actions;
  // The flows whose actions the route's user gets; null when the actions were given.
  QPointer<ConnectionFlows> _flows;
  QVariantMap _routeArguments;
  bool _loading = true;
  bool _selecting = false;
  bool _renewing = false;
  std::vector<SavedVpnConfig> _subscriptions;
  std::map<std::string, std::string> _planTitles;
  int _selectedIndex = 0;
  std::optional<std::string> _selectedId;
  // The subscription the details sheet on screen was opened for.
  std::optional<SavedVpnConfig> _sheetSubscription;
};

}  // namespace tesmir::pages
