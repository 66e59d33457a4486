// Accounts, sessions, tokens and document lists over real HTTP.

#include "devserver_harness.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// An address with surrounding spaces and mixed case still reaches active-user, so the server trims
// and case-folds it. The "secret" in the body is empty.
TEST(AccountHttp, SignInAnswersCookiesFallbackAndAnEmptySecret) {
  DevServer server;
  const HttpReply reply =
      server.api("POST", "/account/sessions/email",
                 {{"email", "  Active@Tesmir.TEST "}, {"password", "active-password"}});
  ASSERT_EQ(reply.status, 201) << reply.body.toStdString();
  EXPECT_EQ(reply.json().value("userId").toString(), "active-user");
  EXPECT_EQ(reply.json().value("secret").toString(), "");
  EXPECT_EQ(reply.json().value("provider").toString(), "email");

  // X-Fallback-Cookies is JSON mapping the cookie name to the session value. The same value must
  // appear in both Set-Cookie cookies.
  const QByteArray fallback = QJsonDocument::fromJson(reply.header("X-Fallback-Cookies"))
                                  .object()
                                  .value("a_session_tesmir")
                                  .toString()
                                  .toUtf8();
  ASSERT_FALSE(fallback.isEmpty());
  const QList<QByteArray> cookies = reply.headerValues("Set-Cookie");
  // Qt folds repeated Set-Cookie headers into one, separated by newlines.
  const QByteArray all = cookies.join('\n');
  // The main and legacy cookies carry the same value, and the cookies are marked HttpOnly.
  EXPECT_TRUE(all.contains("a_session_tesmir=" + fallback + ";")) << all.toStdString();
  EXPECT_TRUE(all.contains("a_session_tesmir_legacy=" + fallback + ";"));
  EXPECT_TRUE(all.toLower().contains("httponly"));

  // The value is Base64 of {"id","secret"}.
  const QJsonObject value = QJsonDocument::fromJson(QByteArray::fromBase64(fallback)).object();
  EXPECT_EQ(value.value("id").toString(), "active-user");
  // The id inside the value is the user's own id; the forged-session test below swaps it for
  // another's.
  EXPECT_GE(value.value("secret").toString().size(), 32);
}

