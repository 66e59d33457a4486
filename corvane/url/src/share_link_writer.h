// Writes a share link from a converted proxy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::url {

class ShareLinkWriter {
 public:
  ShareLinkWriter(std::string scheme, std::string server, int64_t port)
      : scheme_(std::move(scheme)), server_(std::move(server)), port_(port) {}

  void setUser(std::string user) { user_ = std::move(user); }
  // Adds the parameter only when the value is present and not empty.
  void addIfPresent(const char* name, const std::optional<std::string>& value);

  // scheme://[user@]server:port[?name=value&...]#name, the user and the name encoded as URI
  // components, the parameters as query components. An IPv6 server is put in brackets.
  std::string write(const std::string& name) const;

 private:
  std::string scheme_;
  std::string server_;
  int64_t port_;
  std::string user_;
  std::vector<std::pair<std::string, std::string>> parameters_;
};

}  // namespace corvane::url
