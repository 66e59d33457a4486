#include "services/server_address.h"

#include <exception>

namespace tesmir {

ServerAddress serverAddressOf(const corvane::url::CorvaneURL& configuration) {
  const QString host = QString::fromStdString(configuration.address()).trimmed();
  if (!host.isEmpty()) return {host, configuration.port()};
  try {
    const corvane::url::Json outbound = configuration.outbound1();
    const auto settings = outbound.find("settings");
    if (settings == outbound.end() || !settings->is_object()) return {};
    // VLESS and VMess list "vnext", the others "servers"; some name the server directly.
    for (const char* list : {"vnext", "servers"}) {
      const auto servers = settings->find(list);
      if (servers != settings->end() && servers->is_array() && !servers->empty() &&
          (*servers)[0].is_object()) {
        const corvane::url::Json& first = (*servers)[0];
        return {QString::fromStdString(first.value("address", std::string())),
                first.value("port", 0)};
      }
    }
    return {QString::fromStdString(settings->value("address", std::string())),
            settings->value("port", 0)};
  } catch (const std::exception&) {
    return {};  // an outbound of unexpected shape names no server
  }
}

}  // namespace tesmir
