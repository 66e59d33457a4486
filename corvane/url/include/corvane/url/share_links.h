// The share-link kinds. Each constructor takes the whole link and throws
// ArgumentError("url is invalid") when it cannot read it; the scheme must be written in lower
// case.
#pragma once

#include <optional>
#include <string>

#include "corvane/url/corvane_url.h"

namespace corvane::url {

struct ShareUri;

// Fields every URI-based link reads from its parsed URI.
class UriLink : public CorvaneURL {
 public:
  ~UriLink() override;
  std::string remark() const override { return remark_; }
  std::string address() const override { return host_; }
  int port() const override { return port_.value_or(443); }

 protected:
  UriLink(std::string url, const ShareUri& uri);
  std::string userInfo_;
  std::string host_;
  std::optional<int> port_;

 private:
  std::string remark_;
};

// vless://uuid@host:port?type=ws&security=tls&...#remark
class VlessURL : public UriLink {
 public:
  explicit VlessURL(const std::string& url);
  Json outbound1() const override;

 private:
  VlessURL(std::string url, const ShareUri& uri);
  std::string encryption_;
  std::string flow_;
};

// vmess://<Base64 of a JSON object>
class VmessURL : public CorvaneURL {
 public:
  explicit VmessURL(const std::string& url);
  std::string remark() const override;
  std::string address() const override;
  int port() const override;
  Json outbound1() const override;
  const Json& rawConfig() const { return rawConfig_; }

 private:
  Json rawConfig_;
};

// trojan://password@host:port?...#remark
class TrojanURL : public UriLink {
 public:
  explicit TrojanURL(const std::string& url);
  Json outbound1() const override;

 private:
  TrojanURL(std::string url, const ShareUri& uri);
  std::string flow_;
};

// ss://Base64(method:password)@host:port#remark, or the legacy
// ss://Base64(method:password@host:port)
class ShadowSocksURL : public UriLink {
 public:
  explicit ShadowSocksURL(const std::string& url);
  Json outbound1() const override;

 private:
  ShadowSocksURL(std::string url, const ShareUri& uri);
  std::string method_ = "none";
  std::string password_;
};

// socks://Base64(user:pass)@host:port#remark
class SocksURL : public UriLink {
 public:
  explicit SocksURL(const std::string& url);
  Json outbound1() const override;

 private:
  SocksURL(std::string url, const ShareUri& uri);
  std::optional<std::string> user_;
  std::optional<std::string> pass_;
};

// hysteria2://auth@host:port?sni=...#remark (or hy2://)
class Hysteria2URL : public UriLink {
 public:
  explicit Hysteria2URL(const std::string& url);
  Json outbound1() const override;

 private:
  Hysteria2URL(std::string url, const ShareUri& uri);
};

}  // namespace corvane::url
