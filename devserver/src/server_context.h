#pragma once

#include "clock.h"
#include "rate_limiter.h"
#include "server_options.h"
#include "store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace devserver {

// One SMS as the gateway would have sent it. The server's log is the stand-in for the
// SMS gateway; tests read the same messages through the test-only endpoint.
struct SmsMessage {
  QString phone;
  QString purpose;
  QString code;
  QString text;
  QDateTime sentAt;
};

// What every handler shares: settings, storage, the clock and the per-run keys.
struct ServerContext {
  ServerOptions options;
  Store* store = nullptr;
  Clock clock;
  QByteArray codeKey;  // keys the hashes of codes and tickets; drawn at start
  QString publicUrl;   // http://127.0.0.1:<port>, known once listening
  QList<SmsMessage> smsOutbox;
  // Test-only: functions whose next call uses up its ticket and then fails (POST
  // /__test/fail-after-ticket), so clients can meet the "*_FAILED_AFTER_TICKET_CONSUMED" replies.
  QSet<QString> failAfterTicket;
  RateLimiter rateLimiter;

  QString gatewayBaseUrl() const {
    return options.gatewayBaseUrl.isEmpty() ? publicUrl : options.gatewayBaseUrl;
  }
  int passwordIterations() const;
};

}  // namespace devserver
