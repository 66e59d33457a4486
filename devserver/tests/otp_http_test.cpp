// The verification-code functions over real HTTP: codes, attempts, expiry and tickets.

#include "devserver_harness.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

class OtpHttp : public ::testing::Test {
 protected:
  // Runs a function through the server and returns its response body; when status is given, it
  // receives the function's own response status code, not the HTTP status of the execution
  // request.
  QJsonObject run(const QString& function, const QJsonObject& body, int* status = nullptr) {
    const QJsonObject execution = server.execute(function, body);
    // The out-parameter is optional, so callers that check only the body pass nothing.
    if (status) *status = execution.value("responseStatusCode").toInt();
    return responseBody(execution);
  }
  QJsonObject send(const QString& phone, const QString& purpose, int* status = nullptr) {
    return run("send-otp", {{"phone", phone}, {"purpose", purpose}}, status);
  }
  QJsonObject verify(const QString& phone, const QString& code, const QString& purpose) {
    return run("verify-otp", {{"phone", phone}, {"code", code}, {"purpose", purpose}});
  }
  // Reads the codes recorded for this phone from a test endpoint and takes the newest. It gives an
  // empty string when none was sent, so a following verify is refused instead of the test
  // crashing.
  QString lastCode(const QString& phone) {
    const QJsonArray messages =
        server.request("GET", "/__test/sms?phone=" + phone).json().value("messages").toArray();
    // last() is only reached when the array is non-empty.
    return messages.isEmpty() ? QString() : messages.last().toObject().value("code").toString();
  }
  // Sends a code, verifies it and returns the ticket. The EXPECT flags a refused send, for
  // instance one inside the resend wait, without stopping the test. In that case the returned
  // ticket is empty.
  QString ticketFor(const QString& phone, const QString& purpose) {
    EXPECT_TRUE(send(phone, purpose).value("success").toBool());
    return verify(phone, lastCode(phone), purpose).value("verificationTicket").toString();
  }
  // Moves the server's clock forward through a test endpoint, so expiry and rate limits are
  // checked without sleeping; for 120 the body is {"advanceSeconds": 120}.
  void advance(int seconds) {
    server.request("POST", "/__test/clock",
                   QByteArray(R"({"advanceSeconds": )") + QByteArray::number(seconds) + "}");
  }
  // Builds a valid complete-registration body for kPhone. The name carries surrounding spaces so
  // the first test can check trimming, and the email is a parameter so a reused ticket can be
  // tried with an address not yet taken.
  QJsonObject registration(const QString& ticket, const QString& email = "new@tesmir.test") {
    return {{"phone", kPhone},
            {"name", "  نیما  "},
            {"email", email},
            {"password", "new-password-1"},
            {"verificationTicket", ticket}};
  }

  // A number with no account; SendingChecksNumberPurposeAndAccount gets USER_NOT_FOUND for it with
  // "forget".
  const QString kPhone = "09351234567";
  // The attempt limit of three is what EveryWrongTryCountsUntilTheCodeIsLocked counts down from.
  DevServer server{{"--otp-attempts", "3"}};
};

TEST_F(OtpHttp, RegistrationFromCodeToSignIn) {
  int status = 0;
  const QJsonObject sent = send(kPhone, "register", &status);
  EXPECT_EQ(status, 200);
  // CodesExpireAndResendingWaits advances exactly these 120 seconds to expire a code.
  EXPECT_EQ(sent.value("expiresIn").toInt(), 120);
  const QString code = lastCode(kPhone);
  ASSERT_EQ(code.size(), 6);
  // The code itself may be logged; lines below check that the password and ticket are not.
  EXPECT_TRUE(server.log().contains(code)) << "the log stands in for the SMS gateway";

  const QJsonObject verified = verify(kPhone, code, "register");
  ASSERT_TRUE(verified.value("success").toBool());
  const QString ticket = verified.value("verificationTicket").toString();
  // CodesExpire's neighbour TicketsExpireAndAreBoundToPhoneAndPurpose advances 601 seconds, one
  // past this 600.
  EXPECT_GE(ticket.size(), 32);
  EXPECT_EQ(verified.value("ticketExpiresIn").toInt(), 600);

  const QJsonObject done = run("complete-registration", registration(ticket));
  ASSERT_TRUE(done.value("success").toBool()) << done.value("code").toString().toStdString();
  EXPECT_FALSE(done.value("userId").toString().isEmpty());
  EXPECT_TRUE(done.value("phoneVerified").toBool());

  // Signing in with the registered email and password shows the account was created with them.
  const QByteArray session = server.signIn("new@tesmir.test", "new-password-1");
  const QJsonObject me =
      server.api("GET", "/account", {}, {{"X-Appwrite-Session", session}}).json();
  // The name comes back with its surrounding spaces trimmed.
  EXPECT_EQ(me.value("name").toString(), "نیما");
  EXPECT_EQ(me.value("phone").toString(), kPhone);
  EXPECT_FALSE(server.log().contains("new-password-1"));
  EXPECT_FALSE(server.log().contains(ticket));
}

