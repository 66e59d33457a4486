#pragma once

// Where a configuration connects to: a share link's host and port, or, for a whole Xray
// document (which does not name its server itself), the first server of its first outbound.

#include <QString>

#include "corvane/url/corvane_url.h"

namespace tesmir {

struct ServerAddress {
  QString host;  // empty when the configuration names none
  int port = 0;
};

ServerAddress serverAddressOf(const corvane::url::CorvaneURL& configuration);

}  // namespace tesmir
