// Transports and security as VLESS links set them; every link kind shares these routines.
#include "corvane/url/stream_settings.h"

#include <gtest/gtest.h>

#include <ostream>

#include "base64.h"
#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"

namespace corvane::url {
namespace {

// Expected default request headers of an HTTP-disguised TCP header, kept as a fragment without
// braces so two cases can splice it after their optional Host entry.
constexpr const char* kUserAgents =
    R"("User-Agent":["Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) )"
    R"(Chrome/53.0.2785.143 Safari/537.36","Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) )"
    R"(AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"],)"
    R"("Accept-Encoding":["gzip, deflate"],"Connection":["keep-alive"],"Pragma":"no-cache")";

// One case of the parameterized suite: a link query and the exact text its stream settings must
// produce.
struct StreamCase {
  // Also names the test instance, so it must be unique within the suite.
  const char* name;
  std::string query;            // appended to vless://id@h.example:443?
  std::string stream_settings;  // compact "streamSettings" of the proxy outbound
};

// Makes gtest print just the case name for a failing instance instead of dumping the struct's
// bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Parses the link, builds its whole configuration and returns the first outbound's stream
// settings; an exception from parsing or building propagates and fails the test.
std::string streamSettingsOf(const std::string& link) {
  Json config = Corvane::parse(link)->fullConfiguration();
  // The written JSON is compact and compared as text, so the order in which keys are written and
  // any omitted keys are checked as well as values.
  return writeJson(config["outbounds"][0]["streamSettings"]);
}

// Fixture with no state of its own; it only binds StreamCase as the parameter type.
class StreamSettingsTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamSettingsTest, FillsTheStreamSettings) {
  const StreamCase& c = GetParam();
  // Every case shares the user, host, port 443 and remark "r", so the query is the only thing that
  // varies.
  EXPECT_EQ(streamSettingsOf("vless://id@h.example:443?" + c.query + "#r"), c.stream_settings);
}

// Expected tlsSettings for a TLS link that sets nothing but the server name: show is false and
// publicKey, shortId and spiderX are empty strings. Cases with alpn or pinning spell their
// settings out, since those keys fall inside this object.
std::string tls(const std::string& server_name) {
  return R"("tlsSettings":{"serverName":")" + server_name +
         R"(","show":false,"publicKey":"","shortId":"","spiderX":""})";
}

