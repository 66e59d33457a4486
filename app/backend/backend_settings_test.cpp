// Settings file and overrides, the endpoint rule, the session a sign-in answer carries, queries.

#include <QNetworkCookie>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/appwrite_client.h"
#include "backend/appwrite_query.h"
#include "backend/backend_settings.h"

namespace tesmir {
namespace {

// The file sets three keys and the environment overrides only project_id. So the test shows that a
// file value beats the default, the environment beats the file, and application_id, set by
// neither, keeps the default.
TEST(BackendSettingsTest, FileValuesThenEnvironmentOverrides) {
  QTemporaryDir dir;
  const QString path = dir.filePath("tesmir.ini");
  {
    // QSettings writes the file when it is destroyed, so the inner scope closes before the file is
    // loaded.
    QSettings file(path, QSettings::IniFormat);
    file.setValue("backend/endpoint", "https://api.example.test/v1");
    file.setValue("backend/project_id", "from-file");
    file.setValue("backend/payment_host", "pay.example.test");
  }
  qputenv("TESMIR_BACKEND_PROJECT_ID", "from-env");
  const BackendSettings settings = loadBackendSettings(path);
  // Unset at once so the override cannot reach other tests in the same process.
  qunsetenv("TESMIR_BACKEND_PROJECT_ID");
  EXPECT_EQ(settings.endpoint, "https://api.example.test/v1");
  EXPECT_EQ(settings.projectId, "from-env");
  EXPECT_EQ(settings.paymentBaseUrl(), QUrl("https://pay.example.test"));
  EXPECT_EQ(settings.applicationId, BackendSettings{}.applicationId);

  // Without a file every value is the default.
  EXPECT_EQ(loadBackendSettings(dir.filePath("missing.ini")).endpoint, BackendSettings{}.endpoint);
}

// A value that already has a scheme is used as it is, even plain HTTP to loopback. A bare
// host:port gets https and keeps its port.
TEST(BackendSettingsTest, PaymentHostMayBeAFullAddress) {
  BackendSettings settings;
  settings.paymentHost = "http://127.0.0.1:8787";
  EXPECT_EQ(settings.paymentBaseUrl(), QUrl("http://127.0.0.1:8787"));
  settings.paymentHost = "pay.example.test:8443";
  EXPECT_EQ(settings.paymentBaseUrl(), QUrl("https://pay.example.test:8443"));
}

TEST(BackendSettingsTest, PlainHttpOnlyForLoopback) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://api.example.test/v1", true}, {"http://127.0.0.1:8080/v1", true},
      {"http://127.8.9.10/v1", true},        {"http://localhost/v1", true},
      {"http://[::1]:80/v1", true},          {"http://api.example.test/v1", false},
      {"http://192.168.1.2/v1", false},      {"http://127.0.0.1.example.test/v1", false},
      {"ftp://127.0.0.1/v1", false},         {"https:///v1", false}};
  for (const auto& [url, allowed] : cases) {
    QString reason;
    EXPECT_EQ(isAllowedBackendUrl(QUrl(url), &reason), allowed) << url;
    EXPECT_EQ(reason.isEmpty(), allowed) << url;
  }
}

// The fallback header's value is taken as it is, while a cookie value is percent-decoded ("%3D%3D"
// becomes "=="). Only the cookie named for this project counts. Header names match regardless of
// case, and "[]" holds no session.
TEST(SessionFromResponseTest, TakesTheFallbackHeaderOrTheCookie) {
  HttpExchange fallback;
  fallback.headers = {{"x-fallback-cookies", R"({"a_session_tesmir":"c2VjcmV0"})"}};
  EXPECT_EQ(sessionFromResponse(fallback, "tesmir"), "c2VjcmV0");

  HttpExchange cookie;
  cookie.cookies = {QNetworkCookie("a_session_other", "x"),
                    QNetworkCookie("a_session_tesmir", "eyJpZCI6IjEifQ%3D%3D")};
  EXPECT_EQ(sessionFromResponse(cookie, "tesmir"), "eyJpZCI6IjEifQ==");

  HttpExchange none;
  none.headers = {{"X-Fallback-Cookies", "[]"}};
  EXPECT_EQ(sessionFromResponse(none, "tesmir"), std::nullopt);
}

// The strings are compared exactly, so key order and compact form matter. Booleans and numbers
// stay JSON literals, order queries carry no values, and limit carries no attribute.
TEST(QueryTest, CompactJsonWithKeysInProtocolOrder) {
  EXPECT_EQ(Query::equal("status", "active"),
            R"({"method":"equal","attribute":"status","values":["active"]})");
  EXPECT_EQ(Query::equal("is_active", true),
            R"({"method":"equal","attribute":"is_active","values":[true]})");
  EXPECT_EQ(Query::orderDesc("$createdAt"), R"({"method":"orderDesc","attribute":"$createdAt"})");
  EXPECT_EQ(Query::orderAsc("sort_order"), R"({"method":"orderAsc","attribute":"sort_order"})");
  EXPECT_EQ(Query::limit(100), R"({"method":"limit","values":[100]})");
}

}  // namespace
}  // namespace tesmir
