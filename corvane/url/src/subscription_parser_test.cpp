/*
 * Drives Corvane::parseMany end to end over JSON documents, sing-box outbounds, share lines,
 * base64 bodies, Clash YAML and hostile input, checking each accepted body by the links or
 * configurations its entries write back. errorOf turns a rejected body into its display text so
 * failures are compared as whole messages, and urlsOf reduces entries to their links. The two
 * parameterized suites compare exact compact JSON, so key order and dropped keys are part of every
 * expectation.
 */
#include "corvane/url/subscription_parser.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base64.h"
#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"
#include "corvane/url/xray_json_config.h"

namespace corvane::url {
namespace {

using Entries = std::vector<std::unique_ptr<CorvaneURL>>;

// Entries keep the input's order, so the returned links line up with the proxies as written.
std::vector<std::string> urlsOf(const Entries& entries) {
  std::vector<std::string> urls;
  for (const auto& entry : entries) urls.push_back(entry->url());
  return urls;
}

// Returns the display text of any corvane Error from parseMany, which carries an "Invalid
// argument(s): " prefix for argument errors, or "no error" when the body is accepted.
std::string errorOf(std::string_view text) {
  try {
    Corvane::parseMany(text);
  } catch (const Error& error) {
    return error.displayText();
  }
  return "no error";
}

// Carries both an Xray "protocol" and a sing-box "type", plus keys the written configuration drops
// or changes: the empty settings, allowInsecure and the upper-case network.
constexpr const char* kXrayDocument =
    R"({"remarks":"Doc","outbounds":[{"protocol":"vless","type":"x","settings":{},)"
    R"("streamSettings":{"network":"WS","tlsSettings":{"allowInsecure":true,"serverName":"a"}}}]})";

TEST(SubscriptionTest, XrayDocumentIsOneEntryEvenIfItAlsoLooksLikeSingBox) {
  Entries entries = Corvane::parseMany(kXrayDocument);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->remark(), "Doc");
  // A bare document has no server address of its own, and port() reports 443 for it.
  EXPECT_EQ(entries[0]->address(), "");
  EXPECT_EQ(entries[0]->port(), 443);
  EXPECT_EQ(writeJson(entries[0]->fullConfiguration()),
            R"({"remarks":"Doc","outbounds":[{"protocol":"vless","type":"x",)"
            R"("streamSettings":{"network":"ws","tlsSettings":{"serverName":"a"}}}]})");
}

// Mixes a document, a number that must be skipped, a second document whose remark comes from "ps",
// and a sing-box trojan outbound.
TEST(SubscriptionTest, ArrayOfDocumentsAndSingBoxOutbounds) {
  std::string text =
      std::string("[") + kXrayDocument +
      R"(,5,{"ps":"second","outbounds":[{"protocol":"freedom"}]},)"
      R"({"type":"trojan","tag":"tj","server":"t.example","server_port":443,"password":"pw"}])";
  Entries entries = Corvane::parseMany(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]->remark(), "second");
  // Without a tls block the sing-box trojan gets security=none, and its tag becomes the fragment.
  EXPECT_EQ(entries[2]->url(), "trojan://pw@t.example:443?type=tcp&security=none#tj");
}

TEST(SubscriptionTest, XrayJsonConfigReadsTheFirstDocumentOfAnArray) {
  // Spaces around the array are allowed, and only the first document is read, so the empty second
  // object does no harm.
  XrayJsonConfig config(R"( [{"remark":"R","outbounds":[{"protocol":"freedom"}]},{}] )");
  EXPECT_EQ(config.remark(), "R");
  // A document without a remark falls back to "Xray JSON".
  EXPECT_EQ(XrayJsonConfig(R"({"outbounds":[{"protocol":"freedom"}]})").remark(), "Xray JSON");
  // An empty array, an element that is not an object, a bare number, broken JSON and empty text
  // all give the same message.
  for (const char* text : {"[]", "[1]", "5", "{", ""}) {
    try {
      XrayJsonConfig bad(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "JSON config is invalid") << text;
    }
  }
  // Valid JSON with an empty outbounds list still throws, though its message is not checked here.
  EXPECT_THROW(XrayJsonConfig(R"({"outbounds":[]})"), ArgumentError);
}

