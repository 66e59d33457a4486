#include "corvane/url/share_links.h"
#include "link_common.h"

namespace corvane::url {
namespace {

// Splits at the first colon, so "u:p:q" gives user "u" and password "p:q". Text without a colon
// sets only the user, and only when it is non-empty.
void splitUserPass(const std::string& text, std::optional<std::string>& user,
                   std::optional<std::string>& pass) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    if (!text.empty()) user = text;
    return;
  }
  user = text.substr(0, colon);
  pass = text.substr(colon + 1);
}

}  // namespace

SocksURL::SocksURL(const std::string& url) : SocksURL(url, requireShareUri(url, {"socks://"})) {}

SocksURL::SocksURL(std::string url, const ShareUri& uri) : UriLink(std::move(url), uri) {
  if (!userInfo_.empty()) {
    splitUserPass(decodeUserInfo(userInfo_), user_, pass_);
    return;
  }
  std::optional<std::string> body = decodeLegacyBody(this->url(), "socks://");
  if (!body) return;
  std::string_view server = *body;
  // The last "@" separates credentials from the server, and both sides must be non-empty;
  // "u:p@h:1080" gives user "u", password "p" and server "h:1080".
  size_t at = body->rfind('@');
  if (at != std::string::npos && at > 0 && at + 1 < body->size()) {
    splitUserPass(body->substr(0, at), user_, pass_);
    server = server.substr(at + 1);
  }
  splitHostPort(server, host_, port_);
}

Json SocksURL::outbound1() const {
  Json user = Json::object();
  // The outbound uses level 8 and fixed values for method, ota and an empty password next to the
  // server; credentials appear only when parsed.
  user["level"] = 8;
  if (user_) user["user"] = *user_;
  if (pass_) user["pass"] = *pass_;
  Json server = Json::object();
  server["address"] = host_;
  server["level"] = 8;
  server["method"] = "chacha20-poly1305";
  server["ota"] = false;
  server["password"] = "";
  server["port"] = port();
  server["users"] = Json::array({std::move(user)});
  return buildProxyOutbound("socks", Json{{"servers", Json::array({std::move(server)})}});
}

}  // namespace corvane::url
