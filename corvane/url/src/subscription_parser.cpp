/*
 * Turns a subscription body into a list of parsed entries by trying readers in a fixed order: JSON
 * holding an Xray document or sing-box outbounds, lines of share links, the same readers plus
 * Clash on a base64-decoded body, and last Clash YAML on the raw text. Each reader returns an
 * empty list when the text is not its format, so parseMany falls through to the next one, and the
 * first non-empty list wins. Share links become entries through Corvane::parseFromURL, whole JSON
 * documents through the caller's DocumentMaker. An exception from either escapes, failing the
 * whole call even when other entries were good.
 */
#include "corvane/url/subscription_parser.h"

#include <array>

#include "base64.h"
#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"
#include "subscription_conversions.h"
#include "text.h"
#include "yaml_tree.h"

namespace corvane::url {
namespace {

using Entries = std::vector<std::unique_ptr<CorvaneURL>>;

// Whether "outbounds" is an array holding at least one object whose key is text.
bool hasOutboundWithText(const Json& object, const char* key) {
  auto outbounds = object.find("outbounds");
  if (outbounds == object.end() || !outbounds->is_array()) return false;
  for (const Json& outbound : *outbounds) {
    // Items that are not objects are skipped rather than failing the check, so one matching
    // outbound among junk is enough.
    if (!outbound.is_object()) continue;
    auto value = outbound.find(key);
    if (value != outbound.end() && value->is_string()) return true;
  }
  return false;
}

// Only a text "protocol" marks Xray; jsonAttempt checks this before the sing-box "type", so a
// document carrying both is read as one Xray document.
bool isXrayDocument(const Json& object) { return hasOutboundWithText(object, "protocol"); }

// A link is preferred over a whole document; an outbound with neither conversion, such as a
// selector or direct one, is skipped without error.
void addSingBoxOutbound(const Json& outbound, const DocumentMaker& maker, Entries& entries) {
  if (std::optional<std::string> link = singBoxLink(outbound)) {
    entries.push_back(Corvane::parseFromURL(*link));
  } else if (std::optional<Json> document = singBoxDocument(outbound)) {
    entries.push_back(maker(writeJson(*document)));
  }
}

Entries jsonAttempt(std::string_view text, const DocumentMaker& maker) {
  Entries entries;
  // Text that is not JSON gives an empty list, which lets parseMany go on to share lines.
  std::optional<Json> json = tryParseJson(text);
  if (!json) return entries;
  if (json->is_object()) {
    if (isXrayDocument(*json)) {
      entries.push_back(maker(writeJson(*json)));
    } else if (hasOutboundWithText(*json, "type")) {
      for (const Json& outbound : (*json)["outbounds"]) {
        if (outbound.is_object()) addSingBoxOutbound(outbound, maker, entries);
      }
    }
  } else if (json->is_array()) {
    for (const Json& element : *json) {
      if (!element.is_object()) continue;
      if (isXrayDocument(element)) {
        entries.push_back(maker(writeJson(element)));
      } else if (auto type = element.find("type"); type != element.end() && type->is_string()) {
        addSingBoxOutbound(element, maker, entries);
      }
    }
  }
  return entries;
}

bool hasLinkScheme(std::string_view line) {
  size_t separator = line.find("://");
  if (separator == std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 7> kSchemes = {"vmess", "vless",     "trojan", "ss",
                                                               "socks", "hysteria2", "hy2"};
  std::string scheme = toLower(line.substr(0, separator));
  for (std::string_view known : kSchemes) {
    if (scheme == known) return true;
  }
  return false;
}

Entries shareLineAttempt(std::string_view text) {
  Entries entries;
  size_t start = 0;
  while (start < text.size()) {
    // Either '\r' or '\n' ends a line; a "\r\n" pair leaves an empty line between them, which the
    // empty check below skips.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || !hasLinkScheme(line)) continue;
    entries.push_back(Corvane::parseFromURL(line));
  }
  return entries;
}

// The YAML reader manages about 1 to 3 MB/s and builds large node trees; Clash configurations
// of tens of thousands of proxies stay well below this size.
constexpr size_t kMaxClashSize = 8u << 20;

Entries clashAttempt(std::string_view text, const DocumentMaker& maker) {
  Entries entries;
  // Without the word there can be no "proxies" key, and reading the YAML would be wasted.
  if (text.size() > kMaxClashSize || text.find("proxies") == std::string_view::npos) {
    return entries;
  }
  // A failed read, a top level that is not a mapping, or "proxies" that is not a list each give an
  // empty list.
  std::optional<Json> yaml = readYaml(text);
  if (!yaml || !yaml->is_object()) return entries;
  auto proxies = yaml->find("proxies");
  if (proxies == yaml->end() || !proxies->is_array()) return entries;
  for (const Json& proxy : *proxies) {
    if (!proxy.is_object()) continue;
    // Each proxy becomes a link if it can, else a whole document; a proxy with neither, or an item
    // that is not a mapping, is skipped.
    if (std::optional<std::string> link = clashLink(proxy)) {
      entries.push_back(Corvane::parseFromURL(*link));
    } else if (std::optional<Json> document = clashDocument(proxy)) {
      entries.push_back(maker(writeJson(*document)));
    }
  }
  return entries;
}

std::optional<std::string> decodeBase64Body(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    // Space and the control characters tab through carriage return are dropped so line-wrapped
    // base64 reads as one run, and the URL-safe '-' and '_' become '+' and '/'.
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    compact.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  return base64DecodeUtf8Padded(compact);
}

}  // namespace

std::vector<std::unique_ptr<CorvaneURL>> VlessSubscriptionParser::parseMany(
    std::string_view text, const DocumentMaker& maker) {
  std::string_view trimmed = trim(text);
  // Trimming first means a body of only white space is reported as empty rather than as
  // unsupported.
  if (trimmed.empty()) throw ArgumentError("subscription is empty");
  if (Entries entries = jsonAttempt(trimmed, maker); !entries.empty()) return entries;
  if (Entries entries = shareLineAttempt(trimmed); !entries.empty()) return entries;
  if (std::optional<std::string> decoded = decodeBase64Body(trimmed)) {
    std::string_view decoded_trimmed = trim(*decoded);
    // When decoding gives back the same text the decoded attempts would repeat the ones already
    // made, so they are skipped.
    if (decoded_trimmed != trimmed) {
      if (Entries entries = jsonAttempt(decoded_trimmed, maker); !entries.empty()) return entries;
      if (Entries entries = shareLineAttempt(*decoded); !entries.empty()) return entries;
      if (Entries entries = clashAttempt(*decoded, maker); !entries.empty()) return entries;
    }
  }
  // A Clash body written as JSON, which the JSON reader does not take, is read here after every
  // other reader has found nothing.
  if (Entries entries = clashAttempt(trimmed, maker); !entries.empty()) return entries;
  throw ArgumentError("subscription is invalid or unsupported");
}

}  // namespace corvane::url
