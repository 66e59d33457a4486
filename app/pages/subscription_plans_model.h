#pragma once

// The plans page: the user's current subscription, the plans on sale and the purchase bar. A free
// plan is activated at once; a paid one opens the payment gateway's page in the browser (only an
// address that passes the gateway check). With a renewal subscription id, paid purchases renew
// that subscription.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/vpn_active_subscription.h"
#include "models/vpn_plan.h"
#include "pages/subscription_plans_services.h"
#include "ui/ui_services.h"

namespace tesmir::pages {

class SubscriptionPlansModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Set from the route's arguments before open(); non-empty after trimming means renewal mode.
  Q_PROPERTY(QString renewalSubscriptionId READ renewalSubscriptionId WRITE setRenewalSubscriptionId
                 NOTIFY renewalSubscriptionIdChanged)

  Q_PROPERTY(bool isLoadingPlans READ isLoadingPlans NOTIFY isLoadingPlansChanged)
  Q_PROPERTY(
      bool isLoadingSubscription READ isLoadingSubscription NOTIFY isLoadingSubscriptionChanged)
  Q_PROPERTY(bool isPurchasing READ isPurchasing NOTIFY isPurchasingChanged)
  // Empty while there is no error.
  Q_PROPERTY(QString plansError READ plansError NOTIFY plansErrorChanged)
  // One map per plan with the card's texts and its accent colour (see planCard()).
  Q_PROPERTY(QVariantList plans READ plans NOTIFY plansChanged)
  // -1 when no plan is selected.
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)

  // The current-subscription card.
  Q_PROPERTY(bool hasActiveSubscription READ hasActiveSubscription NOTIFY subscriptionChanged)
  Q_PROPERTY(QString subscriptionPlanLine READ subscriptionPlanLine NOTIFY subscriptionChanged)
  Q_PROPERTY(
      QString subscriptionValidityLine READ subscriptionValidityLine NOTIFY subscriptionChanged)
  Q_PROPERTY(
      QString subscriptionTrafficLine READ subscriptionTrafficLine NOTIFY subscriptionChanged)

  // The purchase bar (shown while a plan is selected).
  Q_PROPERTY(QString purchaseText READ purchaseText NOTIFY purchaseBarChanged)
  // What the button does; the Theme gives its icon and colour (a paid plan's button wears the
  // plan's own accent colour, purchaseAccent).
  Q_PROPERTY(
      tesmir::ui::ViewState::Purchase purchaseKind READ purchaseKind NOTIFY purchaseBarChanged)
  Q_PROPERTY(QColor purchaseAccent READ purchaseAccent NOTIFY purchaseBarChanged)

 public:
  // QML's constructor: the program's UI services and backend.
  explicit SubscriptionPlansModel(QObject* parent = nullptr);
  SubscriptionPlansModel(ui::UiServices ui, std::shared_ptr<SubscriptionPlansServices> services,
                         QObject* parent = nullptr);
  // Closing the page disposes the billing repository.
  ~SubscriptionPlansModel() override;

  QString renewalSubscriptionId() const { return _renewalSubscriptionId; }
  void setRenewalSubscriptionId(const QString& id);
  bool isRenewal() const { return !_renewalSubscriptionId.trimmed().isEmpty(); }

  bool isLoadingPlans() const { return _isLoadingPlans; }
  bool isLoadingSubscription() const { return _isLoadingSubscription; }
  bool isPurchasing() const { return _isPurchasing; }
  QString plansError() const { return _plansError; }
  QVariantList plans() const;
  int selectedIndex() const { return _selectedIndex; }

  bool hasActiveSubscription() const { return _subscription.has_value(); }
  QString subscriptionPlanLine() const;
  QString subscriptionValidityLine() const;
  QString subscriptionTrafficLine() const;

  QString purchaseText() const;
  ui::ViewState::Purchase purchaseKind() const;
  QColor purchaseAccent() const;

  // The page opened: loads the plans and the current subscription together.
  Q_INVOKABLE void open();
  // Pull to refresh.
  Q_INVOKABLE void refreshAll();
  // The error card's retry button.
  Q_INVOKABLE void loadPlans();
  // A tap on a plan card; ignored while a purchase runs.
  Q_INVOKABLE void selectPlan(int index);
  // The purchase bar's button.
  Q_INVOKABLE void buySelectedPlan();
  // The top bar's back button.
  Q_INVOKABLE void back();

  // For the views' and the tests' convenience: the card of one plan.
  static QVariantMap planCard(const VpnPlan& plan);

 signals:
  void renewalSubscriptionIdChanged();
  void isLoadingPlansChanged();
  void isLoadingSubscriptionChanged();
  void isPurchasingChanged();
  void plansErrorChanged();
  void plansChanged();
  void selectedIndexChanged();
  void subscriptionChanged();
  void purchaseBarChanged();

 private:
  QCoro::Task<> _refreshAll();
  QCoro::Task<> _loadPlans();
  QCoro::Task<> _loadActiveSubscription();
  QCoro::Task<> _buySelectedPlan();
  // The plan whose id equals the trimmed id, or none.
  const VpnPlan* _findPlanById(const std::string& id) const;
  const VpnPlan* _selectedPlan() const;

  void _showError(const QString& message);
  void _showSuccess(const QString& icon, const QString& message);
  void _showMessage(const QString& message, const QString& icon, ui::ViewState::Message kind);

  void _setLoadingPlans(bool value);
  void _setLoadingSubscription(bool value);
  void _setPurchasing(bool value);
  void _setPlansError(const QString& value);
  void _setSelectedIndex(int index);

  ui::UiServices _ui;
  std::shared_ptr<SubscriptionPlansServices> _services;
  QString _renewalSubscriptionId;
  std::vector<VpnPlan> _plans;
  int _selectedIndex = -1;
  bool _isLoadingPlans = true;
  bool _isLoadingSubscription = true;
  bool _isPurchasing = false;
  QString _plansError;
  std::optional<VpnActiveSubscription> _subscription;
};

}  // namespace tesmir::pages
