#pragma once

// Tells the user when the connection comes up, ends because they asked, or ends by itself (the
// core died, the start failed). Fed with every state the controller takes; what it says goes to
// a Notifier (the tray's balloon in the program, a recording double in tests).

#include <QString>
#include <memory>

#include "services/vpn_connection_state.h"

namespace tesmir::desktop {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const QString& title, const QString& message) = 0;
};

class ConnectionNotifications {
 public:
  explicit ConnectionNotifications(std::shared_ptr<Notifier> notifier);

  // The controller's new state and its error text at that moment (empty when none).
  void observe(VpnConnectionState state, const QString& errorMessage);

 private:
  std::shared_ptr<Notifier> _notifier;
  VpnConnectionState _previous = VpnConnectionState::disconnected;
};

namespace notificationTexts {
inline const QString kConnectedTitle = QStringLiteral("اتصال وی‌پی‌ان برقرار شد");
inline const QString kConnectedMessage = QStringLiteral("ارتباط شما رمزنگاری شده است");
inline const QString kStoppedTitle = QStringLiteral("اتصال وی‌پی‌ان قطع شد");
inline const QString kStoppedMessage = QStringLiteral("اتصال به درخواست شما قطع شد");
inline const QString kLostMessage =
    QStringLiteral("اتصال به‌طور ناگهانی قطع شد");
inline const QString kFailedTitle = QStringLiteral("اتصال ناموفق بود");
}  // namespace notificationTexts

}  // namespace tesmir::desktop
