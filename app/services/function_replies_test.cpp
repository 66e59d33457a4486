// How the services read the answers of server functions and the payment endpoint, and map the
// backend client's errors: pure functions, checked with tables of answers.

#include <functional>

#include <gtest/gtest.h>

#include "backend/backend_error.h"
#include "services/auth_service.h"
#include "services/otp_service.h"
#include "services/vpn_billing_repository.h"
#include "services/vpn_devices_repository.h"
#include "services/vpn_ids.h"
#include "services/vpn_plan_service.h"
#include "services/vpn_provision_repository.h"

namespace tesmir {
namespace {

// ---- vpn-provision envelope ----

TEST(ProvisionExecutionTest, SuccessReturnsTheWholeObject) {
  // A 200 reply whose ok is the boolean true is returned whole, including keys other than config,
  // as the extra field shows.
  const Json result = VpnProvisionRepository::parseExecution(
      200, R"( {"ok": true, "config": {"uri": "vless://x@h:1"}, "extra": 5} )");
  EXPECT_EQ(result["config"]["uri"], "vless://x@h:1");
  EXPECT_EQ(result["extra"], 5);
}

// One failing provision reply: the HTTP status and body that go in, and the code, message and
// optional status code the thrown VpnProvisionException must carry.
struct ProvisionFailureCase {
  int status;
  const char* body;
  std::optional<std::string> code;
  std::string message;
  std::optional<int> statusCode;
};
// Gives gtest a short label for each case, here the HTTP status, instead of a byte dump of the
// struct.
void PrintTo(const ProvisionFailureCase& c, std::ostream* os) { *os << c.status; }

class ProvisionFailureTest : public ::testing::TestWithParam<ProvisionFailureCase> {};

TEST_P(ProvisionFailureTest, RaisesTheReadCodeAndMessage) {
  const ProvisionFailureCase& c = GetParam();
  try {
    // Every row must throw. Reaching FAIL means parseExecution accepted a reply it should refuse.
    VpnProvisionRepository::parseExecution(c.status, c.body);
    FAIL() << "no error";
  } catch (const VpnProvisionException& error) {
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.statusCode(), c.statusCode);
  }
}

// Traced from the rows: on a 2xx status (201 included, as the broken-JSON row shows), ok must be
// the boolean true, errorCode is trimmed and upper-cased, and a blank message gives way to error.
// Blank and non-object bodies get EMPTY_ and INVALID_FUNCTION_RESPONSE with no status. On other
// statuses the status is kept and a body code or error_code wins (42 becomes "42"). Otherwise 404,
// 429 and 503 get fixed codes while 418 gets none. Token values and vless links in the shown text
// are redacted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionFailureTest,
    ::testing::Values(
        ProvisionFailureCase{200, R"({"ok": false, "errorCode": " device_limit_reached ",
                                    "message": "  ", "error": "حد دستگاه"})",
                             "DEVICE_LIMIT_REACHED", "حد دستگاه", std::nullopt},
        ProvisionFailureCase{200, R"({"ok": "true"})", std::nullopt, "عملیات VPN ناموفق بود.",
                             std::nullopt},
        ProvisionFailureCase{200, "  ", "EMPTY_FUNCTION_RESPONSE",
                             "Function با موفقیت اجرا شد، اما responseBody خالی است.",
                             std::nullopt},
        ProvisionFailureCase{200, "[1, 2]", "INVALID_FUNCTION_RESPONSE",
                             "پاسخ Function JSON معتبر نیست.", std::nullopt},
        ProvisionFailureCase{201, "{oops", "INVALID_FUNCTION_RESPONSE",
                             "پاسخ Function JSON معتبر نیست.", std::nullopt},
        ProvisionFailureCase{503, "", "FUNCTION_UNAVAILABLE", "Function با کد HTTP 503 پاسخ داد.",
                             503},
        ProvisionFailureCase{418, "  teapot token=abc  ", std::nullopt, "teapot token=[REDACTED]",
                             418},
        ProvisionFailureCase{404, R"({"code": "SUBSCRIPTION_NOT_FOUND", "message": "m"})",
                             "SUBSCRIPTION_NOT_FOUND", "m", 404},
        ProvisionFailureCase{404, "{}", "FUNCTION_NOT_FOUND", "Function با کد HTTP 404 پاسخ داد.",
                             404},
        ProvisionFailureCase{409, R"({"error_code": 42, "detail": "d"})", "42", "d", 409},
        ProvisionFailureCase{429, "", "TOO_MANY_REQUESTS", "Function با کد HTTP 429 پاسخ داد.",
                             429},
        ProvisionFailureCase{403, R"({"ok": false, "code": "SUBSCRIPTION_EXPIRED",
                                    "message": "see vless://u@h:1 now"})",
                             "SUBSCRIPTION_EXPIRED", "see vless://[REDACTED_CONFIG] now", 403}));

