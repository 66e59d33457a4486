/*
 * Turns a status event from the native side into a VlessStatus; the event is a list or a map of
 * encodable values. fromEvent picks the reader by payload shape and throws FormatError for any
 * other shape; tryParse turns that error into nullopt. Both readers are lenient: missing or
 * unreadable numbers become 0 and a missing state becomes "DISCONNECTED". Both end in make, which
 * stores the raw state text next to its parsed kind. The std::hash specialisation mixes every
 * field, matching an equality over all of them.
 */
#include "corvane/vless_status.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <variant>

#include "corvane/url/errors.h"

namespace corvane {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// The six characters isspace treats as blank in the C locale, without depending on the current
// locale.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An integer written in decimal or, after "0x", in hexadecimal, with an optional sign and
// surrounding white space. Nothing when the text is not such an integer or does not fit.
std::optional<int64_t> parseIntegerText(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // Requiring more than two characters keeps a bare "0x" in base 10, where from_chars reads the
  // "0", stops at 'x', and the end check below rejects it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars would accept a second sign; only digits may follow now.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, magnitude, base);
  // A partial read such as "12abc" or "1.5" leaves ptr short of end; a value beyond 64 bits sets
  // result_out_of_range.
  if (error != std::errc() || ptr != end) return std::nullopt;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The magnitude 2^63 fits only as a negative: "-9223372036854775808" maps straight to the
    // minimum, because negating it as int64 would overflow.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Truncates toward zero. Values that have no integer (NaN) read as 0 and values beyond the
// 64-bit range are held at its ends, so a bad report never becomes undefined behaviour.
int64_t truncateDouble(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double while the int64 maximum is not, so the bounds use >= and <= against
  // it.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  // Only values strictly inside (-2^63, 2^63) reach the cast, which truncates toward zero, so -3.7
  // gives -3.
  return static_cast<int64_t>(value);
}

}  // namespace

std::string payloadText(const EncodableValue& value) {
  // A non-text value such as the integer 3 yields its debug form, here "3".
  if (const auto* text = value.If<std::string>()) return *text;
  return channels::ToDebugString(value);
}

VlessStatus VlessStatus::make(int64_t duration, int64_t uploadSpeed, int64_t downloadSpeed,
                              int64_t upload, int64_t download, std::string state) {
  VlessStatus status;
  status.duration = duration;
  status.uploadSpeed = uploadSpeed;
  status.downloadSpeed = downloadSpeed;
  status.upload = upload;
  status.download = download;
  // The kind is parsed before the state text is moved into the status.
  status.stateKind = parseVlessConnectionState(state);
  status.state = std::move(state);
  return status;
}

std::optional<VlessStatus> VlessStatus::tryParse(const EncodableValue& payload) {
  try {
    return fromEvent(payload);
  } catch (const url::FormatError&) {
    return std::nullopt;
  }
}

VlessStatus VlessStatus::fromEvent(const EncodableValue& payload) {
  if (const auto* map = payload.If<EncodableMap>()) return fromMap(*map);
  if (const auto* list = payload.If<EncodableList>()) return fromList(*list);
  throw url::FormatError("Unsupported VLESS status payload: " + payloadText(payload));
}

VlessStatus VlessStatus::fromList(const EncodableList& list) {
  // List positions are 0 duration, 1 upload speed, 2 download speed, 3 upload, 4 download, 5
  // state; a position past the end reads as absent.
  const EncodableValue* state = _valueAt(list, 5);
  return make(_parseInt(_valueAt(list, 0)), _parseInt(_valueAt(list, 1)),
              _parseInt(_valueAt(list, 2)), _parseInt(_valueAt(list, 3)),
              _parseInt(_valueAt(list, 4)),
              state == nullptr || state->IsNull() ? "DISCONNECTED" : payloadText(*state));
}

VlessStatus VlessStatus::fromMap(const EncodableMap& map) {
  // Each field tries its camel-case key first, then its snake-case spelling.
  return make(_readInt(map, {"duration"}), _readInt(map, {"uploadSpeed", "upload_speed"}),
              _readInt(map, {"downloadSpeed", "download_speed"}), _readInt(map, {"upload"}),
              _readInt(map, {"download"}), _readString(map, {"state", "status"}));
}

const EncodableValue* VlessStatus::_valueAt(const EncodableList& list, size_t index) {
  return index < list.size() ? &list[index] : nullptr;
}

int64_t VlessStatus::_readInt(const EncodableMap& map, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = map.find(EncodableValue(key));
    // The first key present decides, even when its value is null, which then reads 0; later
    // spellings are not tried.
    if (it != map.end()) return _parseInt(&it->second);
  }
  return 0;
}

std::string VlessStatus::_readString(const EncodableMap& map,
                                     std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = map.find(EncodableValue(key));
    // Unlike numbers, a null state falls through to the next key.
    if (it != map.end() && !it->second.IsNull()) return payloadText(it->second);
  }
  return "DISCONNECTED";
}

int64_t VlessStatus::_parseInt(const EncodableValue* value) {
  if (value == nullptr) return 0;
  if (const auto* small = value->If<int32_t>()) return *small;
  if (const auto* large = value->If<int64_t>()) return *large;
  if (const auto* real = value->If<double>()) return truncateDouble(*real);
  // Text that does not parse as a whole integer reads 0.
  if (const auto* text = value->If<std::string>()) return parseIntegerText(*text).value_or(0);
  // Booleans, null, lists and maps all read 0.
  return 0;
}

std::string VlessStatus::toString() const {
  return "VlessStatus(duration: " + std::to_string(duration) +
         ", uploadSpeed: " + std::to_string(uploadSpeed) +
         ", downloadSpeed: " + std::to_string(downloadSpeed) +
         ", upload: " + std::to_string(upload) + ", download: " + std::to_string(download) +
         ", state: " + state + ")";
}

}  // namespace corvane

size_t std::hash<corvane::VlessStatus>::operator()(
    const corvane::VlessStatus& status) const noexcept {
  size_t seed = 0;
  auto mix = [&seed](size_t value) {
    // A hash_combine-style step: the seed feeds back through the shifts, so field order changes
    // the result.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  for (int64_t number : {status.duration, status.uploadSpeed, status.downloadSpeed, status.upload,
                         status.download}) {
    mix(std::hash<int64_t>{}(number));
  }
  mix(std::hash<std::string>{}(status.state));
  // The state kind is derived from state, so mixing it adds no new distinction.
  mix(static_cast<size_t>(status.stateKind));
  return seed;
}
