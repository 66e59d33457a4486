/*
 * Turns input text into CorvaneURL objects. A single line whose lower-cased scheme is one of the
 * known share-link schemes goes to the link class for that scheme. Any other text goes to the
 * subscription parser, which builds an XrayJsonConfig from each JSON document it finds. parse
 * trims the text first, so surrounding whitespace or a trailing newline does not turn a share link
 * into a subscription.
 */
#include "corvane/url/corvane.h"

#include <array>
#include <string>

#include "corvane/url/errors.h"
#include "corvane/url/share_links.h"
#include "corvane/url/subscription_parser.h"
#include "corvane/url/xray_json_config.h"
#include "text.h"

namespace corvane::url {
namespace {

// The lower-cased text before the first "://", or nothing when it does not start at index 1 or
// later.
std::optional<std::string> schemeOf(std::string_view text) {
  size_t separator = text.find("://");
  // A separator at index 0, as in "://host", would leave an empty scheme, so it counts as no
  // scheme at all.
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  return toLower(text.substr(0, separator));
}

bool isKnownScheme(const std::string& scheme) {
  // Compared against the already lower-cased scheme, so the list holds only lower-case names;
  // "hy2" is a second name for the same Hysteria2 kind.
  static constexpr std::array<std::string_view, 7> kSchemes = {"vmess", "vless",     "trojan", "ss",
                                                               "socks", "hysteria2", "hy2"};
  for (std::string_view known : kSchemes) {
    if (scheme == known) return true;
  }
  return false;
}

}  // namespace

bool Corvane::isShareLink(std::string_view text) {
  // Any CR or LF marks multi-line text, which is treated as a subscription even when its first
  // line is a link.
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  std::optional<std::string> scheme = schemeOf(text);
  return scheme && isKnownScheme(*scheme);
}

std::unique_ptr<CorvaneURL> Corvane::parseFromURL(std::string_view text) {
  // parseFromURL does not check for line breaks itself; an absent or unknown scheme falls through
  // every branch to the ArgumentError below.
  std::optional<std::string> scheme = schemeOf(text);
  std::string link(text);
  if (scheme == "vmess") return std::make_unique<VmessURL>(link);
  if (scheme == "vless") return std::make_unique<VlessURL>(link);
  if (scheme == "trojan") return std::make_unique<TrojanURL>(link);
  if (scheme == "ss") return std::make_unique<ShadowSocksURL>(link);
  if (scheme == "socks") return std::make_unique<SocksURL>(link);
  if (scheme == "hysteria2" || scheme == "hy2") return std::make_unique<Hysteria2URL>(link);
  throw ArgumentError("url is invalid");
}

std::unique_ptr<CorvaneURL> Corvane::parse(std::string_view text) {
  std::string_view trimmed = trim(text);
  if (isShareLink(trimmed)) return parseFromURL(trimmed);
  std::vector<std::unique_ptr<CorvaneURL>> entries = parseMany(trimmed);
  // Only the first subscription entry is returned; the others are dropped.
  return std::move(entries.front());
}

std::vector<std::unique_ptr<CorvaneURL>> Corvane::parseMany(std::string_view text) {
  return VlessSubscriptionParser::parseMany(
      text, [](const std::string& json) { return std::make_unique<XrayJsonConfig>(json); });
}

}  // namespace corvane::url
