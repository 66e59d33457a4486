/*
 * Checks sanitizeSecrets against a table of inputs and exact expected outputs, one parameterised
 * test per case. A separate test feeds two megabyte-long values and still expects both redactions.
 */
#include "backend/secret_sanitizer.h"

#include <gtest/gtest.h>

namespace tesmir {
namespace {

// One input and the exact text the sanitiser must return for it.
struct SanitizeCase {
  const char* input;
  const char* expected;
};

// Stable, short test names in CTest.
void PrintTo(const SanitizeCase&, std::ostream* os) { *os << "case"; }

// The fixture adds nothing; it only names the parameter type.
class SanitizeSecretsTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeSecretsTest, RedactsLinksAndSecretValues) {
  EXPECT_EQ(sanitizeSecrets(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeSecretsTest,
    ::testing::Values(
        SanitizeCase{"PassWord: hunter2 next", "PassWord: [REDACTED] next"},
        SanitizeCase{"url?token=abc&x=1 done", "url?token=[REDACTED] done"},
        SanitizeCase{"bad vless://uuid@h:443?type=ws#name here",
                     "bad vless://[REDACTED_CONFIG] here"},
        SanitizeCase{"'vless://a@b:1' and \"vless://c@d:2\"",
                     "'vless://[REDACTED_CONFIG]' and \"vless://[REDACTED_CONFIG]\""},
        SanitizeCase{"uuid=1234,other=5 auth:xyz}", "uuid=[REDACTED],other=5 auth:[REDACTED]}"},
        // Values in JSON members and bearer tokens are covered as well.
        SanitizeCase{R"({"password":"a b c","name":"x"})", R"({"password":[REDACTED],"name":"x"})"},
        SanitizeCase{R"({"appwriteJwt":"eyJ.x.y","planId":"p1"})",
                     R"({"appwriteJwt":[REDACTED],"planId":"p1"})"},
        SanitizeCase{"Authorization: Bearer abc.def", "Authorization: [REDACTED]"},
        SanitizeCase{R"({"verificationTicket":"t-1"})", R"({"verificationTicket":[REDACTED]})"},
        SanitizeCase{"nothing secret here: 42", "nothing secret here: 42"},
        // Every kind of share link, but not a web address or a word that ends like a scheme.
        SanitizeCase{"trojan://pw@t:443#n ss://YWVz@s:1 hy2://a@h:2",
                     "trojan://[REDACTED_CONFIG] ss://[REDACTED_CONFIG] hy2://[REDACTED_CONFIG]"},
        SanitizeCase{"vmess://eyJhZGQiOiJ4In0= socks://dTpw@k:1 hysteria2://p@y:3",
                     "vmess://[REDACTED_CONFIG] socks://[REDACTED_CONFIG] "
                     "hysteria2://[REDACTED_CONFIG]"},
        SanitizeCase{"https://example.com/sub xss://x", "https://example.com/sub xss://x"},
        SanitizeCase{"VLESS://upper@h:1 stays", "VLESS://upper@h:1 stays"}));

// Each value is 1 << 20 = 1,048,576 bytes; the whole run of "a"s and of "b"s must still be
// replaced in one pass.
TEST(SanitizeSecretsTest, LongTextDoesNotBlowUp) {
  const std::string text =
      "vless://" + std::string(1 << 20, 'a') + " " + "token=" + std::string(1 << 20, 'b');
  EXPECT_EQ(sanitizeSecrets(text), "vless://[REDACTED_CONFIG] token=[REDACTED]");
}

}  // namespace
}  // namespace tesmir