// The code and a colon are prefixed only when the code is non-blank. A code made only of
// whitespace is treated as absent.
TEST(ProvisionExecutionTest, DisplayTextLeadsWithTheCode) {
  EXPECT_EQ(VpnProvisionException("m", "C").displayText(), "C: m");
  EXPECT_EQ(VpnProvisionException("m", "  ").displayText(), "m");
  EXPECT_EQ(VpnProvisionException("m").displayText(), "m");
}

// The BackendError inputs (status, type and server message), and the message and code that the
// mapped VpnProvisionException must carry.
struct BackendMappingCase {
  std::optional<int> code;
  std::optional<std::string> message;
  std::string type;
  std::string expectedMessage;
  std::optional<std::string> expectedCode;
};
void PrintTo(const BackendMappingCase& c, std::ostream* os) { *os << c.code.value_or(0); }

class ProvisionBackendMappingTest : public ::testing::TestWithParam<BackendMappingCase> {};

TEST_P(ProvisionBackendMappingTest, Maps) {
  const BackendMappingCase& c = GetParam();
  const VpnProvisionException mapped =
      VpnProvisionRepository::mapBackendError(BackendError(c.code, c.type, c.message, ""));
  EXPECT_EQ(mapped.message(), c.expectedMessage);
  EXPECT_EQ(mapped.code(), c.expectedCode);
  // statusCode and details are compared with the inputs, so the mapping keeps the HTTP status and
  // the server's own message even where it replaces the text shown to the user.
  EXPECT_EQ(mapped.statusCode(), c.code);
  EXPECT_EQ(mapped.details(), c.message);
}

// From the rows: 401, 403, 404, 429 and 502 get fixed messages and codes, with 502 mapped to
// FUNCTION_UNAVAILABLE. A 400 keeps the server's message and turns the type into an upper-case
// code. No status with an empty type gives a generic message and no code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionBackendMappingTest,
    ::testing::Values(
        BackendMappingCase{401, "x", "user_unauthorized",
                           "نشست کاربری معتبر نیست؛ دوباره وارد حساب شو.", "UNAUTHORIZED"},
        BackendMappingCase{403, "x", "t", "دسترسی لازم برای انجام این عملیات وجود ندارد.",
                           "FORBIDDEN"},
        BackendMappingCase{404, std::nullopt, "function_not_found",
                           "Function مربوط به VPN پیدا نشد.", "FUNCTION_NOT_FOUND"},
        BackendMappingCase{429, "x", "t", "تعداد درخواست‌ها زیاد است؛ چند لحظه دیگر دوباره تلاش کن.",
                           "TOO_MANY_REQUESTS"},
        BackendMappingCase{400, "bad query", "general_query_invalid", "bad query",
                           "GENERAL_QUERY_INVALID"},
        BackendMappingCase{std::nullopt, "", "", "ارتباط با سرویس VPN ناموفق بود.", std::nullopt},
        BackendMappingCase{502, "x", "t",
                           "سرویس VPN موقتاً در دسترس نیست؛ کمی بعد دوباره امتحان کن.",
                           "FUNCTION_UNAVAILABLE"}));