TEST(AccountHttp, NoFallbackHeaderWhenTheRequestHasAnAllowedOrigin) {
  // An origin on the --allow-origin list gets cookies only, with no fallback header. Any other
  // origin is refused with 403 general_unknown_origin.
  DevServer server({"--allow-origin", "http://localhost:3000"});
  const HttpReply reply = server.api("POST", "/account/sessions/email",
                                     {{"email", "demo@tesmir.test"}, {"password", "demo-password"}},
                                     {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(reply.status, 201);
  EXPECT_TRUE(reply.header("X-Fallback-Cookies").isEmpty());
  const HttpReply foreign =
      server.api("POST", "/account/sessions/email",
                 {{"email", "demo@tesmir.test"}, {"password", "demo-password"}},
                 {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.json().value("type").toString(), "general_unknown_origin");
}

TEST(AccountHttp, SignInFailuresHaveTheBackendsErrorShape) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  struct Case {
    const char* name;
    QJsonObject body;
    Headers headers;
    int status;
    const char* type;
  };
  // Every failure body carries a type, a code equal to the HTTP status, a non-empty message and
  // the version string. A too-short password and a malformed address are 400 rather than 401.
  // Signing in while already holding a session is refused.
  const Case cases[] = {
      {"wrong password",
       {{"email", "demo@tesmir.test"}, {"password", "wrong-password"}},
       {},
       401,
       "user_invalid_credentials"},
      {"unknown user",
       {{"email", "nobody@tesmir.test"}, {"password", "whatever-pw"}},
       {},
       401,
       "user_invalid_credentials"},
      {"short password",
       {{"email", "demo@tesmir.test"}, {"password", "short"}},
       {},
       400,
       "general_argument_invalid"},
      {"bad email",
       {{"email", "not-an-email"}, {"password", "demo-password"}},
       {},
       400,
       "general_argument_invalid"},
      {"already signed in",
       {{"email", "demo@tesmir.test"}, {"password", "demo-password"}},
       {{"X-Appwrite-Session", session}},
       401,
       "user_session_already_exists"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = server.api("POST", "/account/sessions/email", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name;
    const QJsonObject error = reply.json();
    EXPECT_EQ(error.value("type").toString(), c.type) << c.name;
    EXPECT_EQ(error.value("code").toInt(), c.status) << c.name;
    EXPECT_FALSE(error.value("message").toString().isEmpty()) << c.name;
    EXPECT_EQ(error.value("version").toString(), "1.7.4") << c.name;
  }
}

TEST(AccountHttp, TheSessionIsFoundInEveryPlaceTheBackendLooks) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  // The same session value must identify demo-user wherever it is carried. That covers the main
  // cookie, the legacy cookie among other cookies, the session header, and the fallback header's
  // JSON.
  const Headers carriers[] = {
      {{"Cookie", "a_session_tesmir=" + session}},
      {{"Cookie", "other=1; a_session_tesmir_legacy=" + session}},
      {{"X-Appwrite-Session", session}},
      {{"X-Fallback-Cookies", R"({"a_session_tesmir":")" + session + R"("})"}},
  };
  for (const Headers& headers : carriers) {
    const HttpReply reply = server.api("GET", "/account", {}, headers);
    EXPECT_EQ(reply.status, 200) << headers.first().first.toStdString();
    EXPECT_EQ(reply.json().value("$id").toString(), "demo-user");
    EXPECT_EQ(reply.json().value("email").toString(), "demo@tesmir.test");
  }
}

TEST(AccountHttp, GuestsAndForgedSessionsAreRefusedTheAccount) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  // The session is Base64 of JSON with an id and a secret. Pairing another user's id with this
  // secret must not sign in as that user.
  QJsonObject forged = QJsonDocument::fromJson(QByteArray::fromBase64(session)).object();
  forged["id"] = "active-user";  // another user's id with my secret
  // No credentials, undecodable Base64 and the forged pair all get the same 401
  // general_unauthorized_scope.
  const Headers cases[] = {
      {},
      {{"X-Appwrite-Session", "not base64!"}},
      {{"X-Appwrite-Session", QJsonDocument(forged).toJson(QJsonDocument::Compact).toBase64()}},
  };
  for (const Headers& headers : cases) {
    const HttpReply reply = server.api("GET", "/account", {}, headers);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json().value("type").toString(), "general_unauthorized_scope");
    EXPECT_TRUE(reply.json().value("message").toString().contains("missing scopes"));
  }
}

TEST(AccountHttp, MissingOrWrongProjectIsRefused) {
  DevServer server;
  // Both with no project header and with a wrong project name, the account route answers 404
  // project_not_found.
  for (const QByteArray& project : {QByteArray(), QByteArray("other")}) {
    Headers headers;
    if (!project.isEmpty()) headers.append({"X-Appwrite-Project", project});
    const HttpReply reply = server.request("GET", "/v1/account", {}, headers);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.json().value("type").toString(), "project_not_found");
  }
}

TEST(AccountHttp, SignOutEndsTheSessionAndItsTokens) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  const HttpReply jwt = server.api("POST", "/account/jwts", {}, {{"X-Appwrite-Session", session}});
  ASSERT_EQ(jwt.status, 201);
  // A token issued from the session works on its own header until sign-out.
  const QByteArray token = jwt.json().value("jwt").toString().toUtf8();
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-JWT", token}}).status, 200);

  const HttpReply out =
      server.api("DELETE", "/account/sessions/current", {}, {{"X-Appwrite-Session", session}});
  EXPECT_EQ(out.status, 204);
  // Sign-out sets the fallback header to an empty JSON array and expires the cookies with a 1970
  // date.
  EXPECT_EQ(out.header("X-Fallback-Cookies"), "[]");
  EXPECT_TRUE(out.headerValues("Set-Cookie").join('\n').contains("1970"));

  // After sign-out both the session and the token made from it are refused, the token with
  // user_jwt_invalid. Signing out again with no credentials is 401.
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-Session", session}}).status, 401);
  const HttpReply stale = server.api("GET", "/account", {}, {{"X-Appwrite-JWT", token}});
  EXPECT_EQ(stale.status, 401);
  EXPECT_EQ(stale.json().value("type").toString(), "user_jwt_invalid");
  EXPECT_EQ(server.api("DELETE", "/account/sessions/current").status, 401);
}

