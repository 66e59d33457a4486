/*
 * Parses share links into a ShareUri by first percent-encoding what RFC 3986 forbids after the
 * authority, then handing the result to uriparser and copying its ranges into owned strings.
 * Scheme and host are lower-cased. The host is percent-decoded unless it is an IPv6 or future-IP
 * literal. Query pieces are split and decoded into ordered name/value pairs, while user info and
 * fragment stay as written. Callers read decoded values later through param and remark.
 */
#include "share_uri.h"

#include <uriparser/Uri.h>

#include "percent_encoding.h"
#include "text.h"

namespace corvane::url {
namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreservedOrSubDelim(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':  // sub-delims
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Writes one byte as "%" and two upper-case hex digits; for byte 0xE2 the high nibble 14 gives "E"
// and the low nibble 2 gives "2", so "%E2" is appended.
void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

// Percent-encodes what RFC 3986 does not allow after the authority (a remark in Persian, a
// space, a second "#"), keeping the link's structure. The authority is left as written, so a
// host or user-info with characters a URI cannot hold is refused.
std::string escapeForParser(std::string_view text) {
  // The caller checks for "://" first; the authority starts right after it and ends at the first
  // "/", "?" or "#", so a link with nothing after the authority is returned unchanged.
  size_t scheme_end = text.find("://") + 3;
  size_t authority_end = text.find_first_of("/?#", scheme_end);
  if (authority_end == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, authority_end));
  out.reserve(text.size() + 16);
  bool in_fragment = false;
  // Only the path, query and fragment are rewritten. For example "/a b#r#s" becomes
  // "/a%20b#r%23s": the space is escaped, the first "#" opens the fragment and the second is
  // escaped.
  for (size_t i = authority_end; i < text.size(); ++i) {
    char c = text[i];
    bool keep = isUnreservedOrSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    if (c == '%') {
      // A "%" is kept only when two hex digits follow; a lone "%" or "%zz" becomes "%25" so the
      // parser does not reject it.
      keep = i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
    } else if (c == '#' && !in_fragment) {
      keep = true;
      in_fragment = true;
    }
    if (keep) {
      out.push_back(c);
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string_view rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string_view(range.first, static_cast<size_t>(range.afterLast - range.first));
}

// For the query "a=1&&=2&b" the pieces give ("a","1"), skip the empty piece, skip "=2" because it
// has no name, and give ("b","") for a name without "=".
std::vector<std::pair<std::string, std::string>> splitQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> parameters;
  for (const std::string& piece : split(query, '&')) {
    if (piece.empty()) continue;
    size_t equals = piece.find('=');
    if (equals == 0) continue;
    std::string name = percentDecodeLenient(piece.substr(0, equals), true);
    std::string value =
        equals == std::string::npos
            ? std::string()
            : percentDecodeLenient(std::string_view(piece).substr(equals + 1), true);
    parameters.emplace_back(std::move(name), std::move(value));
  }
  return parameters;
}

}  // namespace

std::optional<std::string> ShareUri::param(std::string_view name) const {
  // Walks the pairs from the back, so the last occurrence of a repeated name wins.
  for (auto it = query.rbegin(); it != query.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

std::string ShareUri::remark() const {
  // Each "+" is turned into "%20" before decoding, so a literal "+" in a remark must be written as
  // "%2B".
  return percentDecodeLenient(replaceAll(fragment, "+", "%20"), false);
}

std::optional<ShareUri> parseShareUri(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return std::nullopt;
  // The parser's text ranges point into this buffer, so it must stay alive until every range has
  // been copied below.
  std::string escaped = escapeForParser(text);
  UriUriA uri;
  const char* error_position = nullptr;
  if (uriParseSingleUriExA(&uri, escaped.data(), escaped.data() + escaped.size(),
                           &error_position) != URI_SUCCESS) {
    return std::nullopt;
  }
  ShareUri result;
  result.scheme = toLower(rangeText(uri.scheme));
  result.userInfo = std::string(rangeText(uri.userInfo));
  std::string_view host = rangeText(uri.hostText);
  // Bracketed IPv6 and future-IP hosts are only lower-cased; any other host is percent-decoded
  // first.
  if (uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr) {
    result.host = toLower(host);
  } else {
    result.host = toLower(percentDecodeLenient(host, false));
  }
  std::string_view port_text = rangeText(uri.portText);
  bool port_ok = true;
  if (!port_text.empty()) {
    std::optional<int64_t> port = parseInteger(port_text);
    // Ports outside 0 to 65535, or text that is not an integer, reject the whole link. The
    // rejection comes only after the parser's members are freed.
    port_ok = port && *port >= 0 && *port <= 65535;
    if (port_ok) result.port = static_cast<int>(*port);
  }
  result.query = splitQuery(rangeText(uri.query));
  result.fragment = std::string(rangeText(uri.fragment));
  uriFreeUriMembersA(&uri);
  if (!port_ok) return std::nullopt;
  return result;
}

}  // namespace corvane::url
