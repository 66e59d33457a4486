// Every link kind: what it reads and the proxy outbound it writes.
#include "corvane/url/share_links.h"

#include <gtest/gtest.h>

#include <ostream>

#include "base64.h"
#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"

namespace corvane::url {
namespace {

// One row of the link table: the link text and what the parsed entry must report, down to the
// exact compact JSON of its proxy outbound.
struct LinkCase {
  const char* name;
  std::string link;
  std::string remark;
  std::string address;
  // The port as the entry reports it; rows whose link has no port expect 443.
  int port;
  std::string outbound;  // compact proxy outbound of the full configuration
};

// Lets gtest name a failing row by its name rather than printing the whole struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// A vmess link as these tests build one: the JSON body base64-encoded, with padding as
// base64Encode writes it, right after the scheme.
std::string vmess(const std::string& json) { return "vmess://" + base64Encode(json); }

// Fragments shared by many expected outbounds; each row splices them in only where its JSON holds
// that block.
constexpr const char* kMux = R"("mux":{"enabled":false,"concurrency":8})";
constexpr const char* kTcp = R"("tcpSettings":{"header":{"type":"none"}})";

class LinkTest : public testing::TestWithParam<LinkCase> {};

// Parses with Corvane::parse and checks the reported fields, then the full configuration, whose
// first outbound must match the row exactly.
TEST_P(LinkTest, ParsesTheLink) {
  const LinkCase& c = GetParam();
  std::unique_ptr<CorvaneURL> entry = Corvane::parse(c.link);
  EXPECT_EQ(entry->remark(), c.remark);
  EXPECT_EQ(entry->address(), c.address);
  EXPECT_EQ(entry->port(), c.port);
  Json config = entry->fullConfiguration();
  // Comparing compact text checks key order as well as values, so reordering the keys the outbound
  // builder writes breaks these rows.
  EXPECT_EQ(writeJson(config["outbounds"][0]), c.outbound);
  // Always the one local inbound and three outbounds, the proxy first.
  ASSERT_EQ(config["inbounds"].size(), 1u);
  ASSERT_EQ(config["outbounds"].size(), 3u);
  EXPECT_EQ(config["outbounds"][1]["tag"], "direct");
  EXPECT_EQ(config["outbounds"][2]["tag"], "blackhole");
}

// Notable rows: a host is expected lower-cased, and a "+" in the fragment reads as a space. An
// IPv6 host loses its brackets, and a vmess port may be a number or a text. A vmess sni gives way
// to the host. Trojan keeps its password percent-encoded and defaults to tls unless security=none.
// A socks body with a leading colon keeps an empty user. Hysteria2 drops the insecure flags and a
// non-numeric idle timeout.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkTest,
    testing::Values(
        LinkCase{
            "vless_defaults", "vless://0d9c-uuid@v.example#Home%20server", "Home server",
            "v.example", 443,
            R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"v.example","port":443,)"
            R"("users":[{"id":"0d9c-uuid","security":"auto","level":8,"encryption":"none","flow":""}]}]},)"
            R"("streamSettings":{"network":"tcp","security":"",)" +
                std::string(kTcp) + "}," + kMux + "}"},
        LinkCase{
            "vless_flow_and_unencoded_persian_remark",
            "vless://"
            "u@V.Example:8443?security=tls&flow=xtls-rprx-vision&encryption=none#سرور+آلمان",
            "سرور آلمان", "v.example", 8443,
            R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"v.example","port":8443,)"
            R"("users":[{"id":"u","security":"auto","level":8,"encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
            R"("streamSettings":{"network":"tcp","security":"tls",)" +
                std::string(kTcp) +
                R"(,"tlsSettings":{"serverName":"","show":false,"publicKey":"","shortId":"","spiderX":""}},)" +
                kMux + "}"},
        LinkCase{
            "vless_ipv6", "vless://u@[2001:db8::1]:2053?type=grpc#v6", "v6", "2001:db8::1", 2053,
            R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"2001:db8::1","port":2053,)"
            R"("users":[{"id":"u","security":"auto","level":8,"encryption":"none","flow":""}]}]},)"
            R"("streamSettings":{"network":"grpc","security":"","grpcSettings":{"serviceName":"","multiMode":false}},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "vmess_number_port",
            vmess(R"({"ps":"VM","add":"m.example","port":8080,"id":"vid","net":"tcp","scy":""})"),
            "VM", "m.example", 8080,
            R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"m.example","port":8080,)"
            R"("users":[{"id":"vid","alterId":0,"security":"auto","level":8,"encryption":"","flow":""}]}]},)"
            R"("streamSettings":{"network":"tcp","security":"",)" +
                std::string(kTcp) + "}," + kMux + "}"},
        LinkCase{
            "vmess_ws_tls",
            vmess(
                R"({"v":"2","ps":"VM","add":"m.example","port":"8080","id":"vid","aid":"2","scy":"aes-128-gcm","net":"ws","type":"none","host":"h.example","path":"/p","tls":"tls","sni":"ignored.example","alpn":"h2","fp":""})"),
            "VM", "m.example", 8080,
            R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"m.example","port":8080,)"
            R"("users":[{"id":"vid","alterId":2,"security":"aes-128-gcm","level":8,"encryption":"","flow":""}]}]},)"
            R"("streamSettings":{"network":"ws","security":"tls","wsSettings":{"path":"/p","headers":{"Host":"h.example"}},)"
            R"("tlsSettings":{"serverName":"h.example","alpn":["h2"],"show":false}},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "trojan_without_query", "trojan://p%40ss@t.example:443#T", "T", "t.example", 443,
            R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example","method":"chacha20-poly1305",)"
            R"("ota":false,"password":"p%40ss","port":443,"level":8,"flow":""}]},)"
            R"("streamSettings":{"network":"tcp","security":"tls","tlsSettings":{"serverName":"",)"
            R"("fingerprint":"randomized","show":false}},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "trojan_security_none", "trojan://pw@t.example:8443?security=none&fp=chrome&flow=f#T",
            "T", "t.example", 8443,
            R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example","method":"chacha20-poly1305",)"
            R"("ota":false,"password":"pw","port":8443,"level":8,"flow":"f"}]},)"
            R"("streamSettings":{"network":"tcp","security":"none",)" +
                std::string(kTcp) + "}," + kMux + "}"},
        LinkCase{
            "trojan_grpc_default_tls",
            "trojan://pw@t.example?type=grpc&serviceName=g&sni=s.example", "", "t.example", 443,
            R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example","method":"chacha20-poly1305",)"
            R"("ota":false,"password":"pw","port":443,"level":8,"flow":""}]},)"
            R"("streamSettings":{"network":"grpc","security":"tls",)"
            R"("tlsSettings":{"serverName":"s.example","fingerprint":"randomized","show":false},)"
            R"("grpcSettings":{"serviceName":"g","multiMode":false}},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "shadowsocks_sip002",
            "ss://" + base64Encode("aes-256-gcm:pa:ss") + "@s.example:8388#SS", "SS", "s.example",
            8388,
            R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"s.example",)"
            R"("method":"aes-256-gcm","ota":false,"password":"pa:ss","port":8388,"level":8}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "shadowsocks_plain_user_info", "ss://chacha20-ietf-poly1305:secret@s.example:8388", "",
            "s.example", 8388,
            R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"s.example",)"
            R"("method":"chacha20-ietf-poly1305","ota":false,"password":"secret","port":8388,"level":8}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "shadowsocks_legacy",
            "ss://" + base64Encode("aes-128-gcm:pw@l.example:9000") + "#Legacy", "Legacy",
            "l.example", 9000,
            R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"l.example",)"
            R"("method":"aes-128-gcm","ota":false,"password":"pw","port":9000,"level":8}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "shadowsocks_with_query",
            "ss://" + base64Encode("aes-128-gcm:pw") +
                "@s.example:443?type=ws&security=tls&host=w.example",
            "", "s.example", 443,
            R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"s.example",)"
            R"("method":"aes-128-gcm","ota":false,"password":"pw","port":443,"level":8}]},)"
            R"("streamSettings":{"network":"ws","security":"tls","wsSettings":{"path":"/","headers":{"Host":"w.example"}},)"
            R"("tlsSettings":{"serverName":"w.example","show":false}},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "socks_user_and_pass", "socks://" + base64Encode("alice:pw") + "@k.example:1080#S", "S",
            "k.example", 1080,
            R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"k.example","level":8,)"
            R"("method":"chacha20-poly1305","ota":false,"password":"","port":1080,)"
            R"("users":[{"level":8,"user":"alice","pass":"pw"}]}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "socks_leading_colon", "socks://" + base64Encode(":pw") + "@k.example:1080", "",
            "k.example", 1080,
            R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"k.example","level":8,)"
            R"("method":"chacha20-poly1305","ota":false,"password":"","port":1080,)"
            R"("users":[{"level":8,"user":"","pass":"pw"}]}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "socks_user_only_plain", "socks://bob@k.example:1080", "", "k.example", 1080,
            R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"k.example","level":8,)"
            R"("method":"chacha20-poly1305","ota":false,"password":"","port":1080,)"
            R"("users":[{"level":8,"user":"bob"}]}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "socks_legacy", "socks://" + base64Encode("u:p@k.example:1081"), "", "k.example", 1081,
            R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"k.example","level":8,)"
            R"("method":"chacha20-poly1305","ota":false,"password":"","port":1081,)"
            R"("users":[{"level":8,"user":"u","pass":"p"}]}]},)"
            R"("streamSettings":{"network":"tcp","security":""},)" +
                std::string(kMux) + "}"},
        LinkCase{
            "hysteria2_insecure_ignored",
            "hysteria2://"
            "auth%2Fx@y.example:8443?insecure=1&allowInsecure=1&udpIdleTimeout=abc&alpn=h3#H",
            "H", "y.example", 8443,
            R"({"tag":"proxy","protocol":"hysteria","settings":{"version":2,"address":"y.example","port":8443},)"
            R"("streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"serverName":"y.example",)"
            R"("alpn":["h3"],"show":false},"hysteriaSettings":{"version":2,"auth":"auth/x"}}})"},
        LinkCase{
            "hy2_peer_and_idle_timeout",
            "hy2://a@y.example?peer=p.example&udp-idle-timeout=30&fp=chrome", "", "y.example", 443,
            R"({"tag":"proxy","protocol":"hysteria","settings":{"version":2,"address":"y.example","port":443},)"
            R"("streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"serverName":"p.example",)"
            R"("fingerprint":"chrome","show":false},"hysteriaSettings":{"version":2,"auth":"a","udpIdleTimeout":30}}})"}),
    [](const testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// Builds a body whose length is not a multiple of 3, so its base64 form ends in padding, then
// checks that the unpadded form and the URL-safe alphabet read alike.
TEST(VmessTest, BodyWithoutPaddingReadsAlike) {
  std::string json = R"({"add":"m.example","port":"1","id":"i","net":"tcp"})";
  while (json.size() % 3 == 0) json += ' ';
  std::string body = base64Encode(json);
  // Guards the premise: without padding, the unpadded comparison below would compare a link with
  // itself.
  ASSERT_EQ(body.back(), '=');
  // "=" appears only in the padding, so cutting at the first one removes just that.
  std::string unpadded = body.substr(0, body.find('='));
  EXPECT_EQ(Corvane::parse("vmess://" + unpadded)->getFullConfiguration(),
            Corvane::parse("vmess://" + body)->getFullConfiguration());
  // The URL-safe alphabet is read too.
  std::string url_safe = body;
  // Swaps "+" and "/" for "-" and "_"; the port check shows the body still decodes, though this
  // body may contain neither character.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  EXPECT_EQ(Corvane::parse("vmess://" + url_safe)->port(), 1);
}

// A legacy body with no "@" yields no method, password, host or port, so the test expects method
// "none", an empty password and the URI host as the address.
TEST(ShadowsocksTest, LegacyBodyWithoutAtKeepsTheUriHost) {
  std::string body = base64Encode("no-at-sign");
  auto link = Corvane::parse("ss://" + body + "#X");
  Json server = link->fullConfiguration()["outbounds"][0]["settings"]["servers"][0];
  EXPECT_EQ(server["method"], "none");
  EXPECT_EQ(server["password"], "");
  EXPECT_EQ(link->address(), "bm8tyxqtc2lnbg==");  // the URI host, lower-cased
}

// Every link here must be refused with the one generic ArgumentError text, whatever the reason; an
// accepted link is reported by its case name.
TEST(LinkTest, RefusedLinks) {
  // The vmess rows cover a body that is not an object, a missing or non-text net, a non-text host,
  // bad base64, bad JSON and bad UTF-8.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"capital scheme", "VLESS://id@h.example:443"},
      {"unknown scheme", "wireguard://key@h.example:51820"},
      {"no separator", "vless:id@h.example"},
      {"port out of range", "vless://id@h.example:70000"},
      {"space in host", "trojan://pw@h .example:443"},
      {"two user infos", "trojan://a@b@h.example:443"},
      {"vmess array", vmess(R"([{"add":"m.example"}])")},
      {"vmess without net", vmess(R"({"add":"m.example","port":1})")},
      {"vmess net not text", vmess(R"({"add":"m.example","net":5})")},
      {"vmess host not text", vmess(R"({"add":"m.example","net":"ws","host":["a"]})")},
      {"vmess not base64", "vmess://%%%%"},
      {"vmess not json", "vmess://" + base64Encode("not json")},
      {"vmess invalid utf-8", "vmess://" + base64Encode("{\"ps\":\"\xFF\",\"net\":\"tcp\"}")},
  };
  for (const auto& [name, link] : cases) {
    try {
      Corvane::parseFromURL(link);
      ADD_FAILURE() << "accepted: " << name;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.displayText(), "Invalid argument(s): url is invalid") << name;
    }
  }
}

