#pragma once

// A light check that a tunnel carries: one HEAD request to a fixed address. With the tunnel up
// every connection of the machine, this one included, goes through the core, so an answer of
// any kind proves the whole way (device, tun2socks, core, server) works.

#include <QUrl>
#include <chrono>

#include <qcoro/qcorotask.h>

namespace tesmir {

// True when `url` answered within `timeout` (any HTTP status counts).
QCoro::Task<bool> probeThroughTunnel(QUrl url, std::chrono::milliseconds timeout);

}  // namespace tesmir