TEST(SubscriptionTest, RefusedDocumentFailsTheWholeCall) {
  std::string text =
      std::string("[") + kXrayDocument + R"(,{"outbounds":[{"protocol":"x","streamSettings":5}]}])";
  // The second document's streamSettings is a number; its refusal throws out of parseMany, so the
  // good first document is lost too, and "index 0" counts outbounds inside the refused document.
  EXPECT_EQ(errorOf(text),
            "Invalid argument(s): Xray outbound at index 0 has invalid streamSettings");
}

TEST(SubscriptionTest, SingBoxConfigurationYieldsOnlyConvertibleOutbounds) {
  std::string text = R"({"outbounds":[
    {"type":"selector","tag":"select","outbounds":["v"]},
    {"type":"vless","tag":"v","server":"v.example","server_port":443,"uuid":"id-1","flow":"xtls-rprx-vision",
     "tls":{"enabled":true,"server_name":"sni.example","alpn":["h2","http/1.1"],"utls":{"enabled":true,"fingerprint":"chrome"},
            "reality":{"enabled":true,"public_key":"PUB","short_id":"ab"}},
     "transport":{"type":"ws","path":"/ws","headers":{"Host":"cdn.example"}}},
    {"type":"direct","tag":"direct"},
    {"type":"block","tag":"block"},
    {"type":"vless","tag":"no-port","server":"v.example","uuid":"id"}]})";
  // The selector, direct and block outbounds have no conversion, and the last VLESS outbound lacks
  // server_port, so one entry is left.
  Entries entries = Corvane::parseMany(text);
  ASSERT_EQ(entries.size(), 1u);
  // Security fields come before transport fields in the link, and the ALPN list is joined with a
  // comma that is then percent-encoded.
  EXPECT_EQ(
      entries[0]->url(),
      "vless://id-1@v.example:443?type=ws&security=reality&flow=xtls-rprx-vision&sni=sni.example"
      "&alpn=h2%2Chttp%2F1.1&fp=chrome&pbk=PUB&sid=ab&host=cdn.example&path=%2Fws#v");
  Json stream = entries[0]->fullConfiguration()["outbounds"][0]["streamSettings"];
  EXPECT_EQ(stream["network"], "ws");
  EXPECT_EQ(stream["realitySettings"]["publicKey"], "PUB");
}

TEST(SubscriptionTest, SingBoxLinkConversions) {
  // Each outbound is wrapped in an array: with no tag the server becomes the remark, a space in
  // the password is percent-encoded, a SOCKS outbound without password still links, an IPv6 server
  // is bracketed, a path list gives its first item, and headers other than Host move into a
  // percent-encoded extra.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"trojan","server":"t.example","server_port":8443,"password":"p w"})",
       "trojan://p%20w@t.example:8443?type=tcp&security=none#t.example"},
      {R"({"type":"trojan","tag":"g","server":"t.example","server_port":443,"password":"pw","tls":{"enabled":true,"server_name":"s"},
          "transport":{"type":"grpc","service_name":"svc"}})",
       "trojan://pw@t.example:443?type=grpc&security=tls&sni=s&serviceName=svc#g"},
      {R"({"type":"shadowsocks","tag":"s s","server":"s.example","server_port":8388,"method":"aes-128-gcm","password":"pw"})",
       "ss://" + std::string("YWVzLTEyOC1nY206cHc%3D") + "@s.example:8388#s%20s"},
      {R"({"type":"socks","server":"k.example","server_port":1080,"username":"u"})",
       "socks://dTo%3D@k.example:1080#k.example"},
      {R"({"type":"vless","tag":"up","server":"2001:db8::2","server_port":443,"uuid":"u",
          "transport":{"type":"httpupgrade","path":["/u"],"headers":{"Host":"h.example","X-Key":"v"}}})",
       "vless://u@[2001:db8::2]:443?type=httpupgrade&security=none&host=h.example&path=%2Fu"
       "&extra=%7B%22headers%22%3A%7B%22X-Key%22%3A%22v%22%7D%7D#up"},
  };
  for (const auto& [outbound, link] : cases) {
    Entries entries = Corvane::parseMany("[" + outbound + "]");
    ASSERT_EQ(entries.size(), 1u) << outbound;
    EXPECT_EQ(entries[0]->url(), link);
  }
}

