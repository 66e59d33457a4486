#pragma once

// The profile page: the signed-in user, the history of their subscriptions with the traffic
// used, the details sheet of a subscription (its devices and their links), sign-out and the
// About page.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/user_profile_data.h"
#include "pages/profile_page_services.h"
#include "ui/ui_services.h"
#include "ui/view_states.h"

namespace tesmir::pages {

class ProfileModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool loading READ loading NOTIFY profileChanged)
  // Empty unless the last load failed.
  Q_PROPERTY(QString loadError READ loadError NOTIFY profileChanged)
  Q_PROPERTY(QString initial READ initial NOTIFY profileChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
  Q_PROPERTY(QString email READ email NOTIFY profileChanged)
  Q_PROPERTY(QString subscriptionsHeading READ subscriptionsHeading NOTIFY profileChanged)
  // One map per subscription card: status, statusTone, shortId, usage, percent, fraction,
  // barTone (tones: ui::Tone).
  Q_PROPERTY(QVariantList subscriptions READ subscriptions NOTIFY profileChanged)
  // From the confirmed sign-out until it failed (or the login screen replaced everything).
  Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)

 public:
  explicit ProfileModel(QObject* parent = nullptr);
  ProfileModel(ui::UiServices ui, std::shared_ptr<ProfilePageServices> services,
               QObject* parent = nullptr);

  bool loading() const { return _loading; }
  bool signingOut() const { return _signingOut; }
  QString loadError() const { return _loadError; }
  QString initial() const;
  QString displayName() const;
  QString email() const;
  QString subscriptionsHeading() const;
  QVariantList subscriptions() const;

  // The page opened.
  Q_INVOKABLE void open();
  // The retry button and pull to refresh: a new load; the page does not wait for it.
  Q_INVOKABLE void reload();
  // A tap on a subscription card.
  Q_INVOKABLE void openDetails(int index);
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void openAbout();
  Q_INVOKABLE void openSettings();
  // Does nothing while signing out: the sign-out ends on the login screen.
  Q_INVOKABLE void back();

  struct StatusWord {
    QString text;
    ui::Tone tone;
  };
  // "active", "expired", "quota_exceeded" (any letter case) in Persian with their tones; any
  // other status unchanged and muted.
  static StatusWord statusWord(const std::string& status);
  // The card of one subscription.
  static QVariantMap subscriptionCard(const UserSubscriptionItem& item);

  static constexpr const char* kSheet = "qrc:/qt/qml/Tesmir/App/pages/SubscriptionDetailsSheet.qml";

 signals:
  void profileChanged();
  void signingOutChanged();

 private:
  QCoro::Task<> _load();
  QCoro::Task<> _openDetails(UserSubscriptionItem item);
  QCoro::Task<> _signOut();

  ui::UiServices _ui;
  std::shared_ptr<ProfilePageServices> _services;
  // Only the latest load may change the page.
  int _loadGeneration = 0;
  bool _loading = true;
  bool _signingOut = false;
  QString _loadError;
  std::optional<UserProfileData> _profile;
};

}  // namespace tesmir::pages
