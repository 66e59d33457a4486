#pragma once

// The one check before a payment address from the payment endpoint is handed to the browser: it
// must be HTTPS on the configured gateway host. Plain HTTP passes only when the configured gateway
// is a loopback host (the local devserver). A refused address is logged without its query and
// fragment, which carry the payment's identifiers.

#include <QString>
#include <QUrl>

#include <optional>

namespace tesmir::pages {

// The address to open, or none when it must be refused.
std::optional<QUrl> checkedGatewayUrl(const QString& paymentUrl, const QString& gatewayHost);

}  // namespace tesmir::pages
