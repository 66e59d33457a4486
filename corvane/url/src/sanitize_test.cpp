/*
 * Checks sanitizeXrayJson against a table of input and output pairs. Each pair runs twice: once on
 * a borrowed tree, which must come back unchanged, and once on a moved tree, which is cleaned in
 * place. The two code paths must therefore give the same result. Further tests cover model objects
 * being written and then cleaned, the nesting depth limit, the StateError texts raised when a
 * model lacks a required part, the key order of stream settings, and the display texts of the
 * error types.
 */
#include "corvane/url/sanitize.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "corvane/url/errors.h"
#include "corvane/url/xray_config.h"

namespace corvane::url {
namespace {

struct SanitizeCase {
  const char* name;
  const char* input;
  const char* output;  // compact JSON; "null" when nothing is left
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

class SanitizeTest : public testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, CleansTheTree) {
  const SanitizeCase& c = GetParam();
  Json input = Json::parse(c.input);
  // The copy does two jobs: it proves the borrowed input was left untouched, then it is moved into
  // the in-place overload.
  Json copy = input;
  EXPECT_EQ(writeJson(sanitizeXrayJson(input)), c.output);
  EXPECT_EQ(input, copy) << "the input must not change";
  // A tree handed over is cleaned in place, to the same result.
  EXPECT_EQ(writeJson(sanitizeXrayJson(std::move(copy))), c.output);
}

// The case names also become test name suffixes through the generator at the end, so each must be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, SanitizeTest,
    testing::Values(
        SanitizeCase{"allow_insecure_in_tls",
                     R"({"tlsSettings":{"serverName":"a.example","allowInsecure":true}})",
                     R"({"tlsSettings":{"serverName":"a.example"}})"},
        SanitizeCase{"allow_insecure_top_level", R"({"allowInsecure":false,"a":1})", R"({"a":1})"},
        SanitizeCase{"allow_insecure_only", R"({"allowInsecure":true})", "null"},
        SanitizeCase{"network_lower_case", R"({"streamSettings":{"network":"WS"}})",
                     R"({"streamSettings":{"network":"ws"}})"},
        SanitizeCase{"network_anywhere", R"({"inbounds":[{"settings":{"network":"TCP,UDP"}}]})",
                     R"({"inbounds":[{"settings":{"network":"tcp,udp"}}]})"},
        SanitizeCase{"network_not_text", R"({"network":5})", R"({"network":5})"},
        SanitizeCase{"canonical_wins", R"({"xHTTPSettings":{"a":1},"xhttpSettings":{"b":2},"c":3})",
                     R"({"xhttpSettings":{"b":2},"c":3})"},
        SanitizeCase{"alias_moves_to_end",
                     R"({"splitHTTPSettings":{"path":"/"},"network":"SPLITHTTP"})",
                     R"({"network":"splithttp","splithttpSettings":{"path":"/"}})"},
        SanitizeCase{
            "aliases_in_row_order",
            R"({"splitHTTPSettings":{"a":1},"httpUpgradeSettings":{"b":2},"xHTTPSettings":{"c":3}})",
            R"({"xhttpSettings":{"c":3},"httpupgradeSettings":{"b":2},"splithttpSettings":{"a":1}})"},
        SanitizeCase{"alias_inside_alias_value",
                     R"({"x":{"httpUpgradeSettings":{"allowInsecure":1,"path":"/u"}}})",
                     R"({"x":{"httpupgradeSettings":{"path":"/u"}}})"},
        SanitizeCase{"empty_alias_vanishes", R"({"xHTTPSettings":{"a":null},"k":1})", R"({"k":1})"},
        SanitizeCase{"empty_rules_vanish", R"({"routing":{"domainStrategy":"AsIs","rules":[]}})",
                     R"({"routing":{"domainStrategy":"AsIs"}})"},
        SanitizeCase{"all_null_settings_vanish",
                     R"({"settings":{"a":null,"b":{"c":null}},"d":[null,[]]})", "null"},
        SanitizeCase{"empty_text_false_zero_stay", R"({"flow":"","show":false,"level":0,"x":null})",
                     R"({"flow":"","show":false,"level":0})"},
        SanitizeCase{"array_keeps_order", R"([3,null,{"a":null},"",[1]])", R"([3,"",[1]])"},
        SanitizeCase{"scalars_unchanged", R"("text")", R"("text")"}),
    [](const testing::TestParamInfo<SanitizeCase>& param) {
      // gtest refuses duplicate or non-identifier parameter names, so a new case needs a fresh
      // name of this form.
      return std::string(param.param.name);
    });

// The model overload writes the object out and then cleans it; the test expects a default
// XrayRouting to clean down to domainStrategy alone, and the socks tunnel to keep false values and
// its written key order.
TEST(SanitizeTest, ModelObjectsAreWrittenAndCleaned) {
  XrayRouting routing;
  EXPECT_EQ(writeJson(sanitizeXrayJson(routing)), R"({"domainStrategy":"AsIs"})");
  EXPECT_EQ(
      writeJson(sanitizeXrayJson(XrayInbound::localSocksTunnel())),
      R"({"tag":"in_proxy","port":10807,"protocol":"socks","listen":"127.0.0.1",)"
      R"("settings":{"auth":"noauth","udp":true,"userLevel":8},)"
      R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"metadataOnly":false}})");
}