// Device ids need at least 8 characters and subscription ids at least 1, and both are capped at
// 160. Spaces and slashes are rejected: "abc def12" is long enough but still fails.
TEST(ProvisionIdsTest, DeviceAndSubscriptionIdRules) {
  EXPECT_THROW(validateDeviceId("1234567"), ArgumentError);
  EXPECT_NO_THROW(validateDeviceId("12345678"));
  EXPECT_NO_THROW(validateSubscriptionId("a"));
  EXPECT_THROW(validateDeviceId(std::string(161, 'a')), ArgumentError);
  EXPECT_THROW(validateSubscriptionId(std::string(161, 'a')), ArgumentError);
  EXPECT_NO_THROW(validateSubscriptionId(std::string(160, 'a')));
  EXPECT_THROW(validateDeviceId("abc def12"), ArgumentError);
  EXPECT_THROW(validateSubscriptionId("a/b"), ArgumentError);
  // An empty id is named in the message.
  struct EmptyIdCase {
    // A plain function pointer lets one loop check the empty-id text of both validators.
    void (*validate)(const std::string&);
    std::string text;
  };
  for (const EmptyIdCase& c : {
           EmptyIdCase{&validateDeviceId,
                       "Invalid argument (deviceId): شناسه دستگاه نمی‌تواند خالی باشد.: \"\""},
           EmptyIdCase{&validateSubscriptionId,
                       "Invalid argument (subscriptionId): شناسه اشتراک نمی‌تواند خالی باشد.: \"\""},
       }) {
    try {
      c.validate("");
      // ADD_FAILURE rather than FAIL, because FAIL would return and the second validator would go
      // unchecked.
      ADD_FAILURE() << c.text;
    } catch (const ArgumentError& error) {
      // The expected text names the argument, then the message, then the offending value in
      // quotes, so an empty value still shows up as "".
      EXPECT_EQ(error.displayText(), c.text);
    }
  }
}

// ---- list_devices ----

TEST(DevicesExecutionTest, KeepsObjectsWithADeviceId) {
  // Entries that are not objects, or whose deviceId is blank, are dropped. device_id is accepted
  // as well as deviceId, and order is kept, so d1 and d2 are the only results.
  const auto devices = VpnDevicesRepository::parseDevicesExecution(
      200,
      R"({"ok": true, "devices": [{"deviceId": "d1"}, 5, {"deviceId": " "}, {"device_id": "d2"}]})");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].deviceId, "d1");
  EXPECT_EQ(devices[1].deviceId, "d2");
}

struct DevicesFailureCase {
  int status;
  const char* body;
  std::optional<std::string> code;
  std::string message;
};
void PrintTo(const DevicesFailureCase& c, std::ostream* os) { *os << c.status; }
class DevicesFailureTest : public ::testing::TestWithParam<DevicesFailureCase> {};
TEST_P(DevicesFailureTest, Raises) {
  try {
    VpnDevicesRepository::parseDevicesExecution(GetParam().status, GetParam().body);
    FAIL() << "no error";
  } catch (const VpnDevicesException& error) {
    EXPECT_EQ(error.code(), GetParam().code);
    EXPECT_EQ(error.message(), GetParam().message);
  }
}
// Unlike the provision reader, any non-2xx status becomes VPN_FUNCTION_FAILED, and a non-JSON body
// shares its code with a non-object one. An ok false reply takes its code, and error ahead of
// message, falling back to a fixed message. A devices field that is not an array is a separate
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicesFailureTest,
    ::testing::Values(
        DevicesFailureCase{500, "boom", "VPN_FUNCTION_FAILED", "Function با کد HTTP 500 پاسخ داد."},
        DevicesFailureCase{200, " ", "EMPTY_FUNCTION_RESPONSE", "پاسخ Function خالی است."},
        DevicesFailureCase{200, "nope", "INVALID_FUNCTION_RESPONSE",
                           "پردازش پاسخ Function ناموفق بود."},
        DevicesFailureCase{200, "[]", "INVALID_FUNCTION_RESPONSE",
                           "پردازش پاسخ Function ناموفق بود."},
        DevicesFailureCase{200, R"({"ok": false, "code": "X"})", "X",
                           "عملیات دریافت دستگاه‌ها ناموفق بود."},
        DevicesFailureCase{200, R"({"ok": false, "error": "e", "message": "m"})", std::nullopt,
                           "e"},
        DevicesFailureCase{200, R"({"ok": true, "devices": {}})", "INVALID_DEVICES_RESPONSE",
                           "پاسخ دستگاه‌های VPN معتبر نیست."}));