TEST(AccountHttp, TokensExpireAfterFifteenMinutesAndTheAliasWorks) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  const HttpReply jwt = server.api("POST", "/account/jwt", {}, {{"X-Appwrite-Session", session}});
  ASSERT_EQ(jwt.status, 201);
  const QByteArray token = jwt.json().value("jwt").toString().toUtf8();
  // After 899 seconds the token still works. Two more seconds pass 900, fifteen minutes, and it is
  // refused. /account/jwt is used here as the alias of /account/jwts.
  server.request("POST", "/__test/clock", R"({"advanceSeconds": 899})");
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-JWT", token}}).status, 200);
  server.request("POST", "/__test/clock", R"({"advanceSeconds": 2})");
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-JWT", token}}).status, 401);
  EXPECT_EQ(server.api("POST", "/account/jwts").status, 401) << "guests get no token";
}

TEST(AccountHttp, SessionsSurviveARestartOfTheServer) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  // A restart without --reset must keep the session valid.
  server.restart();
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-Session", session}}).status, 200);
}

TEST(AccountHttp, SignInsPerAddressAreRateLimited) {
  // With a limit of three, three failed sign-ins for one address make the fourth a 429, even with
  // the right password. The headers report a limit of 3 with none remaining.
  DevServer server({"--session-rate-limit", "3"});
  for (int i = 0; i < 3; ++i) {
    server.api("POST", "/account/sessions/email",
               {{"email", "demo@tesmir.test"}, {"password", "wrong-password"}});
  }
  const HttpReply limited =
      server.api("POST", "/account/sessions/email",
                 {{"email", "demo@tesmir.test"}, {"password", "demo-password"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json().value("type").toString(), "general_rate_limit_exceeded");
  EXPECT_EQ(limited.header("X-RateLimit-Limit"), "3");
  EXPECT_EQ(limited.header("X-RateLimit-Remaining"), "0");
  // Another address is not affected.
  EXPECT_EQ(server
                .api("POST", "/account/sessions/email",
                     {{"email", "active@tesmir.test"}, {"password", "active-password"}})
                .status,
            201);
}

// Each query is a JSON object, percent-encoded whole and sent in order as queries[] (written
// %5B%5D).
QString documentsPath(const QString& collection, const QStringList& queries) {
  QString path = "/databases/tesmir_vpn/collections/" + collection + "/documents";
  for (int i = 0; i < queries.size(); ++i) {
    path += (i == 0 ? "?" : "&") + QString("queries%5B%5D=") +
            QString::fromUtf8(QUrl::toPercentEncoding(queries[i]));
  }
  return path;
}

TEST(DocumentsHttp, ListsActivePlansInOrderForAnyone) {
  DevServer server;
  // Filters on is_active true, orders by sort_order and limits to 100. Three plans come back in
  // that order, each with database and collection ids and a createdAt ending in +00:00.
  const HttpReply reply = server.api(
      "GET",
      documentsPath("vpn_plans", {R"({"method":"equal","attribute":"is_active","values":[true]})",
                                  R"({"method":"orderAsc","attribute":"sort_order"})",
                                  R"({"method":"limit","values":[100]})"}));
  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  EXPECT_EQ(reply.json().value("total").toInt(), 3);
  QStringList ids;
  for (const QJsonValue& d : reply.json().value("documents").toArray()) {
    const QJsonObject document = d.toObject();
    ids.append(document.value("$id").toString());
    EXPECT_EQ(document.value("$databaseId").toString(), "tesmir_vpn");
    EXPECT_EQ(document.value("$collectionId").toString(), "vpn_plans");
    EXPECT_TRUE(document.value("$createdAt").toString().endsWith("+00:00"));
  }
  EXPECT_EQ(ids, (QStringList{"free-trial", "monthly-50", "quarterly-200"}));
}

TEST(DocumentsHttp, EachUserSeesOnlyTheirOwnRecords) {
  DevServer server;
  const QByteArray active = server.signIn("active@tesmir.test", "active-password");
  const QByteArray demo = server.signIn("demo@tesmir.test", "demo-password");
  // With no query the list holds only the caller's own records: active-user has one subscription,
  // demo-user none.
  const QString path = documentsPath("vpn_subscriptions", {});
  EXPECT_EQ(
      server.api("GET", path, {}, {{"X-Appwrite-Session", active}}).json().value("total").toInt(),
      1);
  EXPECT_EQ(
      server.api("GET", path, {}, {{"X-Appwrite-Session", demo}}).json().value("total").toInt(), 0);
  // Even asking for another user's id gives nothing.
  const QString other =
      documentsPath("vpn_subscriptions",
                    {R"({"method":"equal","attribute":"user_id","values":["active-user"]})"});
  EXPECT_EQ(
      server.api("GET", other, {}, {{"X-Appwrite-Session", demo}}).json().value("total").toInt(),
      0);
  // Server configurations are for signed-in users only.
  EXPECT_EQ(server.api("GET", documentsPath("vpn_configs", {})).json().value("total").toInt(), 0);
  EXPECT_EQ(server.api("GET", documentsPath("vpn_configs", {}), {}, {{"X-Appwrite-Session", demo}})
                .json()
                .value("total")
                .toInt(),
            1);
}

TEST(DocumentsHttp, UnknownPlacesAndBadQueriesAreErrors) {
  DevServer server;
  struct Case {
    QString path;
    int status;
    const char* type;
  };
  // Comparing a boolean attribute with the string "true" is as invalid a query as unparsable JSON.
  // An unknown path gives general_route_not_found.
  const Case cases[] = {
      {"/databases/other/collections/vpn_plans/documents", 404, "database_not_found"},
      {"/databases/tesmir_vpn/collections/nope/documents", 404, "collection_not_found"},
      {documentsPath("vpn_plans",
                     {R"({"method":"equal","attribute":"is_active","values":["true"]})"}),
       400, "general_query_invalid"},
      {documentsPath("vpn_plans", {"{broken"}), 400, "general_query_invalid"},
      {"/no/such/route", 404, "general_route_not_found"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = server.api("GET", c.path);
    EXPECT_EQ(reply.status, c.status) << c.path.toStdString();
    EXPECT_EQ(reply.json().value("type").toString(), c.type) << c.path.toStdString();
  }
}

TEST(DevserverServerProcess, ResetForgetsStoredDataAndSeedsAgain) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  // Activating the free plan gives demo-user one subscription. A plain restart keeps it; --reset
  // removes it along with the session, while the seeded account still signs in.
  server.execute("vpn-provision", {{"action", "activate_free_plan"}, {"planId", "free-trial"}},
                 session);
  const QString path = "/databases/tesmir_vpn/collections/vpn_subscriptions/documents";
  server.restart();
  EXPECT_EQ(
      server.api("GET", path, {}, {{"X-Appwrite-Session", session}}).json().value("total").toInt(),
      1)
      << "a plain restart keeps everything";
  server.restart({"--reset"});
  EXPECT_EQ(server.api("GET", "/account", {}, {{"X-Appwrite-Session", session}}).status, 401);
  const QByteArray fresh = server.signIn("demo@tesmir.test", "demo-password");
  EXPECT_EQ(
      server.api("GET", path, {}, {{"X-Appwrite-Session", fresh}}).json().value("total").toInt(),
      0);
}

TEST(DevserverServerProcess, RefusesToStartOnABadSeedOrCommandLine) {
  QTemporaryDir dir;
  QFile seed(dir.filePath("seed.json"));
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  // The seed gives a plan an attribute named price, which startup refuses with "no attribute
  // price".
  seed.write(R"({"documents": {"vpn_plans": [{"$id": "p", "price": 5}]}})");
  seed.close();
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* message;
  };
  // Bad data exits with 1 and bad command-line options with 2. "--port 0" is refused for the
  // missing --data-dir, not for the port. In every case the reason goes to standard error.
  const Case cases[] = {
      {{"--data-dir", dir.filePath("data"), "--seed", seed.fileName()}, 1, "no attribute price"},
      {{"--data-dir", dir.filePath("data2"), "--seed", dir.filePath("missing.json")},
       1,
       "cannot read"},
      {{"--port", "0"}, 2, "--data-dir is required"},
      {{"--data-dir", dir.path(), "--port", "70000"}, 2, "--port needs a number"},
      {{"--data-dir", dir.path(), "--bogus"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.start(QStringLiteral(DEVSERVER_BINARY), c.arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    // The expected message doubles as the case's name in failure output.
    EXPECT_EQ(process.exitCode(), c.exitCode) << c.message;
    EXPECT_TRUE(process.readAllStandardError().contains(c.message)) << c.message;
    // Standard output stays empty, so no ready line is printed.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "no ready line: " << c.message;
  }
}

TEST(DevserverServerProcess, StopsCleanlyAndLogsNoSecrets) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  const QByteArray token =
      server.api("POST", "/account/jwts", {}, {{"X-Appwrite-Session", session}})
          .json()
          .value("jwt")
          .toString()
          .toUtf8();
  // Uses the token once, so it takes part in a logged request.
  server.api("GET", "/account", {}, {{"X-Appwrite-JWT", token}});
  EXPECT_EQ(server.stop(), 0);
  const QString log = server.log();
  EXPECT_TRUE(log.contains("devserver stopped"));
  // The log records the method, the /v1 path and the status. It never records the password, the
  // session value, the secret inside it or the token.
  EXPECT_TRUE(log.contains("POST /v1/account/sessions/email 201"));
  const QString secret =
      QJsonDocument::fromJson(QByteArray::fromBase64(session)).object().value("secret").toString();
  for (const QString& needle :
       {QString("demo-password"), QString::fromUtf8(session), secret, QString::fromUtf8(token)}) {
    EXPECT_FALSE(log.contains(needle)) << needle.toStdString();
  }
}

TEST(DevserverServerProcess, ARequestCannotWriteALineOfItsOwnIntoTheLog) {
  DevServer server;
  // The log is the demo's SMS gateway: a decoded line break must not start a fake message.
  server.request("GET", "/x%0A%5Bdevserver%5D%20SMS%20to%2009120000001%20code%20123456");
  EXPECT_EQ(server.stop(), 0);
  bool forged = false;
  // No line of the log may begin like an SMS record.
  for (const QString& line : server.log().split('\n')) {
    forged = forged || line.startsWith("[devserver] SMS to");
  }
  EXPECT_FALSE(forged) << server.log().toStdString();
  EXPECT_TRUE(server.log().contains("GET /x\\x0a[devserver] SMS to")) << server.log().toStdString();
}

TEST(DevserverServerProcess, HeadAnswersCarryNoBody) {
  DevServer server;
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, QUrl(server.url()).port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  // A raw socket is used so the bytes after the head can be counted exactly.
  socket.write(
      "HEAD /v1/account HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Appwrite-Project: tesmir\r\n\r\n");
  QByteArray answer;
  // Everything that arrives within a moment: the head, and no body after it.
  while (socket.waitForReadyRead(500)) answer += socket.readAll();
  const qsizetype end = answer.indexOf("\r\n\r\n");
  ASSERT_GE(end, 0) << answer.toStdString();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 ")) << answer.toStdString();
  // The answer must carry no "Content-Length: 0". Its size must end right after the blank line, so
  // not a single body byte follows.
  EXPECT_FALSE(answer.contains("Content-Length: 0\r\n")) << answer.toStdString();
  EXPECT_EQ(answer.size(), end + 4) << answer.toStdString();
}

TEST(DevserverServerProcess, TheTestClockRefusesAbsurdJumps) {
  DevServer server;
  // Refused: a step far beyond the ten-year maximum, a negative step, a number given as a string,
  // and no field at all.
  const char* refused[] = {R"({"advanceSeconds": 1e12})", R"({"advanceSeconds": -1})",
                           R"({"advanceSeconds": "60"})", R"({})"};
  for (const char* body : refused) {
    EXPECT_EQ(server.request("POST", "/__test/clock", body).status, 400) << body;
  }
  // 315360000 seconds, ten years of 365 days, is within the step limit.
  EXPECT_EQ(server.request("POST", "/__test/clock", R"({"advanceSeconds": 315360000})").status,
            200);
}

TEST(DevserverServerProcess, TheTestClockStopsAtAHundredYearsInAll) {
  DevServer server;
  const QByteArray tenYears = R"({"advanceSeconds": 316224000})";  // 10 × 366 days
  int moved = 0;
  HttpReply reply;
  // Steps until a refusal, capped at 1000 loops. Ten steps pass and the eleventh is refused by the
  // limit on the total.
  while ((reply = server.request("POST", "/__test/clock", tenYears)).status == 200 &&
         moved < 1000) {
    ++moved;
  }
  EXPECT_EQ(moved, 10);
  EXPECT_EQ(reply.status, 400);
  // The clock stayed where it was: a small step still goes, and the date still reads.
  const HttpReply last = server.request("POST", "/__test/clock", R"({"advanceSeconds": 0})");
  ASSERT_EQ(last.status, 200);
  const int year = last.json().value("now").toString().left(4).toInt();
  EXPECT_GT(year, 2100);
  EXPECT_LT(year, 2200);
}

}  // namespace
}  // namespace devserver::testing