TEST(SanitizeTest, RefusesTreesDeeperThanTheLimit) {
  Json deep = Json::array();
  // Moving the previous array into the new one avoids copying the whole chain on each of the 1000
  // rounds; the test relies on kMaxJsonDepth being below 1000.
  for (int i = 0; i < 1000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW(sanitizeXrayJson(deep), ArgumentError);
}

// Each case writes a model that lacks one required part and must throw StateError with exactly the
// given display text; a write that returns normally is reported by that text.
TEST(ModelTest, WritingFailsWithStateErrors) {
  struct Case {
    std::function<void()> write;
    std::string display;
  };
  XrayConfigDocument no_inbound;
  // This document has an outbound but no inbound, so only the inbound rule can fail.
  no_inbound.outbounds.push_back(XrayOutbound::proxy("vless", Json::object(), std::nullopt));
  XrayConfigDocument no_outbound;
  no_outbound.inbounds.push_back(XrayInbound::localSocksTunnel());
  // A default XrayStreamSettings has an empty network, which writing refuses.
  XrayStreamSettings no_network;
  std::vector<Case> cases = {
      {[] { XrayOutbound().toJson(); }, "Bad state: Xray outbound protocol must not be empty"},
      {[&] { no_network.toJson(); }, "Bad state: Xray streamSettings.network must not be empty"},
      {[&] { no_inbound.toJson(); }, "Bad state: Xray config must contain at least one inbound"},
      {[&] { no_outbound.toJson(); }, "Bad state: Xray config must contain at least one outbound"},
  };
  for (const Case& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << "no error for " << c.display;
    } catch (const StateError& error) {
      EXPECT_EQ(error.displayText(), c.display);
    }
  }
}

// The expected text follows the model's own key order, not the order in which the fields were set;
// security stays as "" because cleaning only drops nulls and emptied containers.
TEST(ModelTest, StreamSettingsKeepTheirKeyOrder) {
  XrayStreamSettings settings;
  settings.network = "tcp";
  settings.sockopt = Json{{"mark", 1}};
  settings.tlsSettings = Json{{"serverName", "s"}};
  settings.h2Setting = Json{{"path", "/"}};
  settings.rawSettings = Json{{"a", 1}};
  EXPECT_EQ(writeJson(sanitizeXrayJson(settings)),
            R"({"network":"tcp","security":"","rawSettings":{"a":1},"h2Setting":{"path":"/"},)"
            R"("tlsSettings":{"serverName":"s"},"sockopt":{"mark":1}})");
}

// The prefixes come from the error types: ArgumentError with a name and a value adds both, and
// StateError puts its prefix into what() as well.
TEST(ErrorTest, DisplayTexts) {
  EXPECT_EQ(ArgumentError("url is invalid").displayText(), "Invalid argument(s): url is invalid");
  EXPECT_EQ(ArgumentError("must be positive", "port", "-1").displayText(),
            "Invalid argument (port): must be positive: \"-1\"");
  EXPECT_EQ(FormatError("bad").displayText(), "FormatException: bad");
  EXPECT_STREQ(StateError("x").what(), "Bad state: x");
}

}  // namespace
}  // namespace corvane::url