// ---- verification-code functions ----

struct OtpReplyCase {
  int status;
  const char* body;
  std::string message;
  std::optional<std::string> code;
  // Both counts come back as integers even from a string or a fraction: "3" gives 3 and 2.9 gives
  // 2, so fractions are truncated.
  std::optional<std::int64_t> remainingAttempts;
  std::optional<std::int64_t> expiresIn;
};
void PrintTo(const OtpReplyCase& c, std::ostream* os) { *os << c.status; }
class OtpReplyTest : public ::testing::TestWithParam<OtpReplyCase> {};
TEST_P(OtpReplyTest, Raises) {
  const OtpReplyCase& c = GetParam();
  try {
    OtpService::parseExecutionResponse(c.status, c.body);
    FAIL() << "no error";
  } catch (const OtpException& error) {
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.remainingAttempts(), c.remainingAttempts);
    EXPECT_EQ(error.expiresIn(), c.expiresIn);
  }
}
// A blank body gets the generic failure text, while "[1]" and "not json" share the
// unreadable-reply text. An error status fails even with success true. success as the string
// "true" is not success, and a numeric code 7 is read as "7".
INSTANTIATE_TEST_SUITE_P(
    Cases, OtpReplyTest,
    ::testing::Values(
        OtpReplyCase{200, "   ", "عملیات ناموفق بود.", std::nullopt, std::nullopt, std::nullopt},
        OtpReplyCase{200, "[1]", "پاسخ سرور قابل پردازش نیست.", std::nullopt, std::nullopt,
                     std::nullopt},
        OtpReplyCase{200, "not json", "پاسخ سرور قابل پردازش نیست.", std::nullopt, std::nullopt,
                     std::nullopt},
        OtpReplyCase{400, R"({"success": false, "message": "کد اشتباه", "code": "INVALID_OTP",
                              "remainingAttempts": "3", "expiresIn": 2.9})",
                     "کد اشتباه", "INVALID_OTP", 3, 2},
        // "success" true is not enough with an error status.
        OtpReplyCase{500, R"({"success": true})", "عملیات ناموفق بود.", std::nullopt, std::nullopt,
                     std::nullopt},
        OtpReplyCase{200, R"({"success": "true", "code": 7})", "عملیات ناموفق بود.", "7",
                     std::nullopt, std::nullopt}));

// Success returns the parsed object, so callers read fields such as expiresIn from it directly.
TEST(OtpReplyTest, SuccessReturnsTheObject) {
  EXPECT_EQ(OtpService::parseExecutionResponse(200, R"({"success": true, "expiresIn": 120})")
                .value("expiresIn", 0),
            120);
}

// ---- free-plan activation ----

AppwriteExecution execution(int code, const std::string& status, const std::string& body,
                            const std::string& errors = "") {
  // Builds an execution record with only the HTTP code, execution status, response body and error
  // text filled in.
  AppwriteExecution e;
  e.responseStatusCode = code;
  e.status = status;
  e.responseBody = body;
  e.errors = errors;
  return e;
}

TEST(FreePlanActivationTest, SuccessAnswers) {
  // A completed execution with status 200 succeeds even when its body is empty or plain text. Such
  // a body gets one fixed message, while a JSON object with ok true gets a slightly different one,
  // as the last check shows.
  EXPECT_EQ(VpnPlanService::parseActivation(execution(200, "completed", "")).message,
            "پلن هدیه با موفقیت برای شما فعال شد! 🎉");
  EXPECT_EQ(VpnPlanService::parseActivation(execution(200, "completed", "plain text")).message,
            "پلن هدیه با موفقیت برای شما فعال شد! 🎉");
  // isRenewal true switches to the renewal message. The numeric subscriptionId 12 is read as the
  // string "12", and the subscription object is kept.
  const FreePlanActivationResult renewal = VpnPlanService::parseActivation(execution(
      200, "completed",
      R"({"ok": true, "isRenewal": true, "subscriptionId": 12, "subscription": {"a": 1}})"));
  EXPECT_TRUE(renewal.isRenewal);
  EXPECT_EQ(renewal.message, "اشتراک شما با موفقیت تمدید شد.");
  EXPECT_EQ(renewal.subscriptionId, "12");
  ASSERT_TRUE(renewal.subscription.has_value());
  EXPECT_EQ(VpnPlanService::parseActivation(execution(200, "completed", R"({"ok": true})")).message,
            "پلن هدیه با موفقیت فعال شد! 🎉");
}

