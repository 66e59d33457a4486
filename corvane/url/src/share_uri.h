// A share link split into its RFC 3986 parts (parsed with uriparser).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::url {

struct ShareUri {
  std::string scheme;
  std::string userInfo;  // as written in the link, not percent-decoded
  std::string host;      // percent-decoded, lower case; an IPv6 address without brackets
  std::optional<int> port;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, "+" read as a space
  std::string fragment;                                    // as written in the link

  // The decoded value of a query parameter (the last one when it is given twice); the empty
  // text when it is given without a value; nothing when it is not given.
  std::optional<std::string> param(std::string_view name) const;
  bool hasQueryParameters() const { return !query.empty(); }
  // The fragment with every "+" read as a space, percent-decoded.
  std::string remark() const;
};

// Parses a link. Characters a URI may not hold unescaped (non-ASCII text in a remark, spaces, a
// second "#") are percent-encoded first, as browsers do. Nothing when the link still does not
// parse or its port is not in 0 to 65535.
std::optional<ShareUri> parseShareUri(std::string_view text);

}  // namespace corvane::url