TEST_F(OtpHttp, ACodeWorksOnceAndATicketWorksOnce) {
  send(kPhone, "register");
  const QString code = lastCode(kPhone);
  const QString ticket = verify(kPhone, code, "register").value("verificationTicket").toString();
  // The reused code reports OTP_NOT_FOUND, not INVALID_OTP: after a successful verify nothing is
  // pending for this phone and purpose.
  EXPECT_EQ(verify(kPhone, code, "register").value("code").toString(), "OTP_NOT_FOUND");
  ASSERT_TRUE(run("complete-registration", registration(ticket)).value("success").toBool());
  // A second, untaken email ensures that only the used ticket can cause the refusal.
  EXPECT_EQ(run("complete-registration", registration(ticket, "again@tesmir.test"))
                .value("code")
                .toString(),
            "INVALID_OR_EXPIRED_TICKET");
}

TEST_F(OtpHttp, EveryWrongTryCountsUntilTheCodeIsLocked) {
  send(kPhone, "register");
  const QString code = lastCode(kPhone);
  // The wrong code is chosen so it can never equal the real one, even when the real code is
  // 000000.
  const QString wrong = code == "000000" ? "111111" : "000000";
  // With the limit of three, the remaining count after each wrong try is 2, 1, then 0, and the
  // code has not yet expired.
  for (int remaining : {2, 1, 0}) {
    const QJsonObject reply = verify(kPhone, wrong, "register");
    EXPECT_EQ(reply.value("code").toString(), "INVALID_OTP");
    EXPECT_EQ(reply.value("remainingAttempts").toInt(), remaining);
    EXPECT_GT(reply.value("expiresIn").toInt(), 0);
  }
  // Once the tries are used up, even the right code is refused and no ticket is issued.
  const QJsonObject locked = verify(kPhone, code, "register");
  EXPECT_EQ(locked.value("code").toString(), "TOO_MANY_ATTEMPTS");
  EXPECT_FALSE(locked.contains("verificationTicket"));
}

TEST_F(OtpHttp, CodesExpireAndResendingWaits) {
  send(kPhone, "register");
  const QString first = lastCode(kPhone);
  int status = 0;
  // A second send straight after the first is refused with 429 and a 60 second wait.
  const QJsonObject early = send(kPhone, "register", &status);
  EXPECT_EQ(status, 429);
  EXPECT_EQ(early.value("code").toString(), "OTP_RESEND_TOO_SOON");
  EXPECT_EQ(early.value("retryAfter").toInt(), 60);

  // Advancing exactly the 120 seconds of expiresIn is enough for the first code to count as
  // expired.
  advance(120);
  EXPECT_EQ(verify(kPhone, first, "register").value("code").toString(), "OTP_EXPIRED");

  // A new code replaces the old one.
  EXPECT_TRUE(send(kPhone, "register").value("success").toBool());
  const QString second = lastCode(kPhone);
  // The new code can equal the old one by chance; only when they differ can the old one be checked
  // as wrong.
  if (second != first) {
    EXPECT_EQ(verify(kPhone, first, "register").value("code").toString(), "INVALID_OTP");
  }
  EXPECT_TRUE(verify(kPhone, second, "register").value("success").toBool());
}

TEST_F(OtpHttp, OnePhoneGetsAtMostTenCodesAnHourHoweverTheyAreSpaced) {
  // The ten sends are 61 seconds apart, just past the resend wait, so the eleventh can only be
  // refused by the per-hour count.
  for (int sent = 0; sent < 10; ++sent) {
    ASSERT_TRUE(send(kPhone, "register").value("success").toBool()) << sent;
    advance(61);
  }
  int status = 0;
  EXPECT_EQ(send(kPhone, "register", &status).value("code").toString(), "OTP_LIMIT_REACHED");
  EXPECT_EQ(status, 429);
  // The limit is per phone, so another number is still served.
  EXPECT_EQ(send("09351234568", "register").value("success").toBool(), true);  // other phones
  advance(3600);
  EXPECT_TRUE(send(kPhone, "register").value("success").toBool());
}

