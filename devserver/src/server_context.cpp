/*
 * Resolves the password hash iteration count, using kDefaultPasswordIterations unless the options
 * give a positive value.
 */
#include "server_context.h"

#include "password_hash.h"

namespace devserver {

int ServerContext::passwordIterations() const {
  return options.passwordIterations > 0 ? options.passwordIterations : kDefaultPasswordIterations;
}

}  // namespace devserver
