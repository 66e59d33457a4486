// One status report of the core: counters since the start and since the previous report,
// and the state text. The native side sends a list of six texts; a list of numbers or a map
// with named fields is read too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "channels/encodable_value.h"
#include "corvane/vless_connection_state.h"

namespace corvane {

struct VlessStatus {
  int64_t duration = 0;                // seconds since the core was started
  int64_t uploadSpeed = 0;             // bytes sent since the previous report
  int64_t downloadSpeed = 0;           // bytes received since the previous report
  int64_t upload = 0;                  // bytes sent since the start
  int64_t download = 0;                // bytes received since the start
  std::string state = "DISCONNECTED";  // the raw state text as reported
  VlessConnectionState stateKind = VlessConnectionState::disconnected;

  // The status of an event payload, or nothing when the payload is not a status.
  static std::optional<VlessStatus> tryParse(const channels::EncodableValue& payload);
  // A map goes to fromMap, a list to fromList; anything else raises a FormatError.
  static VlessStatus fromEvent(const channels::EncodableValue& payload);
  static VlessStatus fromList(const channels::EncodableList& list);
  static VlessStatus fromMap(const channels::EncodableMap& map);

  // "VlessStatus(duration: 12, uploadSpeed: ..., state: CONNECTED)", for logs.
  std::string toString() const;

  friend bool operator==(const VlessStatus&, const VlessStatus&) = default;

 private:
  static VlessStatus make(int64_t duration, int64_t uploadSpeed, int64_t downloadSpeed,
                          int64_t upload, int64_t download, std::string state);
  static const channels::EncodableValue* _valueAt(const channels::EncodableList& list,
                                                  size_t index);
  static int64_t _readInt(const channels::EncodableMap& map,
                          std::initializer_list<const char*> keys);
  static std::string _readString(const channels::EncodableMap& map,
                                 std::initializer_list<const char*> keys);
  static int64_t _parseInt(const channels::EncodableValue* value);
};

// The text form of a payload value: a text as it is, other values as they would print.
std::string payloadText(const channels::EncodableValue& value);

}  // namespace corvane

template <>
struct std::hash<corvane::VlessStatus> {
  size_t operator()(const corvane::VlessStatus& status) const noexcept;
};
