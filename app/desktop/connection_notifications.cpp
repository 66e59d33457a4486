#include "desktop/connection_notifications.h"

#include "backend/secret_sanitizer.h"

namespace tesmir::desktop {

using State = VpnConnectionState;
namespace texts = notificationTexts;

ConnectionNotifications::ConnectionNotifications(std::shared_ptr<Notifier> notifier)
    : _notifier(std::move(notifier)) {}

void ConnectionNotifications::observe(State state, const QString& errorMessage) {
  const State previous = _previous;
  _previous = state;
  if (state == previous) return;
  // The controller's message has passed its sanitiser already; a second pass costs nothing and
  // keeps a link or an id out of the desktop's notification history whatever the source.
  const QString reason = QString::fromStdString(sanitizeSecrets(errorMessage.toStdString()));
  if (state == State::connected) {
    _notifier->notify(texts::kConnectedTitle, texts::kConnectedMessage);
  } else if (state == State::disconnected && previous == State::disconnecting) {
    _notifier->notify(texts::kStoppedTitle, texts::kStoppedMessage);
  } else if (state == State::disconnected && previous == State::connected) {
    _notifier->notify(texts::kStoppedTitle, reason.isEmpty() ? texts::kLostMessage : reason);
  } else if (state == State::error) {
    const bool wasUp = previous == State::connected;
    _notifier->notify(wasUp ? texts::kStoppedTitle : texts::kFailedTitle,
                      reason.isEmpty() ? texts::kLostMessage : reason);
  }
}

}  // namespace tesmir::desktop
