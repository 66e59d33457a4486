/*
 * Builds a share link from the scheme, server, port, optional user and ordered parameter list that
 * ShareLinkWriter holds; addIfPresent fills the list and write joins everything into one link.
 */
#include "share_link_writer.h"

#include "percent_encoding.h"

namespace corvane::url {

void ShareLinkWriter::addIfPresent(const char* name, const std::optional<std::string>& value) {
  if (value && !value->empty()) parameters_.emplace_back(name, *value);
}

std::string ShareLinkWriter::write(const std::string& name) const {
  std::string link = scheme_ + "://";
  if (!user_.empty()) link += encodeUriComponent(user_) + "@";
  // A bare IPv6 address would run into the port; a URI holds it in brackets.
  bool bare_ipv6 = server_.find(':') != std::string::npos && server_.front() != '[';
  link += bare_ipv6 ? "[" + server_ + "]" : server_;
  link += ":" + std::to_string(port_);
  // Parameters keep the order they were added in; the first follows "?" and each later one follows
  // "&".
  for (size_t i = 0; i < parameters_.size(); ++i) {
    link += i == 0 ? "?" : "&";
    link += encodeQueryComponent(parameters_[i].first) + "=" +
            encodeQueryComponent(parameters_[i].second);
  }
  // The fragment is always written, so an empty name still leaves a trailing "#".
  link += "#" + encodeUriComponent(name);
  return link;
}

}  // namespace corvane::url
