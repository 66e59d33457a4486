#pragma once

// The addresses the kill switch keeps reachable: the VPN server's, and the services' (the
// backend's API host, the payment endpoint's and the payment gateway's), resolved by this
// program before the hold goes up, since no name can be looked up outside the tunnel once it
// stands.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tesmir {

// The addresses of `hosts` (names are looked up, IP literals taken as they are) as the text
// the kill switch takes: without duplicates, at most `limit`, and none of loopback (always
// reachable), link-local, multicast or the unspecified address (never let through). Hosts that
// do not resolve add nothing.
QCoro::Task<QStringList> heldAddresses(QStringList hosts, qsizetype limit);

}  // namespace tesmir
