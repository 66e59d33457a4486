// Fetching a subscription from its address, against a loopback HTTP server: the text comes back,
// and whatever is too large, too slow, not text or not a subscription answer is refused with the
// line the import page shows.
#include "services/subscription_download.h"

#include <gtest/gtest.h>

#include "backend/testing/scripted_http_server.h"
#include "backend/testing/task_runner.h"

namespace tesmir {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;

// Two share lines, used as the body that must come back unchanged.
const QByteArray kLines =
    "trojan://pw@t.example:443#one\nss://YWVzLTI1Ni1nY206cHc=@s.example:1#two\n";

// Answers by request path; any unknown path gets 404.
ScriptedHttpServer::Answer answerFor(const ScriptedHttpServer::Request& request) {
  const QByteArray path = request.target;
  if (path == "/sub") return {200, kLines, {{"Content-Type", "text/plain; charset=utf-8"}}};
  // 5000 bytes with no Content-Type, which is above the test's 1000-byte limit.
  if (path == "/big") return {200, QByteArray(5000, 'a'), {}};
  if (path == "/png")
    return {200, QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), {{"Content-Type", "image/png"}}};
  // No Content-Type, so the type check passes and the NUL byte refuses it.
  if (path == "/nul") return {200, QByteArray("abc\0def", 7), {}};
  // The single 0xE9 byte is not valid UTF-8, so decoding fails.
  if (path == "/latin1") return {200, QByteArray("caf\xe9"), {}};
  return {404, "not here", {}};
}

TEST(SubscriptionDownloadTest, TheTextComesBackAndEveryOtherAnswerIsRefusedClearly) {
  ScriptedHttpServer server(answerFor);
  ASSERT_TRUE(server.listen());
  QNetworkAccessManager network;
  // With a 1000-byte limit, "/big" reports the bound as 1 kilobyte, because 1000 rounds up to one
  // unit.
  const SubscriptionDownloadLimits limits{.maxBytes = 1000, .deadline = 10s};
  EXPECT_EQ(testing::runTask(downloadSubscription(network, QUrl(server.url() + "/sub"), limits)),
            QString::fromUtf8(kLines));

  struct Case {
    QString address;
    QString message;
  };
  const Case cases[] = {
      {server.url() + "/big", QStringLiteral("اشتراک بزرگتر از 1 کیلوبایت است و دریافت نشد.")},
      {server.url() + "/png", QStringLiteral("پاسخ نشانی اشتراک متن نیست.")},
      {server.url() + "/nul", QStringLiteral("پاسخ نشانی اشتراک متن نیست.")},
      {server.url() + "/latin1", QStringLiteral("پاسخ نشانی اشتراک متن نیست.")},
      {server.url() + "/missing",
       QStringLiteral("سرور اشتراک پاسخ HTTP 404 داد و اشتراکی نفرستاد.")},
      // Plain HTTP leaves this computer only over HTTPS.
      {QStringLiteral("http://198.51.100.9/sub"),
       QStringLiteral("نشانی اشتراک باید با https:// شروع شود.")},
      {QStringLiteral("ftp://127.0.0.1/sub"),
       QStringLiteral("نشانی اشتراک باید با https:// شروع شود.")},
  };
  for (const Case& c : cases) {
    // Labels any failure with the address of the case that produced it.
    SCOPED_TRACE(c.address.toStdString());
    auto error = testing::runTaskExpecting<SubscriptionDownloadError>(
        downloadSubscription(network, QUrl(c.address), limits));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), c.message);
  }
}

TEST(SubscriptionDownloadTest, AServerThatDoesNotAnswerInTimeIsGivenUpOn) {
  ScriptedHttpServer server(answerFor);
  ASSERT_TRUE(server.listen());
  // The held request is never answered, so only the 300 ms deadline can end the download.
  server.hold();  // the request arrives and is never answered
  QNetworkAccessManager network;
  auto error = testing::runTaskExpecting<SubscriptionDownloadError>(downloadSubscription(
      network, QUrl(server.url() + "/sub"), {.maxBytes = 1000, .deadline = 300ms}));
  ASSERT_TRUE(error.has_value());
  // A 300 ms deadline is shown rounded up to 1 second.
  EXPECT_EQ(error->message(), QStringLiteral("سرور اشتراک در 1 ثانیه پاسخ نداد."));
  // The download gives up after its one request and does not retry.
  EXPECT_EQ(server.requests().size(), 1);
}

TEST(SubscriptionDownloadTest, OnlyOneLineWebAddressesAreSubscriptionAddresses) {
  EXPECT_TRUE(isSubscriptionAddress(QStringLiteral("  https://example.com/sub?token=1 \n")));
  // The scheme is matched without regard to case.
  EXPECT_TRUE(isSubscriptionAddress(QStringLiteral("HTTP://127.0.0.1:8/s")));
  EXPECT_FALSE(isSubscriptionAddress(QStringLiteral("https://a/1\nhttps://b/2")));
  // Other schemes are not subscription addresses, even on a single line.
  EXPECT_FALSE(isSubscriptionAddress(QStringLiteral("trojan://pw@t:1")));
}

}  // namespace
}  // namespace tesmir
