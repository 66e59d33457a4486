// The backend client against a loopback server that misbehaves: redirects to another host, error
// pages that are not JSON, replies nested too deep, too large or too slow, and a credential store
// that never answers.

#include <QTimer>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "backend/appwrite_config.h"
#include "backend/backend_error.h"
#include "backend/http_exchange.h"
#include "backend/testing/memory_credential_store.h"
#include "backend/testing/scripted_http_server.h"
#include "backend/testing/task_runner.h"

namespace tesmir {
namespace {

using testing::runTask;
using testing::runTaskExpecting;
using testing::ScriptedHttpServer;

// Registering at static initialisation lets gtest run the environment's SetUp, which creates the
// single QCoreApplication, before any test uses the network.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::QtApplicationEnvironment);

using Answer = ScriptedHttpServer::Answer;

// The callers add headers, piece streaming or other fields to the returned Answer before handing
// it back.
Answer jsonAnswer(int status, QByteArray body) {
  return {status, std::move(body), {{"Content-Type", "application/json"}}};
}

// The client is pointed at the loopback server's url with "/v1" appended, and it has a fixed
// project id.
BackendSettings settingsFor(const ScriptedHttpServer& server) {
  BackendSettings settings;
  settings.endpoint = server.url() + "/v1";
  settings.projectId = QStringLiteral("tesmir");
  return settings;
}

// Collects the debug log while it lives.
class LogCapture {
 public:
  // The handler is a plain function with no object, so it writes into the static text(). That text
  // survives between captures, which is why tests clear it after constructing a capture.
  LogCapture() { _previous = qInstallMessageHandler(&LogCapture::handle); }
  ~LogCapture() { qInstallMessageHandler(_previous); }
  static QString& text() {
    static QString collected;
    return collected;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    text() += message + '\n';
  }
  QtMessageHandler _previous;
};

// --- Redirects ---

struct RedirectCase {
  const char* name;
  int status;
  bool sameOrigin;
};

class RedirectTest : public ::testing::TestWithParam<RedirectCase> {
 protected:
  void SetUp() override {
    // Both servers must be listening before the body builds urls from them; a failed listen stops
    // the test here.
    ASSERT_TRUE(elsewhere.listen());
    ASSERT_TRUE(backend.listen());
  }

  // Where the backend sends every request: its own /moved path, or the same path on another
  // host ("localhost" and another port, against 127.0.0.1).
  QByteArray location(const ScriptedHttpServer::Request& request) const {
    // For example, a request for "/v1/account" goes to "<backend url>/moved/v1/account", which the
    // handler below answers. In the other case the same target goes to "localhost" on the other
    // server's port.
    if (GetParam().sameOrigin) return backend.url().toLatin1() + "/moved" + request.target;
    return QStringLiteral("http://localhost:%1").arg(elsewhere.port()).toLatin1() + request.target;
  }