// The cases pair contrasts: transport names match in any case (WebSocket, mkcp, http_upgrade)
// while headerType does not; an omitted host or path still gets the default HTTP request, but both
// given empty drop the request; an empty kcp seed means the original mKCP mask; an unknown type
// keeps its lowercased name with no settings object; an extra that is not an object, and null or
// empty header values inside one, are dropped; pcs wins over pinnedPeerCertSha256, and empty alpn
// or allowInsecure leave no key. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Transports, StreamSettingsTest,
    testing::Values(
        StreamCase{"default_tcp", "encryption=none",
                   R"({"network":"tcp","security":"","tcpSettings":{"header":{"type":"none"}}})"},
        StreamCase{
            "ws_without_path", "type=ws",
            R"({"network":"ws","security":"","wsSettings":{"path":"/","headers":{"Host":""}}})"},
        StreamCase{
            "websocket_any_case", "type=WebSocket&path=%2Fa%20b&host=cdn.example",
            R"({"network":"ws","security":"","wsSettings":{"path":"/a b","headers":{"Host":"cdn.example"}}})"},
        StreamCase{
            "tcp_http_without_host", "type=tcp&headerType=http&security=tls",
            R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"http","request":{)"
            R"("path":["/"],"headers":{)" +
                std::string(kUserAgents) + R"(},"version":"1.1","method":"GET"}}},)" + tls("") +
                "}"},
        StreamCase{
            "tcp_http_two_hosts",
            "headerType=http&host=a.example,b.example&path=/x,/y&security=tls",
            R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"http","request":{)"
            R"("path":["/x","/y"],"headers":{"Host":["a.example","b.example"],)" +
                std::string(kUserAgents) + R"(},"version":"1.1","method":"GET"}}},)" +
                tls("a.example") + "}"},
        StreamCase{
            "tcp_http_empty_host_and_path", "headerType=http&host=&path=&security=tls",
            R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"http"}},)" +
                tls("") + "}"},
        StreamCase{"tcp_header_type_is_case_sensitive", "headerType=HTTP",
                   R"({"network":"tcp","security":"","tcpSettings":{"header":{"type":"none"}}})"},
        StreamCase{"raw", "type=raw&headerType=http",
                   R"({"network":"raw","security":"","rawSettings":{"header":{"type":"http"}}})"},
        StreamCase{
            "kcp_empty_seed_as_original_mkcp", "type=kcp&seed=&headerType=none",
            R"({"network":"kcp","security":"","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,)"
            R"("downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1},)"
            R"("finalmask":{"udp":[{"type":"mkcp-original"}]}})"},
        StreamCase{
            "mkcp", "type=mkcp",
            R"({"network":"kcp","security":"","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,)"
            R"("downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1},)"
            R"("finalmask":{"udp":[{"type":"mkcp-original"}]}})"},
        StreamCase{
            "grpc_multi", "type=grpc&serviceName=svc&mode=multi",
            R"({"network":"grpc","security":"","grpcSettings":{"serviceName":"svc","multiMode":true}})"},
        StreamCase{
            "grpc_gun", "type=grpc&mode=gun",
            R"({"network":"grpc","security":"","grpcSettings":{"serviceName":"","multiMode":false}})"},
        StreamCase{
            "xhttp_defaults", "type=xhttp&path=",
            R"({"network":"xhttp","security":"","xhttpSettings":{"host":"","mode":"auto","path":"/"}})"},
        StreamCase{
            "xhttp_extra_encoded_twice",
            "type=xhttp&mode=packet-up&path=/"
            "x&extra=%257B%2522xPaddingBytes%2522%253A%2522100-1000%2522%257D",
            R"({"network":"xhttp","security":"","xhttpSettings":{"host":"","mode":"packet-up","path":"/x",)"
            R"("extra":{"xPaddingBytes":"100-1000"}}})"},
        StreamCase{
            "xhttp_extra_not_object", "type=xhttp&extra=%5B1%5D",
            R"({"network":"xhttp","security":"","xhttpSettings":{"host":"","mode":"auto","path":"/"}})"},
        StreamCase{
            "httpupgrade_headers_from_extra",
            "type=http_upgrade&host=u.example&extra=%7B%22headers%22%3A%7B%22X-A%22%3A%221%22%2C%"
            "22X-N%22%3Anull%2C%22X-E%22%3A%22%22%7D%7D",
            R"({"network":"httpupgrade","security":"","httpupgradeSettings":{"path":"/","host":"u.example",)"
            R"("headers":{"X-A":"1"}}})"},
        StreamCase{"unknown_transport_keeps_name", "type=SplitHTTP",
                   R"({"network":"splithttp","security":""})"},
        StreamCase{
            "reality", "security=reality&sni=www.example&pbk=PUB&sid=0a&spx=%2Fs&fp=chrome",
            R"({"network":"tcp","security":"reality","tcpSettings":{"header":{"type":"none"}},)"
            R"("realitySettings":{"serverName":"www.example","fingerprint":"chrome","show":false,)"
            R"("publicKey":"PUB","shortId":"0a","spiderX":"/s"}})"},
        StreamCase{
            "security_none", "security=none&sni=x.example",
            R"({"network":"tcp","security":"none","tcpSettings":{"header":{"type":"none"}}})"},
        StreamCase{
            "tls_alpn_and_pinning",
            "type=ws&host=w.example&security=tls&alpn=h2,http/"
            "1.1&pinnedPeerCertSha256=AB&vcn=n.example",
            R"({"network":"ws","security":"tls","wsSettings":{"path":"/","headers":{"Host":"w.example"}},)"
            R"("tlsSettings":{"serverName":"w.example","alpn":["h2","http/1.1"],"show":false,)"
            R"("publicKey":"","shortId":"","spiderX":"","pinnedPeerCertSha256":"AB",)"
            R"("verifyPeerCertByName":"n.example"}})"},
        StreamCase{
            "tls_empty_alpn_and_pcs_first",
            "security=tls&alpn=&pcs=P1&pinnedPeerCertSha256=P2&allowInsecure=1",
            R"({"network":"tcp","security":"tls","tcpSettings":{"header":{"type":"none"}},)"
            R"("tlsSettings":{"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":"",)"
            R"("pinnedPeerCertSha256":"P1"}})"}),
    [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

// Transports the Xray core no longer runs are refused when the link is read, whatever the link's
// kind, with a message that names the transport.
TEST(StreamSettingsTest, TransportsTheCoreDoesNotRunAreRefusedByName) {
  // A VMess link carries its fields as base64 JSON, so the h2 transport is set through its "net"
  // field.
  const std::string vmessH2 = base64Encode(
      R"({"v":"2","ps":"m","add":"m.example","port":"443","id":"u","net":"h2","path":"/h"})");
  // Each pair is a link and a phrase its error must contain: h2 and http in any case are HTTP/2,
  // then QUIC, the srtp mKCP header and an mKCP seed, across VLESS, VMess and Trojan links.
  const std::pair<std::string, std::string> cases[] = {
      {"vless://id@h.example:443?type=h2&host=a.example&security=tls#r",
       "HTTP/2 transport (\"h2\")"},
      {"vless://id@h.example:443?type=HTTP#r", "HTTP/2 transport (\"http\")"},
      {"vmess://" + vmessH2, "HTTP/2 transport (\"h2\")"},
      {"trojan://pw@h.example:443?type=quic&quicSecurity=none#r", "QUIC transport"},
      {"vless://id@h.example:443?type=kcp&headerType=srtp#r",
       "mKCP transport with header type \"srtp\""},
      {"vless://id@h.example:443?type=mkcp&seed=s3cret#r", "mKCP transport with a seed"},
  };
  // Parsing alone must throw ArgumentError; reaching ADD_FAILURE means the link was accepted, and
  // the loop still goes on to the next case.
  for (const auto& [link, named] : cases) {
    try {
      Corvane::parse(link);
      ADD_FAILURE() << "accepted: " << link;
    } catch (const ArgumentError& error) {
      // Both the transport's own name and the common phrase must appear; the first check prints
      // the full message when it fails.
      EXPECT_NE(error.message().find(named), std::string::npos) << error.message();
      EXPECT_NE(error.message().find("not supported by the Xray core"), std::string::npos);
    }
  }
  // A subscription entry that comes to such a transport is refused the same way.
  try {
    // A sing-box outbound array whose HTTP transport counts as HTTP/2; its conversion throws
    // instead of skipping the entry, so the whole call fails.
    Corvane::parseMany(
        R"([{"type":"vmess","server":"m.example","server_port":80,"uuid":"u","transport":{"type":"http"}}])");
    ADD_FAILURE() << "a sing-box HTTP transport was accepted";
  } catch (const ArgumentError& error) {
    EXPECT_NE(error.message().find("HTTP/2 transport"), std::string::npos) << error.message();
  }
}

// An empty type passes parsing, so the link's fields can be read, and fails only when the
// configuration is built, as a StateError rather than an ArgumentError.
TEST(StreamSettingsTest, EmptyTransportFailsOnlyWhenTheConfigurationIsWritten) {
  auto link = Corvane::parse("vless://id@h.example?type=#r");
  EXPECT_EQ(link->address(), "h.example");
  try {
    link->getFullConfiguration();
    FAIL() << "an empty network was written";
  } catch (const StateError& error) {
    // The message is compared in full, so its exact wording is part of the test.
    EXPECT_EQ(error.message(), "Xray streamSettings.network must not be empty");
  }
}

// The rules pinned here: absent or empty text gives nothing, plain JSON is taken as it is, three
// layers of percent-encoding are undone but not a fourth, a decoding that fails falls back to the
// text before it, and a JSON string gives nothing.
TEST(DecodeXhttpExtraTest, DecodesAtMostThreeTimes) {
  EXPECT_EQ(decodeXhttpExtra(std::nullopt), std::nullopt);
  EXPECT_EQ(decodeXhttpExtra(""), std::nullopt);
  EXPECT_EQ(decodeXhttpExtra(R"({"a":1})"), Json({{"a", 1}}));
  // Three layers, each "%25" standing for a '%' of the layer below, so all three decodings are
  // needed to reach the object.
  EXPECT_EQ(decodeXhttpExtra("%25257B%252522a%252522%25253A1%25257D"), Json({{"a", 1}}));
  // Four layers: the third decoding still leaves one layer, which is not JSON.
  EXPECT_EQ(decodeXhttpExtra("%2525257B%25252522a%25252522%2525253A1%2525257D"), std::nullopt);
  // A decoding that fails keeps the last good text.
  EXPECT_EQ(decodeXhttpExtra(R"({"a":"100%"})"), Json({{"a", "100%"}}));
  // Valid JSON that is a string still gives nothing.
  EXPECT_EQ(decodeXhttpExtra("\"text\""), std::nullopt);
}

}  // namespace
}  // namespace corvane::url
