/*
 * Checks the shape of a parsed Xray configuration tree and throws ArgumentError naming the first
 * rule it breaks. validateJsonString parses the text, reports nesting that is too deep before any
 * other parse failure, requires an object, runs validate and hands back the parsed tree. validate
 * checks in a fixed order: "log", then "routing", then "inbounds", then "outbounds", stopping at
 * the first failure. Sections it does not name are never inspected, so any value in them passes.
 */
#include "corvane/url/xray_config_validator.h"

#include <cmath>
#include <optional>
#include <string>

#include "corvane/url/errors.h"
#include "text.h"

namespace corvane::url {
namespace {

// True only when the key is present and holds a non-empty string, so a number such as
// {"protocol":1}, a null or "" fails the same way a missing key does.
bool isNonEmptyText(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// The inbound's port read as an integer, or nothing when it is not one.
std::optional<int64_t> portNumber(const Json& port) {
  // Unsigned integers above INT64_MAX give nothing instead of wrapping to a negative value; every
  // other integer is read directly.
  if (port.is_number_integer()) {
    if (port.is_number_unsigned()) {
      uint64_t value = port.get<uint64_t>();
      return value > static_cast<uint64_t>(INT64_MAX) ? std::nullopt
                                                      : std::optional<int64_t>(value);
    }
    return port.get<int64_t>();
  }
  if (port.is_number_float()) {
    // Reals are truncated toward zero, so 1080.7 becomes 1080 and passes. 1e300 is finite but
    // above 1e15, so it gives nothing and the cast to int64 never sees a value out of range.
    double value = std::trunc(port.get<double>());
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  // Text goes through parseInteger, so "1080" is accepted and "http" gives nothing; a boolean
  // falls through to nothing as well.
  if (port.is_string()) return parseInteger(port.get_ref<const std::string&>());
  return std::nullopt;
}

void requireSectionObject(const Json& config, const char* section) {
  auto it = config.find(section);
  // An absent or null section passes; only a present value of another type throws.
  if (it != config.end() && !it->is_null() && !it->is_object()) {
    throw ArgumentError(std::string("Xray config \"") + section + "\" must be a JSON object");
  }
}

void validateInbounds(const Json& config) {
  auto it = config.find("inbounds");
  // Inbounds are optional, and null counts as absent.
  if (it == config.end() || it->is_null()) return;
  if (!it->is_array()) throw ArgumentError("Xray config \"inbounds\" must be a JSON array");
  // Inbounds are checked in index order, and the first failing one is named by its index in the
  // message.
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& inbound = (*it)[i];
    std::string prefix = "Xray inbound at index " + std::to_string(i);
    if (!inbound.is_object()) throw ArgumentError(prefix + " must be a JSON object");
    if (!isNonEmptyText(inbound, "protocol")) {
      throw ArgumentError(prefix + " must contain \"protocol\"");
    }
    auto port = inbound.find("port");
    // The port is optional. When it is given it must convert and lie in 1..65535, so 0 and 65536
    // are both refused.
    if (port != inbound.end() && !port->is_null()) {
      std::optional<int64_t> number = portNumber(*port);
      if (!number || *number < 1 || *number > 65535) {
        throw ArgumentError(prefix + " has invalid port");
      }
    }
  }
}

void validateOutbounds(const Json& config) {
  auto it = config.find("outbounds");
  // Unlike inbounds, outbounds are required, so a null value is refused here too.
  if (it == config.end() || !it->is_array()) {
    throw ArgumentError("Xray config must contain an \"outbounds\" array");
  }
  if (it->empty()) throw ArgumentError("Xray config must contain at least one outbound");
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& outbound = (*it)[i];
    std::string prefix = "Xray outbound at index " + std::to_string(i);
    if (!outbound.is_object()) throw ArgumentError(prefix + " must be a JSON object");
    if (!isNonEmptyText(outbound, "protocol")) {
      throw ArgumentError(prefix + " must contain \"protocol\"");
    }
    auto stream = outbound.find("streamSettings");
    // streamSettings is optional; when it is absent or null, only the protocol is checked.
    if (stream == outbound.end() || stream->is_null()) continue;
    if (!stream->is_object()) throw ArgumentError(prefix + " has invalid streamSettings");
    auto network = stream->find("network");
    // A present, non-null network must be non-empty text, while an empty streamSettings object
    // passes.
    if (network != stream->end() && !network->is_null() && !isNonEmptyText(*stream, "network")) {
      throw ArgumentError(prefix + " has invalid streamSettings.network");
    }
  }
}

}  // namespace

Json XrayConfigValidator::validateJsonString(std::string_view text) const {
  bool too_deep = false;
  // tryParseJson sets too_deep when nesting exceeds kMaxJsonDepth.
  std::optional<Json> config = tryParseJson(text, &too_deep);
  // The depth check comes first so that deep input gets its own message rather than the generic
  // invalid-JSON one.
  if (too_deep) {
    throw ArgumentError("JSON is nested more than " + std::to_string(kMaxJsonDepth) +
                        " levels deep");
  }
  if (!config) throw ArgumentError("The provided string is not valid JSON");
  if (!config->is_object()) throw ArgumentError("Xray config must be a JSON object");
  validate(*config);
  // The parsed tree is moved out, so callers get the document without parsing it again.
  return std::move(*config);
}

void XrayConfigValidator::validate(const Json& config) const {
  // The check is repeated here because validate is also called directly on trees that were not
  // parsed from text, as readDocument does.
  if (!config.is_object()) throw ArgumentError("Xray config must be a JSON object");
  requireSectionObject(config, "log");
  requireSectionObject(config, "routing");
  validateInbounds(config);
  validateOutbounds(config);
}

}  // namespace corvane::url