TEST_F(OtpHttp, TicketsExpireAndAreBoundToPhoneAndPurpose) {
  const QString ticket = ticketFor(kPhone, "register");
  // The same ticket with another phone is refused.
  QJsonObject otherPhone = registration(ticket);
  otherPhone["phone"] = "09350000000";
  EXPECT_EQ(run("complete-registration", otherPhone).value("code").toString(),
            "INVALID_OR_EXPIRED_TICKET");
  // The same ticket used for password reset, a different purpose, is refused too.
  EXPECT_EQ(
      run("complete-password-reset-id",
          {{"phone", kPhone}, {"newPassword", "whatever-123"}, {"verificationTicket", ticket}})
          .value("code")
          .toString(),
      "INVALID_OR_EXPIRED_TICKET");
  // The refusals above do not consume the ticket (ARefusedRegistrationLeavesTheTicketUsable shows
  // that), so only expiry can refuse it after 601 seconds.
  advance(601);
  EXPECT_EQ(run("complete-registration", registration(ticket)).value("code").toString(),
            "INVALID_OR_EXPIRED_TICKET");
}

TEST_F(OtpHttp, ARefusedRegistrationLeavesTheTicketUsable) {
  const QString ticket = ticketFor(kPhone, "register");
  struct Case {
    const char* field;
    QJsonValue value;
    const char* code;
  };
  const Case cases[] = {
      {"email", "demo@tesmir.test", "EMAIL_ALREADY_EXISTS"},
      {"email", "not-an-email", "INVALID_EMAIL"},
      {"password", "short", "INVALID_PASSWORD"},
      {"name", "   ", "INVALID_NAME"},
      // Controls, NUL and bidi overrides could rewrite how a name or an address
      // reads wherever it is shown or logged.
      {"name", QStringLiteral("Ali\u202Eevil"), "INVALID_NAME"},
      {"name", QStringLiteral("Ali") + QChar(0) + "B", "INVALID_NAME"},
      {"name", QStringLiteral("Ali\nB"), "INVALID_NAME"},
      {"email", QStringLiteral("a\u202E@tesmir.test"), "INVALID_EMAIL"},
      {"email", QStringLiteral("a") + QChar(0) + "b@tesmir.test", "INVALID_EMAIL"},
      {"email", QStringLiteral("a\u2028b@tesmir.test"), "INVALID_EMAIL"}};
  // Every case reuses the same ticket, and the registration after the loop then succeeding shows
  // that none of these refusals consumed it.
  for (const Case& c : cases) {
    QJsonObject body = registration(ticket);
    body[c.field] = c.value;
    int status = 0;
    const QJsonObject reply = run("complete-registration", body, &status);
    EXPECT_EQ(reply.value("code").toString(), c.code) << c.field;
    EXPECT_GE(status, 400);
  }
  EXPECT_TRUE(run("complete-registration", registration(ticket)).value("success").toBool());
}