  // The backend redirects every request once; what arrives at /moved is answered.
  ScriptedHttpServer backend{[this](const ScriptedHttpServer::Request& request) -> Answer {
    // Only second-hop requests get real answers. The email sign-in returns its session in
    // X-Fallback-Cookies, and every other path gets a user record.
    if (request.target.startsWith("/moved")) {
      if (request.target.endsWith("/sessions/email")) {
        Answer answer = jsonAnswer(201, R"({"$id":"s1","userId":"u1"})");
        answer.headers.emplaceBack("X-Fallback-Cookies", R"({"a_session_tesmir":"secret"})");
        return answer;
      }
      return jsonAnswer(200, R"({"$id":"u1","name":"n","email":"a@b.test","jwt":"x"})");
    }
    // Each first-hop request gets the case's redirect status with an empty body and only a
    // Location header.
    return {GetParam().status, {}, {{"Location", location(request)}}};
  }};
  // The other host would answer with success, so only its connection count can show whether a
  // redirect was followed there.
  ScriptedHttpServer elsewhere{[](const ScriptedHttpServer::Request&) {
    return jsonAnswer(200, R"({"$id":"u1","jwt":"x"})");
  }};
};

TEST_P(RedirectTest, SecretsNeverFollowARedirectToAnotherHost) {
  // Three secrets are sent in turn: a password in a sign-in body, a session header, and a JWT in a
  // raw POST. When the redirect leads to another host, each must come back as the redirect itself.
  AppwriteConfig config(settingsFor(backend), std::make_shared<testing::MemoryCredentialStore>());
  const bool followed = GetParam().sameOrigin;

  // A password in the body.
  if (followed) {
    EXPECT_NO_THROW(runTask(config.account().createEmailPasswordSession("a@b.test", "password1")));
  } else {
    const auto error = runTaskExpecting<BackendError>(
        config.account().createEmailPasswordSession("a@b.test", "password1"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), GetParam().status);
    // The refused sign-in stored no session, so one is set by hand to make the next request carry
    // a session header.
    runTask(config.client().setSession(QStringLiteral("secret")));
  }
  // The session header.
  if (followed) {
    EXPECT_EQ(runTask(config.account().get()).id, "u1");
  } else {
    EXPECT_TRUE(runTaskExpecting<BackendError>(config.account().get()));
  }
  // A JWT in the body of the payment endpoint's request.
  QNetworkAccessManager network;
  // This goes through sendHttp directly rather than the account API, so the lower layer's redirect
  // handling is checked on its own.
  QNetworkRequest request(QUrl(backend.url() + "/vpn/create.php"));
  const HttpExchange payment = runTask(sendHttp(
      network, request, "POST", R"({"appwriteJwt":"jwt-secret"})", std::chrono::seconds(10)));
  // When the redirect is followed, 200 comes from /moved; otherwise the status is the redirect's
  // own code, which shows the reply was returned unfollowed.
  EXPECT_EQ(payment.status, followed ? 200 : GetParam().status);

  // Connections are counted rather than requests, so even a connect that sends nothing fails the
  // test.
  EXPECT_EQ(elsewhere.connections(), 0) << "nothing may reach the other host";
  if (followed) {
    // For the same-origin case the followed request to /moved/.../account must still carry the
    // session.
    for (const auto& arrived : backend.requests()) {
      if (!arrived.target.startsWith("/moved")) continue;
      if (arrived.target.endsWith("/account")) {
        EXPECT_EQ(arrived.header("X-Appwrite-Session"), "secret");
      }
    }
  }
}

// The last argument names each instance after its case, such as
// "Statuses/RedirectTest.SecretsNeverFollowARedirectToAnotherHost/FoundElsewhere".
INSTANTIATE_TEST_SUITE_P(Statuses, RedirectTest,
                         ::testing::Values(RedirectCase{"MovedPermanentlyElsewhere", 301, false},
                                           RedirectCase{"FoundElsewhere", 302, false},
                                           RedirectCase{"SeeOtherElsewhere", 303, false},
                                           RedirectCase{"TemporaryRedirectElsewhere", 307, false},
                                           RedirectCase{"PermanentRedirectElsewhere", 308, false},
                                           RedirectCase{"TemporaryRedirectSameOrigin", 307, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Error answers that are not JSON ---

TEST(ErrorBodyTest, AnHtmlErrorPageIsNeverTheMessage) {
  // The page holds a token-like string, so the test can check that it reaches neither the error's
  // message nor the log.
  const QByteArray page =
      "<html><body><h1>502 Bad Gateway</h1><p>upstream said token=abc123def</p></body></html>";
  ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
    return Answer{502, page, {{"Content-Type", "text/html"}}};
  });
  ASSERT_TRUE(server.listen());
  AppwriteConfig config(settingsFor(server), std::make_shared<testing::MemoryCredentialStore>());

  LogCapture log;
  LogCapture::text().clear();
  // The request runs while the capture is installed, so every debug line it logs lands in
  // LogCapture::text().
  const auto error = runTaskExpecting<BackendError>(config.account().get());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 502);
  // The body is not JSON, so there is no message; the raw page is kept in response(), but
  // displayText() must not show the markup.
  EXPECT_EQ(error->message(), std::nullopt);
  EXPECT_EQ(error->response(), page.toStdString());
  EXPECT_EQ(error->displayText().find("<html>"), std::string::npos);

  const QString logged = LogCapture::text();
  // The log keeps the page's readable heading but not the token that follows it.
  EXPECT_TRUE(logged.contains("502 Bad Gateway")) << logged.toStdString();
  EXPECT_FALSE(logged.contains("abc123def")) << "the log is sanitised";
}

// --- Replies nested too deep ---

std::string nestedArray(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// For example, depth 2 gives {"a":{"a":1}}.
std::string nestedObject(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

struct DeepReplyCase {
  const char* name;
  std::string value;  // put where the client reads a field of the reply
  bool execution;     // the function execution's responseBody, else the account's $id
};

class DeepReplyTest : public ::testing::TestWithParam<DeepReplyCase> {};

TEST_P(DeepReplyTest, IsRefusedBeforeAnythingWalksIt) {
  const DeepReplyCase& c = GetParam();
  ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
    const std::string field = c.execution ? "responseBody" : "$id";
    // The value is spliced in as raw JSON. For an account read this gives, for example,
    // {"status":"completed","$id":[[]]} with status 200; an execution gets status 201 and the
    // value under "responseBody".
    return jsonAnswer(
        c.execution ? 201 : 200,
        QByteArray::fromStdString(R"({"status":"completed",")" + field + R"(":)" + c.value + "}"));
  });
  ASSERT_TRUE(server.listen());
  AppwriteConfig config(settingsFor(server), std::make_shared<testing::MemoryCredentialStore>());

  const auto error =
      c.execution
          ? runTaskExpecting<BackendError>(config.functions().createExecution("f", "{}", {}))
          : runTaskExpecting<BackendError>(config.account().get());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type(), "client_invalid_response");
  EXPECT_LE(error->response().size(), kReplyExcerptBytes + 32) << "only the reply's start is kept";
}

// The depth pair sets the boundary: an array value of kMaxReplyJsonDepth levels is refused, while
// NestingWithinTheLimitIsRead shows that one level fewer is read.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DeepReplyTest,
    ::testing::Values(DeepReplyCase{"AccountIdArray", nestedArray(100'000), false},
                      DeepReplyCase{"AccountIdObject", nestedObject(100'000), false},
                      DeepReplyCase{"ExecutionBodyArray", nestedArray(100'000), true},
                      DeepReplyCase{"ExecutionBodyObject", nestedObject(100'000), true},
                      DeepReplyCase{"JustPastTheLimit", nestedArray(kMaxReplyJsonDepth), false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DeepReplyTest, NestingWithinTheLimitIsRead) {
  const std::string value = nestedArray(kMaxReplyJsonDepth - 1);
  ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
    return jsonAnswer(201, QByteArray::fromStdString(R"({"responseBody":)" + value + "}"));
  });
  ASSERT_TRUE(server.listen());
  AppwriteConfig config(settingsFor(server), std::make_shared<testing::MemoryCredentialStore>());
  // responseBody must come back as the exact nested text, which shows the whole value was read.
  EXPECT_EQ(runTask(config.functions().createExecution("f", "{}", {})).responseBody, value);
}

// --- Replies too large or too slow ---

struct LargeReplyCase {
  const char* name;
  int status;
  QByteArray body;   // the start of the reply
  QByteArray piece;  // streamed after it
  qint64 pieces;
  bool announceLength;
  const char* errorType;  // nullptr: the reply is read
};

class LargeReplyTest : public ::testing::TestWithParam<LargeReplyCase> {};

// The server sends body and then pieces copies of piece, with or without announceLength. A null
// errorType expects the user record; any other value, the empty string included, expects an error
// of exactly that type.
TEST_P(LargeReplyTest, IsRefusedWhileItArrives) {
  const LargeReplyCase& c = GetParam();
  ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
    Answer answer = jsonAnswer(c.status, c.body);
    answer.piece = c.piece;
    answer.pieces = c.pieces;
    answer.announceLength = c.announceLength;
    return answer;
  });
  ASSERT_TRUE(server.listen());
  AppwriteConfig config(settingsFor(server), std::make_shared<testing::MemoryCredentialStore>());

  if (c.errorType == nullptr) {
    EXPECT_EQ(runTask(config.account().get()).id, "u1");
    return;
  }
  const auto error = runTaskExpecting<BackendError>(config.account().get());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type(), c.errorType);
  EXPECT_LE(error->response().size(), kReplyExcerptBytes + 32) << "only the reply's start is kept";
  if (std::string(c.errorType) == "client_reply_too_large") {
    EXPECT_NE(error->displayText().find("too large"), std::string::npos) << error->displayText();
    // The client hung up long before the gigabyte: what was sent is the cap and the buffers.
    EXPECT_LT(server.streamedBytes(), 64 * 1024 * 1024);
  }
}

const QByteArray kSpaces(64 * 1024, ' ');
// 16384 pieces of 64 KiB make 1 GiB; the 48 pieces in UnderTheCap make 3 MiB after the short
// start.
constexpr qint64 kGibibyteOfPieces = 16 * 1024;  // of 64 KiB each

INSTANTIATE_TEST_SUITE_P(Sizes, LargeReplyTest,
                         ::testing::Values(
                             // Trailing blanks are valid JSON: a 3 MiB reply is still read.
                             LargeReplyCase{"UnderTheCap", 200, R"({"$id":"u1"})", kSpaces, 48,
                                            true, nullptr},
                             LargeReplyCase{"GibibyteAnnounced", 200, R"({"$id":"u1"})", kSpaces,
                                            kGibibyteOfPieces, true, "client_reply_too_large"},
                             LargeReplyCase{"GibibyteUntilClose", 200, R"({"$id":"u1"})", kSpaces,
                                            kGibibyteOfPieces, false, "client_reply_too_large"},
                             LargeReplyCase{"ErrorPageUnderTheCap", 502, "<html>",
                                            QByteArray(64 * 1024, 'x'), 48, true, ""}),
                         [](const auto& param) { return std::string(param.param.name); });

// A million one-byte pieces 20 ms apart would take over five hours. A gap of 20 ms never leaves
// the link idle for 300 ms, so the error can come only from an overall deadline, after about 15
// pieces.
TEST(SlowReplyTest, ADripFeedEndsAtTheDeadline) {
  ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
    Answer answer = jsonAnswer(200, R"({"$id":"u1"})");
    answer.piece = " ";
    answer.pieces = 1'000'000;
    answer.pieceEveryMs = 20;
    return answer;
  });
  ASSERT_TRUE(server.listen());
  AppwriteConfig config(settingsFor(server), std::make_shared<testing::MemoryCredentialStore>());
  config.client().setRequestTimeout(std::chrono::milliseconds(300));

  const auto error = runTaskExpecting<BackendError>(config.account().get());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type(), "network_error");
  EXPECT_NE(error->displayText().find("timeout"), std::string::npos) << error->displayText();
  EXPECT_GT(server.streamedBytes(), 0) << "the drip had started";
}

// --- A credential store that never answers ---

// Answers nothing until answerLate() (a locked keyring, a prompt nobody sees).
class SilentCredentialStore final : public CredentialStore {
 public:
  // A single-shot timer an hour away keeps every read, write and remove suspended at its co_await
  // until the timer fires.
  SilentCredentialStore() {
    _answer.setSingleShot(true);
    _answer.start(std::chrono::hours(1));
  }
  QCoro::Task<std::optional<QString>> read(QString) override {
    co_await _answer;
    co_return QStringLiteral("stale");
  }
  QCoro::Task<bool> write(QString, QString) override {
    co_await _answer;
    co_return true;
  }
  QCoro::Task<void> remove(QString) override { co_await _answer; }

  // Lets every waiting operation end now, long after the client gave up on it.
  void answerLate() {
    // Restarting with 0 makes the timer fire on the next event-loop pass. runUntil spins until the
    // single-shot timer is inactive, and processEvents then lets the resumed coroutines finish.
    _answer.start(0);
    ScriptedHttpServer::runUntil([this] { return !_answer.isActive(); });
    QCoreApplication::processEvents();
  }

 private:
  QTimer _answer;
};

TEST(CredentialStoreTest, AStoreThatNeverAnswersIsGivenUpOn) {
  ScriptedHttpServer server([](const ScriptedHttpServer::Request& request) {
    if (request.target.endsWith("/sessions/email")) {
      Answer answer = jsonAnswer(201, R"({"$id":"s1","userId":"u1"})");
      answer.headers.emplaceBack("X-Fallback-Cookies", R"({"a_session_tesmir":"secret"})");
      return answer;
    }
    // Only a request carrying the session from the sign-in reply is accepted; anything else gets a
    // 401 JSON error.
    if (request.header("X-Appwrite-Session") == "secret") {
      return jsonAnswer(200, R"({"$id":"u1","name":"n","email":"a@b.test"})");
    }
    return jsonAnswer(
        401, R"({"message":"missing scopes","code":401,"type":"general_unauthorized_scope"})");
  });
  ASSERT_TRUE(server.listen());
  auto store = std::make_shared<SilentCredentialStore>();
  AppwriteConfig config(settingsFor(server), store);
  // Each store call is given up after 200 ms, far short of the store's hour-long wait.
  config.client().setCredentialStoreTimeout(std::chrono::milliseconds(200));

  // The gate's question: no stored session can be read, so nobody is signed in.
  EXPECT_FALSE(runTask(config.client().hasSession()));
  // With no session to send, the server answers 401, which surfaces as a BackendError.
  EXPECT_TRUE(runTaskExpecting<BackendError>(config.account().get()));
  // Signing in keeps the session for this run even though the store never takes it.
  runTask(config.account().createEmailPasswordSession("a@b.test", "password1"));
  // This succeeds only if the session from X-Fallback-Cookies is held in memory, because the store
  // never completed its write.
  EXPECT_EQ(runTask(config.account().get()).id, "u1");
  // Signing out forgets it here even though the store never confirms.
  runTask(config.client().clearSession());
  EXPECT_FALSE(runTask(config.client().hasSession()));
  // Late answers are dropped: the stale session read at start never comes back.
  store->answerLate();
  // The late read now yields "stale", yet no session appears, so the given-up result is not
  // applied.
  EXPECT_FALSE(runTask(config.client().hasSession()));
}

}  // namespace
}  // namespace tesmir