struct ActivationFailureCase {
  int code;
  const char* status;
  const char* body;
  const char* errors;
  std::string message;
};
void PrintTo(const ActivationFailureCase& c, std::ostream* os) { *os << c.code; }
class FreePlanActivationFailureTest : public ::testing::TestWithParam<ActivationFailureCase> {};
TEST_P(FreePlanActivationFailureTest, Raises) {
  const ActivationFailureCase& c = GetParam();
  try {
    VpnPlanService::parseActivation(execution(c.code, c.status, c.body, c.errors));
    FAIL() << "no error";
  } catch (const VpnPlanException& error) {
    EXPECT_EQ(error.displayText(), c.message);
  }
}
// Failure comes from ok or success false, a failed execution status (even with HTTP 200), or a
// non-2xx code. The text is taken from error, message or msg and trimmed, and a plain-text body is
// shown trimmed. With no usable body, the first line of errors is used without its "Error: "
// prefix. Otherwise the HTTP code, 502 here, goes into a fixed message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreePlanActivationFailureTest,
    ::testing::Values(
        ActivationFailureCase{200, "completed", R"({"ok": false, "error": "نه"})", "", "نه"},
        ActivationFailureCase{200, "completed", R"({"success": false, "message": "m"})", "", "m"},
        ActivationFailureCase{200, "completed", R"({"ok": false})", "",
                              "فعال‌سازی پلن با خطا مواجه شد."},
        ActivationFailureCase{500, "failed", "  plain failure  ", "", "plain failure"},
        ActivationFailureCase{500, "failed", "[1]", "Error: word\nat line 2", "word"},
        ActivationFailureCase{200, "failed", R"({"msg": " m2 "})", "", "m2"},
        ActivationFailureCase{502, "completed", "{broken", "",
                              "خطا در فعال‌سازی پلن رایگان (کد 502)"}));

// 401 and 404 replace the server's message, and 403 does so only when the message is empty. A
// status with no message gets a text naming the code. Other exceptions lose an "Exception: "
// prefix and surrounding spaces, falling back to a generic text when nothing is left, while
// FormatError keeps its FormatException prefix.
TEST(PlanErrorMessageTest, MapsBackendErrorsAndOtherErrors) {
  EXPECT_EQ(VpnPlanService::errorMessage(BackendError(401, "", "x", "")),
            "برای مشاهده یا فعال‌سازی پلن‌ها ابتدا وارد حساب کاربری شوید.");
  EXPECT_EQ(VpnPlanService::errorMessage(BackendError(403, "", "", "")),
            "شما دسترسی لازم برای این عملیات را ندارید.");
  EXPECT_EQ(VpnPlanService::errorMessage(BackendError(403, "", "own", "")), "own");
  EXPECT_EQ(VpnPlanService::errorMessage(BackendError(404, "", "x", "")),
            "کالکشن یا اطلاعات پلن در سرور یافت نشد.");
  EXPECT_EQ(VpnPlanService::errorMessage(BackendError(500, "", std::nullopt, "")),
            "خطای سرور Appwrite (500)");
  EXPECT_EQ(VpnPlanService::errorMessage(std::runtime_error("Exception: boom ")), "boom");
  EXPECT_EQ(VpnPlanService::errorMessage(std::runtime_error("Exception: ")),
            "خطایی رخ داد. اتصال اینترنت را بررسی و دوباره تلاش کنید.");
  EXPECT_EQ(VpnPlanService::errorMessage(FormatError("x")), "FormatException: x");
}

// ---- payment endpoint ----

