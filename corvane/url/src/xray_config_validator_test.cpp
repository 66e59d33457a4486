/*
 * Tests XrayConfigValidator through validateJsonString. A parameterised table pairs each input
 * text with the exact message expected, or with an empty message when the input must be accepted.
 * Because validation stops at the first broken rule, every row exercises exactly one rule.
 * Standalone tests check that an accepted document comes back unchanged, that extreme nesting is
 * refused, that a very wide object is read correctly and that invalid UTF-8 is refused.
 */
#include "corvane/url/xray_config_validator.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "corvane/url/errors.h"

namespace corvane::url {
namespace {

// One table row. Its name labels the generated test through PrintTo and the naming lambda, so each
// name must be unique and usable as a test name.
struct ValidatorCase {
  const char* name;
  std::string text;
  std::string message;  // empty when the text is valid
};

// Wraps the given fields with one valid outbound so that log, routing and inbound cases reach
// their own rule. The argument must end with a comma: "\"routing\":\"AsIs\"," gives
// {"routing":"AsIs","outbounds":[{"protocol":"freedom"}]}.
std::string withOutbounds(const std::string& rest) {
  return R"({)" + rest + R"("outbounds":[{"protocol":"freedom"}]})";
}

// Makes gtest print a case by its name rather than dumping its fields.
void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

class ValidatorTest : public testing::TestWithParam<ValidatorCase> {};

// For a refused case, both the bare message and the displayText form with the "Invalid
// argument(s): " prefix must match exactly.
TEST_P(ValidatorTest, ReportsTheFirstFailingRule) {
  const ValidatorCase& c = GetParam();
  XrayConfigValidator validator;
  if (c.message.empty()) {
    EXPECT_NO_THROW(validator.validateJsonString(c.text));
    return;
  }
  try {
    validator.validateJsonString(c.text);
    // Reached only when nothing was thrown. An exception of a type other than ArgumentError
    // escapes the catch and gtest reports it as a failure.
    FAIL() << "accepted " << c.text;
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.displayText(), "Invalid argument(s): " + c.message);
  }
}

// "log_not_object" also has a bad inbounds value and no outbounds at all, yet expects the log
// message, which pins the check order. "too_deep" nests 200 levels against the limit of 128.
// "port_real" and "port_text" confirm that 1080.7 and "1080" are accepted.
INSTANTIATE_TEST_SUITE_P(
    Messages, ValidatorTest,
    testing::Values(
        ValidatorCase{"empty", "", "The provided string is not valid JSON"},
        ValidatorCase{"blank", "  \n ", "The provided string is not valid JSON"},
        ValidatorCase{"truncated", R"({"outbounds":[)", "The provided string is not valid JSON"},
        ValidatorCase{"array", R"([{"outbounds":[]}])", "Xray config must be a JSON object"},
        ValidatorCase{"text", R"("config")", "Xray config must be a JSON object"},
        ValidatorCase{"log_not_object", R"({"log":[],"inbounds":5})",
                      "Xray config \"log\" must be a JSON object"},
        ValidatorCase{"routing_not_object", withOutbounds(R"("routing":"AsIs",)"),
                      "Xray config \"routing\" must be a JSON object"},
        ValidatorCase{"null_sections_pass", withOutbounds(R"("log":null,"routing":null,)"), ""},
        ValidatorCase{"inbounds_not_array", withOutbounds(R"("inbounds":{},)"),
                      "Xray config \"inbounds\" must be a JSON array"},
        ValidatorCase{"inbounds_null", withOutbounds(R"("inbounds":null,)"), ""},
        ValidatorCase{"inbound_not_object",
                      withOutbounds(R"("inbounds":[{"protocol":"socks"},7],)"),
                      "Xray inbound at index 1 must be a JSON object"},
        ValidatorCase{"inbound_no_protocol", withOutbounds(R"("inbounds":[{"port":1080}],)"),
                      "Xray inbound at index 0 must contain \"protocol\""},
        ValidatorCase{"inbound_empty_protocol", withOutbounds(R"("inbounds":[{"protocol":""}],)"),
                      "Xray inbound at index 0 must contain \"protocol\""},
        ValidatorCase{"port_text",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":"1080"}],)"), ""},
        ValidatorCase{"port_real",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":1080.7}],)"), ""},
        ValidatorCase{"port_absent", withOutbounds(R"("inbounds":[{"protocol":"socks"}],)"), ""},
        ValidatorCase{"port_null",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":null}],)"), ""},
        ValidatorCase{"port_zero", withOutbounds(R"("inbounds":[{"protocol":"socks","port":0}],)"),
                      "Xray inbound at index 0 has invalid port"},
        ValidatorCase{"port_too_big",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":65536}],)"),
                      "Xray inbound at index 0 has invalid port"},
        ValidatorCase{"port_not_number",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":"http"}],)"),
                      "Xray inbound at index 0 has invalid port"},
        ValidatorCase{"port_flag",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":true}],)"),
                      "Xray inbound at index 0 has invalid port"},
        ValidatorCase{"port_huge_real",
                      withOutbounds(R"("inbounds":[{"protocol":"socks","port":1e300}],)"),
                      "Xray inbound at index 0 has invalid port"},
        ValidatorCase{"outbounds_missing", R"({"inbounds":[]})",
                      "Xray config must contain an \"outbounds\" array"},
        ValidatorCase{"outbounds_number", R"({"outbounds":5})",
                      "Xray config must contain an \"outbounds\" array"},
        ValidatorCase{"outbounds_empty", R"({"outbounds":[]})",
                      "Xray config must contain at least one outbound"},
        ValidatorCase{"outbound_not_object", R"({"outbounds":[{"protocol":"freedom"},"x"]})",
                      "Xray outbound at index 1 must be a JSON object"},
        ValidatorCase{"outbound_protocol_number", R"({"outbounds":[{"protocol":1}]})",
                      "Xray outbound at index 0 must contain \"protocol\""},
        ValidatorCase{"stream_not_object",
                      R"({"outbounds":[{"protocol":"vless","streamSettings":[]}]})",
                      "Xray outbound at index 0 has invalid streamSettings"},
        ValidatorCase{"stream_empty_object",
                      R"({"outbounds":[{"protocol":"vless","streamSettings":{}}]})", ""},
        ValidatorCase{"network_empty",
                      R"({"outbounds":[{"protocol":"vless","streamSettings":{"network":""}}]})",
                      "Xray outbound at index 0 has invalid streamSettings.network"},
        ValidatorCase{"network_number",
                      R"({"outbounds":[{"protocol":"vless","streamSettings":{"network":3}}]})",
                      "Xray outbound at index 0 has invalid streamSettings.network"},
        ValidatorCase{"network_null",
                      R"({"outbounds":[{"protocol":"vless","streamSettings":{"network":null}}]})",
                      ""},
        ValidatorCase{"other_sections_untouched",
                      R"({"dns":5,"policy":"x","outbounds":[{"protocol":"freedom","settings":7}]})",
                      ""},
        ValidatorCase{"too_deep", std::string(200, '[') + std::string(200, ']'),
                      "JSON is nested more than 128 levels deep"}),
    [](const testing::TestParamInfo<ValidatorCase>& param) {
      // The case name becomes the suffix of the generated test name.
      return std::string(param.param.name);
    });

