/*
 * Copies the user-info, host, port and remark parsed from the share URI into the link's fields.
 */
#include "corvane/url/share_links.h"
#include "share_uri.h"

namespace corvane::url {

UriLink::UriLink(std::string url, const ShareUri& uri)
    : CorvaneURL(std::move(url)),
      userInfo_(uri.userInfo),
      host_(uri.host),
      port_(uri.port),
      remark_(uri.remark()) {}

UriLink::~UriLink() = default;

}  // namespace corvane::url