TEST(SubscriptionTest, ShareLinesSkipCommentsBlankLinesAndOtherSchemes) {
  // The body mixes CRLF, a lone CR before CRLF, padding spaces, a comment line, a commented-out
  // link and an http link; only the three proxy links may give entries.
  std::string text =
      "# my servers\r\n\r\n  vless://a@v.example:1#one  \n"
      "http://not-a-proxy.example\n#vless://commented@x:1\n"
      "trojan://pw@t.example:2#two\r\r\nss://" +
      base64Encode("aes-128-gcm:pw") + "@s.example:3#three\n";
  Entries entries = Corvane::parseMany(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->remark(), "one");
  EXPECT_EQ(entries[1]->remark(), "two");
  EXPECT_EQ(entries[2]->port(), 3);
  // One bad line fails the whole body, even after a good line was read.
  EXPECT_EQ(errorOf("vless://a@v.example:1#ok\nvless://bad host:1\n"),
            "Invalid argument(s): url is invalid");
}

TEST(SubscriptionTest, Base64BodyOfLinksOrClash) {
  std::string lines = "vless://a@v.example:1#one\nhy2://pw@h.example:2#two\n";
  std::string body = base64Encode(lines);
  // White space inside and the URL-safe alphabet are accepted.
  std::string wrapped = body.substr(0, 10) + "\n " + body.substr(10);
  for (char& c : wrapped) c = c == '+' ? '-' : c == '/' ? '_' : c;
  EXPECT_EQ(urlsOf(Corvane::parseMany(wrapped)),
            (std::vector<std::string>{"vless://a@v.example:1#one", "hy2://pw@h.example:2#two"}));

  // A Clash body is recognised after base64 decoding too; with no tls key the trojan link gets
  // security=tls.
  std::string clash =
      "proxies:\n  - {name: c, type: trojan, server: t.example, port: 443, password: pw}\n";
  EXPECT_EQ(urlsOf(Corvane::parseMany(base64Encode(clash))),
            (std::vector<std::string>{"trojan://pw@t.example:443?type=tcp&security=tls#c"}));
  // The words decode but match no format, so the error is the generic one.
  EXPECT_EQ(errorOf(base64Encode("just some words")),
            "Invalid argument(s): subscription is invalid or unsupported");
  // Half a base64 body followed by characters outside the alphabet, with no "proxies" in the raw
  // text, leaves every reader empty-handed.
  EXPECT_EQ(errorOf(body.substr(0, body.size() / 2) + "!!garbage!!"),
            "Invalid argument(s): subscription is invalid or unsupported");
}

TEST(SubscriptionTest, EmptyAndUnsupported) {
  EXPECT_EQ(errorOf(""), "Invalid argument(s): subscription is empty");
  // Trimming also removes the UTF-8 no-break space, so this body counts as empty.
  EXPECT_EQ(errorOf(" \r\n\t\xC2\xA0"), "Invalid argument(s): subscription is empty");
  // Each is a near miss: plain words, JSON with nothing to convert, an outbound with neither
  // protocol nor type, proxies that is not a list, an unsupported Clash type, and bytes that are
  // not UTF-8.
  for (const char* text : {"hello", "{}", "[]", R"({"outbounds":[{"x":1}]})", "proxies: 5",
                           "proxies:\n  - {type: snell, server: a, port: 1}", "\xFF\xFE\xFD"}) {
    EXPECT_EQ(errorOf(text), "Invalid argument(s): subscription is invalid or unsupported") << text;
  }
}

