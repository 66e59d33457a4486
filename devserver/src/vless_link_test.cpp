/*
 * Checks the link builder and the configuration reader against exact expected links. The cases
 * cover encoding of the path and label, the default and custom remark prefix, leaving out the path
 * for non-ws transports, and a table of usability rules. Each row of that table must also decide
 * whether the built link is empty.
 */
#include "vless_link.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

ServerConfig config(const QJsonObject& data) { return ServerConfig::fromDocument(data); }

// A usable ws configuration; the table below changes it one key at a time.
const QJsonObject kWs{{"host", "h"},      {"port", 443},       {"transport", "ws"},
                      {"ws_path", "/ws"}, {"security", "tls"}, {"is_active", true}};

TEST(DevserverBuildVlessLink, MatchesTheClientsLinkForAWebSocketServer) {
  // The path "/ws" is query-encoded as %2Fws. The bullet in the label becomes its three UTF-8
  // bytes.
  EXPECT_EQ(buildVlessLink("UUID", "device-1", "phone", config(kWs)),
            "vless://UUID@h:443?encryption=none&type=ws&security=tls&sni=h&host=h&path=%2Fws"
            "#Tesmir%20%E2%80%A2%20phone");
}

TEST(DevserverBuildVlessLink, UsesPrefixDeviceIdAndEncodesTheLabel) {
  QJsonObject data = kWs;
  data["remark_prefix"] = "  My VPN ";
  EXPECT_EQ(buildVlessLink(" UUID ", "device-1", "", config(data)),
            "vless://UUID@h:443?encryption=none&type=ws&security=tls&sni=h&host=h&path=%2Fws"
            "#My%20VPN%20%E2%80%A2%20device-1");
  // The URI-component set keeps ' ( ) * ! ~ as they are. An & inside a non-ASCII name is encoded,
  // as are the letters' UTF-8 bytes.
  EXPECT_TRUE(buildVlessLink("UUID", "d", "a'b(c)*!~", config(data)).endsWith("a'b(c)*!~"));
  EXPECT_TRUE(buildVlessLink("UUID", "d", "لپ&تاپ", config(data))
                  .endsWith("%D9%84%D9%BE%26%D8%AA%D8%A7%D9%BE"));
}

TEST(DevserverBuildVlessLink, WritesNoPathForOtherTransports) {
  // Port given as text, transport and security in mixed case, and "yes" for active are all
  // accepted. Without ws no path pair is written.
  const QJsonObject data{{"host", "127.0.0.1"},
                         {"port", "20443"},
                         {"transport", "TCP"},
                         {"security", "None"},
                         {"is_active", "yes"}};
  EXPECT_EQ(buildVlessLink("u", "d", "n", config(data)),
            "vless://u@127.0.0.1:20443?encryption=none&type=tcp&security=none&sni=127.0.0.1"
            "&host=127.0.0.1#Tesmir%20%E2%80%A2%20n");
}

TEST(DevserverServerConfig, UsabilityRules) {
  struct Case {
    const char* name;
    QJsonObject change;
    bool usable;
  };
  const Case cases[] = {
      {"as is", {}, true},
      {"grpc without path", {{"transport", "grpc"}, {"ws_path", ""}}, true},
      {"ws without path", {{"ws_path", "  "}}, false},
      {"port 0", {{"port", 0}}, false},
      {"port 70000", {{"port", 70000}}, false},
      {"port text", {{"port", "abc"}}, true},  // not a number reads as 443
      {"no host", {{"host", " "}}, false},
      {"inactive", {{"is_active", false}}, false},
      {"inactive word", {{"is_active", "maybe"}}, false},
      {"active word", {{"is_active", " TRUE "}}, true},
      {"unknown transport", {{"transport", "kcp"}}, false},
      {"unknown security", {{"security", "xtls"}}, false},
      {"reality", {{"security", "reality"}}, true},
  };
  for (const Case& c : cases) {
    QJsonObject data = kWs;
    // Overwrites the base keys with the row's own, so an empty change tests kWs itself.
    for (auto it = c.change.begin(); it != c.change.end(); ++it) data[it.key()] = it.value();
    EXPECT_EQ(config(data).isUsable(), c.usable) << c.name;
    // The builder must agree with isUsable: the link is empty exactly when the configuration is
    // refused.
    EXPECT_EQ(buildVlessLink("u", "d", "n", config(data)).isEmpty(), !c.usable) << c.name;
  }
}

TEST(DevserverBuildVlessLink, NeedsAUuidAndADeviceId) {
  EXPECT_EQ(buildVlessLink("  ", "d", "n", config(kWs)), "");
  EXPECT_EQ(buildVlessLink("u", "", "n", config(kWs)), "");
}

TEST(DevserverPercentEncoding, QueryAndUriComponents) {
  // "*" is encoded in a query component but kept in a URI component. A space becomes "+" in the
  // first and "%20" in the second.
  EXPECT_EQ(encodeQueryComponent("a b/~-._*"), "a+b%2F~-._%2A");
  EXPECT_EQ(encodeUriComponent("a b/~-._*!'()"), "a%20b%2F~-._*!'()");
}

}  // namespace
}  // namespace devserver
