/*
 * Turns host names and IP literals into a list of address strings that the kill switch keeps open,
 * with no duplicates and no more than a set number of entries. heldAddresses trims each host and
 * skips blank ones. It awaits lookUp for one host at a time, so resolving happens in order rather
 * than in parallel. Each address found is normalised by plainForm and then filtered by
 * mayBeHeldOpen and by the text already collected. Literals bypass the resolver, while names go
 * through Qt's asynchronous host lookup, wrapped in a callback awaitable so the coroutine suspends
 * until the answer comes back.
 */
#include "services/held_addresses.h"

#include <QHostAddress>
#include <QHostInfo>

#include "corvane/callback_awaitable.h"

namespace tesmir {
namespace {

QCoro::Task<QList<QHostAddress>> lookUp(const QString& host) {
  QHostAddress literal;
  // setAddress succeeds only for a literal, so a literal comes back as a one-element list without
  // any lookup.
  if (literal.setAddress(host)) co_return QList<QHostAddress>{literal};
  corvane::CallbackAwaitable<QList<QHostAddress>> found(
      [host](corvane::CallbackAwaitable<QList<QHostAddress>>::Completion done) {
        // The completion is copied into the lookup callback and only succeed is ever called, so a
        // name that fails to resolve still resumes the coroutine, with QHostInfo's empty address
        // list.
        QHostInfo::lookupHost(host,
                              [done](const QHostInfo& info) { done.succeed(info.addresses()); });
      });
  co_return co_await std::move(found);
}

// An IPv4 address in IPv6 form is taken as the IPv4 address it carries.
QHostAddress plainForm(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4) : address;
}

// What the kill switch refuses to name: these are always open, or never (the tunnel's own
// range among them).
bool mayBeHeldOpen(const QHostAddress& address) {
  static const QPair<QHostAddress, int> kTunnelRange = QHostAddress::parseSubnet("10.0.85.0/24");
  return !address.isNull() && !address.isLoopback() && !address.isLinkLocal() &&
         !address.isMulticast() && !address.isBroadcast() && address != QHostAddress::AnyIPv4 &&
         address != QHostAddress::AnyIPv6 && !address.isInSubnet(kTunnelRange);
}

}  // namespace

QCoro::Task<QStringList> heldAddresses(QStringList hosts, qsizetype limit) {
  QStringList addresses;
  for (const QString& host : hosts) {
    if (host.trimmed().isEmpty()) continue;
    QCoro::Task<QList<QHostAddress>> lookup = lookUp(host.trimmed());
    const QList<QHostAddress> found = co_await std::move(lookup);
    for (const QHostAddress& foundAddress : found) {
      const QHostAddress address = plainForm(foundAddress);
      const QString text = address.toString();
      // Duplicates are checked on the normalised text, so one address returned for two hosts, or
      // in mapped and plain form, is kept once.
      if (!mayBeHeldOpen(address) || addresses.contains(text)) continue;
      // The cap is checked only after filtering and deduplication, so only a new, acceptable
      // address ends the call once limit entries are held. With limit 0, the first acceptable
      // address returns an empty list. A negative limit never equals the size, so it caps nothing.
      if (addresses.size() == limit) co_return addresses;
      addresses.append(text);
    }
  }
  co_return addresses;
}

}  // namespace tesmir
