// The entry points for turning text into entries: a share link, a subscription or a document.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "corvane/url/corvane_url.h"

namespace corvane::url {

class Corvane {
 public:
  // One entry. A single share link goes to parseFromURL; anything else is read as a
  // subscription and its first entry is returned. Throws ArgumentError.
  static std::unique_ptr<CorvaneURL> parse(std::string_view text);

  // One share link, its kind chosen by the lower-cased scheme: vmess, vless, trojan, ss, socks,
  // hysteria2 or hy2. Throws ArgumentError("url is invalid").
  static std::unique_ptr<CorvaneURL> parseFromURL(std::string_view text);

  // Every entry of a subscription, whole documents read as XrayJsonConfig.
  static std::vector<std::unique_ptr<CorvaneURL>> parseMany(std::string_view text);

  // Text without line breaks whose part before "://" is one of the seven schemes.
  static bool isShareLink(std::string_view text);
};

}  // namespace corvane::url
