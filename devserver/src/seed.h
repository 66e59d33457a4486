#pragma once

#include "server_context.h"

#include <QString>

namespace devserver {

// Loads the seed file into an empty store: users (passwords hashed on the way in) and the
// documents of each collection. Dates may be given relative to now as "<name>_in_days"
// (for example "expires_in_days": -1 gives "expires_at" one day ago). Throws
// std::runtime_error naming what is wrong.
void applySeed(ServerContext& context, const QString& seedFile);

// Points every server configuration at the host and port given on the command line (or
// the environment), so tests and the demo can use a VLESS server of their own.
void applyServerOverrides(ServerContext& context);

}  // namespace devserver