struct PaymentReplyCase {
  int status;
  const char* body;
  std::string message;
  std::optional<std::string> code;
};
void PrintTo(const PaymentReplyCase& c, std::ostream* os) { *os << c.status; }
class PaymentReplyTest : public ::testing::TestWithParam<PaymentReplyCase> {};
TEST_P(PaymentReplyTest, Raises) {
  const PaymentReplyCase& c = GetParam();
  try {
    VpnBillingRepository::decodeResponse(c.status, QByteArray(c.body));
    FAIL() << "no error";
  } catch (const VpnBillingException& error) {
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.statusCode(), c.status);
  }
}
// Every error keeps the HTTP status. A non-2xx plain-text body gets a message naming the status,
// and a JSON error body supplies error and code. On 200 a non-object body is
// INVALID_SERVER_RESPONSE, and both ok false and ok "yes" fail, using message and code when the
// body has them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaymentReplyTest,
    ::testing::Values(
        PaymentReplyCase{402, "Payment Required", "سرور با خطای HTTP 402 پاسخ داد.", std::nullopt},
        PaymentReplyCase{400, R"({"error": "e", "code": "AMOUNT_MISMATCH"})", "e",
                         "AMOUNT_MISMATCH"},
        PaymentReplyCase{200, "[]", "پاسخ سرور JSON معتبر نیست.", "INVALID_SERVER_RESPONSE"},
        PaymentReplyCase{200, R"({"ok": false})", "ساخت پرداخت ناموفق بود.", std::nullopt},
        PaymentReplyCase{200, R"({"ok": "yes", "message": "m", "code": "C"})", "m", "C"}));

TEST(PaymentReplyTest, ReadsTheObjectAndItsStrings) {
  const Json reply = VpnBillingRepository::decodeResponse(
      200, R"({"payment_url": " u ", "trackId": null, "track_id": 5})");
  // Values are trimmed and keys are tried in order.
  EXPECT_EQ(VpnBillingRepository::readResponseString(reply, {"paymentUrl", "payment_url"}), "u");
  // A null trackId falls through to track_id, whose number 5 comes back as "5". A missing key, as
  // with orderId below, gives an empty string.
  EXPECT_EQ(VpnBillingRepository::readResponseString(reply, {"trackId", "track_id"}), "5");
  EXPECT_EQ(VpnBillingRepository::readResponseString(reply, {"orderId"}), "");
  // A body that is not valid UTF-8, here a lone 0xFF byte inside a string, raises FormatError
  // rather than VpnBillingException.
  EXPECT_THROW(VpnBillingRepository::decodeResponse(200, QByteArray("{\"a\":\"\xff\"}")),
               FormatError);
}

// ---- sign-in errors ----

// The status and the error type decide; the server's message is only ever shown, never searched.
struct AuthMappingCase {
  std::optional<int> code;
  std::string type;
  std::optional<std::string> message;
  std::string expected;
};
void PrintTo(const AuthMappingCase& c, std::ostream* os) {
  *os << c.code.value_or(0) << " " << c.type;
}
class AuthMappingTest : public ::testing::TestWithParam<AuthMappingCase> {};
TEST_P(AuthMappingTest, Maps) {
  const AuthMappingCase& c = GetParam();
  EXPECT_EQ(AuthService::mapAppwriteError(BackendError(c.code, c.type, c.message, "")),
            c.expected);
}
// Expected texts shared by several rows, since different inputs must map to the same message.
const std::string kUnreachable =
    "ارتباط با سرور Appwrite برقرار نشد. Endpoint و اینترنت/VPN را بررسی کنید.";
