#pragma once

#include "store.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace devserver {

// A plan document read for granting time, traffic and devices.
struct PlanTerms {
  QString id;
  QString title;
  int durationDays = 30;
  qint64 trafficGb = 0;  // 0: no traffic limit
  int maxDevices = 1;
  qint64 priceToman = 0;
  bool isActive = false;
};

std::optional<PlanTerms> findPlan(Store& store, const QString& planId);

// Whether a subscription document is in force at `now`: status "active" and an expiry
// still ahead.
bool isSubscriptionLive(const Document& subscription, const QDateTime& now);

// Whether the devices of a subscription may use the VPN at `now`: the subscription is in force
// and has traffic left (a plan without a traffic limit always has).
bool grantsVpnAccess(const Document& subscription, const QDateTime& now);

QList<Document> subscriptionsOfUser(Store& store, const QString& userId);
QList<Document> devicesOfSubscription(Store& store, const QString& subscriptionId);
QList<Document> devicesOfUser(Store& store, const QString& userId);

// A new active subscription of `plan` for the user, stored.
Document createSubscription(Store& store, const QString& userId, const PlanTerms& plan,
                            const QDateTime& now, const QString& paymentTrackId,
                            qint64 paymentAmount);

// Puts an existing subscription on `plan` again: active, its time added after the current
// expiry (or now, when that has passed), its traffic allowance and use started afresh.
void renewSubscription(Store& store, Document& subscription, const PlanTerms& plan,
                       const QDateTime& now, const QString& paymentTrackId, qint64 paymentAmount);

// Bytes used by all devices of a subscription.
qint64 usedBytesOfSubscription(Store& store, const QString& subscriptionId);

// The subscription as the provisioning function reports it (camel-case keys).
QJsonObject subscriptionSummary(const Document& subscription, qint64 usedBytes,
                                const QDateTime& now);

// A device (a "vpn_device_usage" document) as the provisioning function reports it.
QJsonObject deviceSummary(const Document& device);

}  // namespace devserver