TEST_F(OtpHttp, SendingChecksNumberPurposeAndAccount) {
  struct Case {
    QString phone;
    QString purpose;
    const char* code;
  };
  // Only the 0-prefixed form is accepted: the number without its 0 and the +98 form are both
  // INVALID_PHONE. The account check refuses "register" for a registered number and "forget" for
  // an unknown one.
  const Case cases[] = {
      {"9351234567", "register", "INVALID_PHONE"},  // the client normalises first
      {"+989351234567", "register", "INVALID_PHONE"},
      {kPhone, "login", "INVALID_PURPOSE"},
      {"09120000001", "register", "PHONE_ALREADY_REGISTERED"},  // demo@tesmir.test's number
      {kPhone, "forget", "USER_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(c.phone, c.purpose).value("code").toString(), c.code) << c.phone.toStdString();
  }
  // A body with no fields at all is reported as INVALID_PHONE.
  EXPECT_EQ(run("send-otp", {}).value("code").toString(), "INVALID_PHONE");
  // None of the refused sends left a message in the test SMS list.
  EXPECT_TRUE(server.request("GET", "/__test/sms").json().value("messages").toArray().isEmpty());
}

TEST_F(OtpHttp, PasswordResetSignsOutEverywhere) {
  // This session is opened before the reset so its end can be checked afterwards.
  const QByteArray oldSession = server.signIn("demo@tesmir.test", "demo-password");
  const QString ticket = ticketFor("09120000001", "forget");
  const QJsonObject reply = run("complete-password-reset-id", {{"phone", "09120000001"},
                                                               {"newPassword", "fresh-password-9"},
                                                               {"verificationTicket", ticket}});
  ASSERT_TRUE(reply.value("success").toBool()) << reply.value("code").toString().toStdString();
  EXPECT_FALSE(reply.value("message").toString().isEmpty());
  // After the reset both the earlier session and the old password are refused with 401.
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-Session", oldSession}}).status, 401);
  EXPECT_EQ(server
                .api("POST", "/account/sessions/email",
                     {{"email", "demo@tesmir.test"}, {"password", "demo-password"}})
                .status,
            401);
  server.signIn("demo@tesmir.test", "fresh-password-9");
  EXPECT_FALSE(server.log().contains("fresh-password-9"));
}

// Arms a one-time failure and checks three things: the ticket is consumed, nothing is changed, and
// a later attempt with a new ticket works.
TEST_F(OtpHttp, AnArmedFailureUsesUpTheTicketAndChangesNothing) {
  struct Case {
    QString function;
    QString phone;
    QString purpose;
    QJsonObject body;
    const char* code;
  };
  // Each case pairs a function with the phone and purpose its ticket must come from. The ticket in
  // the body is filled in per attempt, so the empty one from registration("") is overwritten.
  const Case cases[] = {
      {"complete-registration", kPhone, "register", registration(""),
       "REGISTRATION_FAILED_AFTER_TICKET_CONSUMED"},
      {"complete-password-reset-id",
       "09120000001",
       "forget",
       {{"phone", "09120000001"}, {"newPassword", "fresh-password-9"}},
       "PASSWORD_RESET_FAILED_AFTER_TICKET_CONSUMED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function.toStdString());
    // Arms a failure for this one function through a test endpoint.
    const HttpReply armed = server.request(
        "POST", "/__test/fail-after-ticket",
        QJsonDocument(QJsonObject{{"function", c.function}}).toJson(QJsonDocument::Compact));
    ASSERT_EQ(armed.status, 200);
    QJsonObject body = c.body;
    body["verificationTicket"] = ticketFor(c.phone, c.purpose);
    int status = 0;
    const QJsonObject failed = run(c.function, body, &status);
    EXPECT_EQ(status, 500);
    EXPECT_FALSE(failed.value("success").toBool());
    EXPECT_EQ(failed.value("code").toString(), c.code);
    EXPECT_FALSE(failed.value("message").toString().isEmpty());
    // For the reset case the old password still signs in, which shows the failed call changed
    // nothing.
    if (c.purpose == "forget") {
      EXPECT_EQ(server
                    .api("POST", "/account/sessions/email",
                         {{"email", "demo@tesmir.test"}, {"password", "demo-password"}})
                    .status,
                201)
          << "the old password still works";
    }
    // The ticket is gone; the failure was armed for one call only.
    EXPECT_EQ(run(c.function, body).value("code").toString(), "INVALID_OR_EXPIRED_TICKET");
    // ticketFor sends a new code to the same phone; without these 61 seconds that send would fall
    // inside the 60 second resend wait.
    advance(61);  // past the resend wait
    body["verificationTicket"] = ticketFor(c.phone, c.purpose);
    // Unarmed, the same body with a new ticket now succeeds; for the reset case the seeded
    // account's password becomes fresh-password-9 from here on.
    EXPECT_TRUE(run(c.function, body).value("success").toBool());
  }
  // Arming is refused with 400 for send-otp.
  EXPECT_EQ(
      server.request("POST", "/__test/fail-after-ticket", R"({"function": "send-otp"})").status,
      400);
}

// A server launched directly from its binary, not through the harness, answers 404 on a test
// endpoint.
TEST(DevserverTestEndpoints, AreOffUnlessAskedFor) {
  DevServer server;
  server.stop();
  // A server started by hand without the flag.
  QProcess plain;
  QTemporaryDir dir;
  // The server gets port 0 and a temporary data directory. The address it reports is read back
  // from its first line of output.
  plain.start(QStringLiteral(DEVSERVER_BINARY), {"--port", "0", "--data-dir", dir.path()});
  ASSERT_TRUE(plain.waitForReadyRead(10000));
  // The URL is taken as the last space-separated word of that line.
  const QString url = QString::fromUtf8(plain.readLine().trimmed()).section(' ', -1);
  EXPECT_TRUE(url.startsWith("http://127.0.0.1:"));
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url + "/__test/sms")));
  // QNetworkAccessManager is asynchronous, so a local event loop runs until the reply finishes.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
  // The reply is deleted by hand before the manager goes out of scope.
  delete reply;
  // The process is asked to stop and must exit with code 0 within ten seconds.
  plain.terminate();
  EXPECT_TRUE(plain.waitForFinished(10000));
  EXPECT_EQ(plain.exitCode(), 0);
}

}  // namespace
}  // namespace devserver::testing