// Block and flow items together, with three that must be skipped: a VLESS proxy without uuid, an
// HTTP proxy with a path and a bare string. The top-level port is ignored, and the quoted "8080"
// checks that a text port is accepted.
constexpr const char* kClash = R"(
port: 7890
proxies:
  - name: "vless reality"
    type: vless
    server: v.example
    port: 443
    uuid: 11111111-2222
    network: grpc
    tls: true
    servername: sni.example
    client-fingerprint: chrome
    flow: xtls-rprx-vision
    reality-opts: {public-key: PUB, short-id: "0a"}
    grpc-opts: {grpc-service-name: svc}
  - {name: vm, type: vmess, server: m.example, port: "8080", uuid: u, alterId: 0, network: ws, tls: true,
     ws-opts: {path: /ws, headers: {Host: cdn.example}}, alpn: [h2, http/1.1]}
  - {name: tj-none, type: trojan, server: t.example, port: 443, password: pw, tls: false}
  - {name: tj-default, type: Trojan, server: t.example, port: 443, password: pw, sni: s.example}
  - {name: ss, type: ss, server: s.example, port: 8388, cipher: chacha20-ietf-poly1305, password: "p@ss:word"}
  - {name: s5, type: socks5, server: k.example, port: 1080, username: u, password: p}
  - {name: missing-uuid, type: vless, server: v.example, port: 443}
  - {name: h, type: http, server: p.example, port: 3128, path: /x}
  - {name: upgrade, type: vless, server: u.example, port: 443, uuid: u, network: httpupgrade,
     httpupgrade-opts: {path: /up, headers: {host: up.example, X-Token: t}}}
  - just a text
)";

TEST(ClashTest, LinkConversions) {
  // Seven links from ten items, in input order: the grpc VLESS takes its host from servername, the
  // VMess link is base64 JSON in a fixed key order, a trojan with tls: false gets none while one
  // without a tls key gets tls and its type matches in any case, socks5 becomes socks, and
  // httpupgrade moves non-host headers into extra.
  EXPECT_EQ(
      urlsOf(Corvane::parseMany(kClash)),
      (std::vector<std::string>{
          "vless://11111111-2222@v.example:443?type=grpc&security=reality&flow=xtls-rprx-vision"
          "&sni=sni.example&fp=chrome&pbk=PUB&sid=0a&host=sni.example&serviceName=svc#vless%"
          "20reality",
          "vmess://" +
              base64Encode(
                  R"({"v":"2","ps":"vm","add":"m.example","port":"8080","id":"u","aid":"0",)"
                  R"("scy":"auto","net":"ws","type":"none","host":"cdn.example","path":"/ws",)"
                  R"("tls":"tls","sni":"","fp":"","alpn":"h2,http/1.1"})"),
          "trojan://pw@t.example:443?type=tcp&security=none#tj-none",
          "trojan://pw@t.example:443?type=tcp&security=tls&sni=s.example#tj-default",
          "ss://" + std::string("Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwQHNzOndvcmQ%3D") +
              "@s.example:8388#ss",
          "socks://dTpw@k.example:1080#s5",
          "vless://u@u.example:443?type=httpupgrade&security=none&host=up.example&path=%2Fup"
          "&extra=%7B%22headers%22%3A%7B%22X-Token%22%3A%22t%22%7D%7D#upgrade",
      }));
}

TEST(ClashTest, ShadowsocksPasswordSurvivesTheRoundTrip) {
  Entries entries = Corvane::parseMany(kClash);
  // Index 4 is the ss entry and 5 the socks entry, counting only entries that survived; the '@'
  // and ':' in the password must come back intact through the encoded link.
  Json server = entries[4]->fullConfiguration()["outbounds"][0]["settings"]["servers"][0];
  EXPECT_EQ(server["method"], "chacha20-ietf-poly1305");
  EXPECT_EQ(server["password"], "p@ss:word");
  Json user = entries[5]->fullConfiguration()["outbounds"][0]["settings"]["servers"][0]["users"][0];
  // SOCKS users are written with level 8.
  EXPECT_EQ(writeJson(user), R"({"level":8,"user":"u","pass":"p"})");
}

TEST(ClashTest, ClashWrittenAsJsonIsReadAsYaml) {
  // JSON is valid YAML, and no JSON reader takes this body as Xray or sing-box, so the Clash step
  // reads it.
  std::string text =
      R"({"proxies":[{"name":"j","type":"vless","server":"v.example","port":443,"uuid":"u"}]})";
  EXPECT_EQ(urlsOf(Corvane::parseMany(text)),
            (std::vector<std::string>{"vless://u@v.example:443?type=tcp&security=none#j"}));
}