// The output must match the input byte for byte, so key order, the compact layout, the empty
// string and the unknown allowInsecure field all survive; validation does not sanitise.
TEST(ValidatorTest, ReturnsTheDocumentUnchanged) {
  std::string text =
      R"({"log":{"access":""},"outbounds":[{"protocol":"freedom","allowInsecure":true}]})";
  Json config = XrayConfigValidator().validateJsonString(text);
  EXPECT_EQ(writeJson(config), text);
}

// Passing requires an ArgumentError rather than a crash at 100000 levels. The object string is
// never closed, so either the depth refusal or the parse refusal satisfies the test.
TEST(ValidatorTest, RefusesHundredThousandLevelsWithoutRecursing) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(XrayConfigValidator().validateJsonString(deep), ArgumentError);
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += R"({"a":)";
  EXPECT_THROW(XrayConfigValidator().validateJsonString(deep_objects), ArgumentError);
}

// The document holds 100000 distinct keys followed by a second "k0".
TEST(ValidatorTest, ReadsObjectsWithVeryManyKeysInLinearTime) {
  // A quadratic reader would take minutes here.
  std::string text = R"({"outbounds":[{"protocol":"freedom"}],"big":{)";
  for (int i = 0; i < 100000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k0":"last"}})";
  Json config = XrayConfigValidator().validateJsonString(text);
  ASSERT_EQ(config["big"].size(), 100000u);
  // The repeated "k0" keeps the first position and takes the last value, so the size stays at
  // 100000.
  EXPECT_EQ(config["big"].begin().key(), "k0");
  EXPECT_EQ(config["big"]["k0"], "last");  // a repeated key keeps its place and its last value
}

TEST(ValidatorTest, RefusesInvalidUtf8) {
  // The byte 0xFF never occurs in valid UTF-8, so the protocol text is malformed and the whole
  // document must be refused.
  std::string text = "{\"outbounds\":[{\"protocol\":\"fr\xFF\"}]}";
  EXPECT_THROW(XrayConfigValidator().validateJsonString(text), ArgumentError);
}

}  // namespace
}  // namespace corvane::url