const std::string kWrongCredentials = "ایمیل یا رمز عبور صحیح نیست.";
const std::string kRegistered = "این ایمیل قبلاً ثبت‌نام کرده است.";
// Traced: user_invalid_credentials at 401 and user_already_exists at 409 or 400 get fixed texts,
// whatever the message says. network_error with no status gets the unreachable text, even with an
// empty message, and 429 gets a fixed rate-limit text. Other types show the server's message as it
// is, and 500 with no message falls back to a generic text.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthMappingTest,
    ::testing::Values(
        AuthMappingCase{401, "user_invalid_credentials",
                        "Invalid credentials. Please check the email and password.",
                        kWrongCredentials},
        // A wrong password whose reply happens to speak of a connection or a password length.
        AuthMappingCase{401, "user_invalid_credentials", "Connection refused (x)",
                        kWrongCredentials},
        AuthMappingCase{401, "user_invalid_credentials",
                        "Password must be at least 8 characters", kWrongCredentials},
        AuthMappingCase{std::nullopt, "network_error", "Connection timeout", kUnreachable},
        AuthMappingCase{std::nullopt, "network_error", "", kUnreachable},
        AuthMappingCase{409, "user_already_exists", "x", kRegistered},
        AuthMappingCase{400, "user_already_exists", "x", kRegistered},
        AuthMappingCase{400, "general_argument_invalid", "Password too short",
                        "Password too short"},
        AuthMappingCase{503, "general_server_error", "socket timeout on the password store",
                        "socket timeout on the password store"},
        AuthMappingCase{429, "general_rate_limit_exceeded", "slow down",
                        "تعداد درخواست‌ها زیاد است. کمی بعد دوباره تلاش کنید."},
        AuthMappingCase{418, "", "teapot", "teapot"},
        AuthMappingCase{500, "", std::nullopt, "خطایی در ارتباط با سرور رخ داد."}));

// ---- replies nested too deep ----

// A function or payment reply nested 100,000 deep in each field a reader quotes: every reader
// refuses it with its own error instead of walking it (which ran out of stack), and keeps only
// the reply's start.
std::string deepReply() {
  std::string deep;
  // Each pass opens one more object. The closing run below balances all 100,000 levels, so the
  // reply is valid JSON whose only obstacle is depth.
  for (int i = 0; i < 100'000; ++i) deep += R"({"a":)";
  deep += "1" + std::string(100'000, '}');
  // The deep value sits under code, error, message and details, with ok and success false, so
  // every failure path meets it whichever field it quotes. The reply is about 2.4 million
  // characters.
  return R"({"ok":false,"success":false,"code":)" + deep + R"(,"error":)" + deep +
         R"(,"message":)" + deep + R"(,"details":)" + deep + "}";
}

struct DeepReplyReader {
  const char* name;
  std::function<void(const std::string&)> read;
};
void PrintTo(const DeepReplyReader& c, std::ostream* os) { *os << c.name; }
class DeepFunctionReplyTest : public ::testing::TestWithParam<DeepReplyReader> {};
TEST_P(DeepFunctionReplyTest, IsRefusedWithAShortError) {
  // Built once and shared by every reader case, since building it is costly.
  static const std::string reply = deepReply();
  try {
    GetParam().read(reply);
    FAIL() << "no error";
  } catch (const AppError& error) {
    // Any AppError passes, but its text must stay under 3000 characters, which rules out quoting
    // the whole reply.
    EXPECT_LT(errorText(error).size(), 3000u);
  }
}
// Statuses are chosen so each reader takes its failure path, and the provision reader is tried at
// both 200 and 500. The last argument names each test after its reader.
INSTANTIATE_TEST_SUITE_P(
    Readers, DeepFunctionReplyTest,
    ::testing::Values(
        DeepReplyReader{
            "Provision",
            [](const std::string& r) { VpnProvisionRepository::parseExecution(200, r); }},
        DeepReplyReader{
            "ProvisionFailed",
            [](const std::string& r) { VpnProvisionRepository::parseExecution(500, r); }},
        DeepReplyReader{
            "Devices",
            [](const std::string& r) { VpnDevicesRepository::parseDevicesExecution(200, r); }},
        DeepReplyReader{"Otp",
                        [](const std::string& r) { OtpService::parseExecutionResponse(400, r); }},
        DeepReplyReader{"FreePlan",
                        [](const std::string& r) {
                          // A failed execution with status 500 sends the reply through the
                          // error-text path of activation.
                          VpnPlanService::parseActivation(execution(500, "failed", r));
                        }},
        DeepReplyReader{"Payment",
                        [](const std::string& r) {
                          // The reply's bytes are handed over unchanged, so the payment reader
                          // sees the same document as the others.
                          VpnBillingRepository::decodeResponse(500, QByteArray::fromStdString(r));
                        }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tesmir