// Wraps one proxy outbound in the document the DocumentTest conversions write: a local SOCKS
// inbound with sniffing, then the proxy, direct and blackhole outbounds, and AsIs routing.
std::string fullDocument(const std::string& remark, const std::string& outbound) {
  return R"({"remarks":")" + remark +
         R"(","log":{"loglevel":"error"},"inbounds":[{"tag":"in_proxy","listen":"127.0.0.1","port":10807,)"
         R"("protocol":"socks","settings":{"auth":"noauth","udp":true,"userLevel":8},)"
         R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"metadataOnly":false}}],"outbounds":[)" +
         outbound +
         R"(,{"tag":"direct","protocol":"freedom","settings":{"domainStrategy":"AsIs"}},)"
         R"({"tag":"blackhole","protocol":"blackhole"}],"routing":{"domainStrategy":"AsIs"}})";
}

// A proxies text starting with '[' is taken as a sing-box outbound array; anything else is placed
// under a Clash proxies key.
struct DocumentCase {
  const char* name;
  std::string proxies;   // YAML list items of a Clash "proxies" or a sing-box outbound array
  std::string document;  // compact full configuration; empty when the proxy is skipped
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class DocumentTest : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentTest, ConvertsToAWholeDocument) {
  const DocumentCase& c = GetParam();
  std::string text = c.proxies.front() == '[' ? c.proxies : "proxies:\n" + c.proxies;
  // An empty document marks a proxy that must be skipped, which leaves the body with no entries
  // and so the generic error.
  if (c.document.empty()) {
    EXPECT_EQ(errorOf(text), "Invalid argument(s): subscription is invalid or unsupported");
    return;
  }
  Entries entries = Corvane::parseMany(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(writeJson(entries[0]->fullConfiguration()), c.document);
}

// The HTTP proxy with a path and the Hysteria2 and WireGuard ones without their secret are
// skipped. Elsewhere an empty header value is dropped, a proxy without a name takes the server as
// remark, hy2 is an alias, skip-cert-verify and the sing-box insecure flag leave nothing behind,
// prefer-ipv4 becomes ForceIPv4v6 while an unknown strategy passes through, a reserved list
// holding 300, which does not fit a byte, is left out, and the text "TRUE" becomes a boolean.
INSTANTIATE_TEST_SUITE_P(
    Conversions, DocumentTest,
    testing::Values(
        DocumentCase{"clash_http_with_path",
                     "  - {name: h, type: http, server: p.example, port: 3128, path: /x}\n", ""},
        DocumentCase{
            "clash_http_plain",
            "  - {name: h, type: http, server: p.example, port: 3128, username: u, password: p,"
            " headers: {X-A: \"1\", X-B: \"\"}}\n",
            fullDocument("h",
                         R"({"tag":"proxy","protocol":"http","settings":{"address":"p.example",)"
                         R"("port":3128,"user":"u","pass":"p","headers":{"X-A":"1"}}})")},
        DocumentCase{
            "clash_https",
            "  - {type: https, server: p.example, port: 443, alpn: \"h2,http/1.1\", "
            "client-fingerprint: chrome}\n",
            fullDocument(
                "p.example",
                R"({"tag":"proxy","protocol":"http","settings":{"address":"p.example","port":443},)"
                R"("streamSettings":{"network":"raw","security":"tls","tlsSettings":{"serverName":"p.example",)"
                R"("alpn":["h2","http/1.1"],"fingerprint":"chrome"}}})")},
        DocumentCase{"clash_hysteria2_without_auth",
                     "  - {name: y, type: hysteria2, server: y.example, port: 443}\n", ""},
        DocumentCase{
            "clash_hysteria2",
            "  - {name: y, type: hy2, server: y.example, port: 443, password: pw, "
            "udp-idle-timeout: 60,"
            " skip-cert-verify: true, pcs: AB}\n",
            fullDocument(
                "y",
                R"({"tag":"proxy","protocol":"hysteria","settings":{"version":2,"address":"y.example",)"
                R"("port":443},"streamSettings":{"network":"hysteria","security":"tls",)"
                R"("tlsSettings":{"serverName":"y.example","pinnedPeerCertSha256":"AB"},)"
                R"("hysteriaSettings":{"version":2,"auth":"pw","udpIdleTimeout":60}}})")},
        DocumentCase{
            "clash_wireguard",
            "  - {name: wg, type: wireguard, server: w.example, port: 51820, private-key: PRIV,"
            " public-key: PUB, ip: 10.0.0.2, ipv6: \"fd00::2\", reserved: \"1, 2 3\", mtu: 1280,"
            " domain-strategy: prefer-ipv4, allowed-ips: \"0.0.0.0/0, ::/0\", keepalive: 25}\n",
            fullDocument(
                "wg",
                R"({"tag":"proxy","protocol":"wireguard","settings":{"secretKey":"PRIV",)"
                R"("address":["10.0.0.2","fd00::2"],"peers":[{"publicKey":"PUB",)"
                R"("endpoint":"w.example:51820","keepAlive":25,"allowedIPs":["0.0.0.0/0","::/0"]}],)"
                R"("mtu":1280,"reserved":"AQID","domainStrategy":"ForceIPv4v6"}})")},
        DocumentCase{
            "clash_wireguard_reserved_list_too_big",
            "  - {type: wireguard, server: w.example, port: 1, private-key: K, public-key: P,"
            " reserved: [1, 300, 2], domain-strategy: Custom-Thing}\n",
            fullDocument("w.example",
                         R"({"tag":"proxy","protocol":"wireguard","settings":{"secretKey":"K",)"
                         R"("peers":[{"publicKey":"P","endpoint":"w.example:1"}],)"
                         R"("domainStrategy":"Custom-Thing"}})")},
        DocumentCase{"clash_wireguard_without_key",
                     "  - {type: wireguard, server: w.example, port: 1, public-key: P}\n", ""},
        DocumentCase{
            "singbox_wireguard",
            R"([{"type":"wireguard","tag":"w","server":"w.example","server_port":51820,"private_key":"K",)"
            R"("peer_public_key":"P","local_address":["10.0.0.2/32"],"reserved":[0,0,1],"no_kernel_tun":"TRUE"}])",
            fullDocument(
                "w",
                R"({"tag":"proxy","protocol":"wireguard","settings":{"secretKey":"K",)"
                R"("address":["10.0.0.2/32"],"peers":[{"publicKey":"P","endpoint":"w.example:51820"}],)"
                R"("reserved":"AAAB","noKernelTun":true}})")},
        DocumentCase{
            "singbox_hysteria2",
            R"([{"type":"hysteria2","tag":"y","server":"y.example","server_port":8443,"password":"pw",)"
            R"("tls":{"enabled":true,"server_name":"s.example","insecure":true,"alpn":["h3"]}}])",
            fullDocument(
                "y",
                R"({"tag":"proxy","protocol":"hysteria","settings":{"version":2,"address":"y.example",)"
                R"("port":8443},"streamSettings":{"network":"hysteria","security":"tls",)"
                R"("tlsSettings":{"serverName":"s.example","alpn":["h3"]},)"
                R"("hysteriaSettings":{"version":2,"auth":"pw"}}})")},
        DocumentCase{
            "singbox_http",
            R"([{"type":"http","server":"p.example","server_port":8080,"username":"u"}])",
            fullDocument("p.example",
                         R"({"tag":"proxy","protocol":"http","settings":{"address":"p.example",)"
                         R"("port":8080,"user":"u"}})")}),
    [](const testing::TestParamInfo<DocumentCase>& param) {
      return std::string(param.param.name);
    });

// Input a hostile or broken subscription may hold: each gives an error or a bounded result,
// quickly, without exhausting the stack.
TEST(HostileInputTest, DeepNesting) {
  // Each body nests 100000 brackets, or 3000 block levels, and must still end in the ordinary
  // error.
  const std::string json_deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string yaml_flow_deep =
      "proxies: " + std::string(100000, '[') + std::string(100000, ']');
  std::string yaml_block_deep = "proxies:\n";
  // Line i has i + 1 spaces, so each "- " opens a list inside the one above it.
  for (int i = 0; i < 3000; ++i) yaml_block_deep += std::string(i + 1, ' ') + "- \n";
  for (const std::string& text : {json_deep, yaml_flow_deep, yaml_block_deep}) {
    EXPECT_EQ(errorOf(text), "Invalid argument(s): subscription is invalid or unsupported");
  }
}

TEST(HostileInputTest, YamlAliasBombIsRefused) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char previous = 'a';
  for (char name = 'b'; name <= 'k'; ++name) {
    bomb += std::string(1, name) + ": &" + name + " [";
    // Every anchor from b to k is a list of ten aliases to the anchor before, so each level
    // multiplies the expanded size by ten.
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + previous;
    bomb += "]\n";
    previous = name;
  }
  bomb += "proxies: [*k]\n";  // 10^11 nodes when expanded
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf(bomb), "Invalid argument(s): subscription is invalid or unsupported");
  // The whole call, refusal included, must finish within a loose 20-second wall-clock bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Aliases that expand moderately are still read.
  std::string shared =
      "common: &c {type: trojan, server: t.example, port: 443, password: pw}\n"
      "proxies: [*c, *c]\n";
  // Two aliases to one mapping give two proxies.
  EXPECT_EQ(Corvane::parseMany(shared).size(), 2u);
}

