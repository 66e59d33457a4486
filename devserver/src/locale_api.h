#pragma once

#include "http_types.h"

namespace devserver {

// GET /v1/locale: where the caller seems to be, as the backend sees it. The address is the
// caller's own (the peer of the connection); this stand-in knows no countries, so it answers the
// backend's values for an unknown place.
HttpResponse getLocale(const HttpRequest& request);

}  // namespace devserver