// isShareLink accepts a scheme in any case but refuses a trailing line break, an empty scheme and
// plain http.
TEST(LinkTest, SingleLinkRecognition) {
  EXPECT_TRUE(Corvane::isShareLink("vless://id@h"));
  EXPECT_TRUE(Corvane::isShareLink("HY2://a@h"));
  EXPECT_FALSE(Corvane::isShareLink("vless://id@h\n"));
  EXPECT_FALSE(Corvane::isShareLink("://id@h"));
  EXPECT_FALSE(Corvane::isShareLink("http://h"));
  // A link followed by a line break goes to the subscription parser, which still finds it.
  auto entry = Corvane::parse("vless://id@h.example:1#A\r\n");
  EXPECT_EQ(entry->remark(), "A");
  // Leading spaces, a UTF-8 byte order mark and a trailing no-break space around the link are all
  // skipped when it is read.
  EXPECT_EQ(Corvane::parse("  \xEF\xBB\xBFvless://id@h.example:2#B\u00A0 ")->port(), 2);
}

// %FF in a parameter and a lone %C3 in the fragment are not valid UTF-8; the remark must come back
// as U+FFFD, and writing the compact configuration must not throw.
TEST(LinkTest, InvalidUtf8InALinkIsReplacedNotPassedOn) {
  auto entry = Corvane::parse("vless://id@h.example?path=%FF&type=ws#%C3");
  EXPECT_EQ(entry->remark(), "\xEF\xBF\xBD");
  EXPECT_NO_THROW(entry->getCompactConfiguration());
}

}  // namespace
}  // namespace corvane::url