TEST(HostileInputTest, InvalidUtf8) {
  // Invalid UTF-8 before otherwise valid JSON makes the whole body unsupported.
  EXPECT_EQ(errorOf("\xC0\xAF\xED\xA0\x80{\"outbounds\":[]}"),
            "Invalid argument(s): subscription is invalid or unsupported");
  // Invalid bytes inside a Clash name reach the link and come out replaced.
  Entries entries = Corvane::parseMany(
      "proxies:\n  - {name: \"a\xFF\", type: trojan, server: t.example, port: 1, password: p}\n");
  ASSERT_EQ(entries.size(), 1u);
  // The bad byte is replaced by the UTF-8 encoding of the replacement character U+FFFD.
  EXPECT_EQ(entries[0]->remark(), "a\xEF\xBF\xBD");
}

TEST(HostileInputTest, OneMegabyteShareLine) {
  // The path is 1 << 20 = 1048576 bytes of 'p' after the '/', so the written path is 1048577
  // bytes.
  std::string line =
      "vless://id@v.example:443?type=ws&path=/" + std::string(1 << 20, 'p') + "#long";
  Entries entries = Corvane::parseMany(line + "\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]
                ->fullConfiguration()["outbounds"][0]["streamSettings"]["wsSettings"]["path"]
                .get<std::string>()
                .size(),
            (1u << 20) + 1);
  // A 1 MiB scheme is none of the known ones, so no share line is read and the body ends in the
  // generic error.
  EXPECT_EQ(errorOf(std::string(1 << 20, 'x') + "://y"),
            "Invalid argument(s): subscription is invalid or unsupported");
}

TEST(HostileInputTest, FiftyMegabytesOfText) {
  std::string words;
  // 50u << 20 is 52428800 bytes of lines without "proxies", so the Clash step returns before
  // reading any YAML.
  words.reserve(50u << 20);
  while (words.size() < (50u << 20)) words += "lorem ipsum: dolor sit amet\n";
  EXPECT_EQ(errorOf(words), "Invalid argument(s): subscription is invalid or unsupported");
  // YAML beyond 8 MB is not read at all.
  words.insert(0, "proxies:\n  - {type: trojan, server: t.example, port: 1, password: p}\n");
  // A valid Clash proxy at the front does not help: the body is far over the 8 MiB limit, so the
  // YAML is never read.
  EXPECT_EQ(errorOf(words), "Invalid argument(s): subscription is invalid or unsupported");
  std::string garbage_base64(50u << 20, 'A');
  // One '*' is the only character outside the base64 alphabet in 50 MiB of 'A'.
  garbage_base64[1234] = '*';
  EXPECT_EQ(errorOf(garbage_base64), "Invalid argument(s): subscription is invalid or unsupported");
}

}  // namespace
}  // namespace corvane::url
