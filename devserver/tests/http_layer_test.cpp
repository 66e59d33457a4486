// The HTTP layer against hostile clients, with raw requests over real sockets: limits, a broken
// or conflicting Content-Length (never a second request run from a body), Connection: close and
// HTTP/1.0, time-outs, a flood of idle connections, and the request log's line breaks.

#include "devserver_harness.h"

#include <QFile>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

// One TCP connection to the server, read with a bound of ten seconds per wait.
class RawConnection {
 public:
  explicit RawConnection(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval bound{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close early (a refused header)
      sent += static_cast<std::size_t>(n);
    }
  }

  // The statuses of the answers read until `count` whole answers arrived, the server closed the
  // connection, or nothing came for ten seconds.
  std::vector<int> readAnswers(std::size_t count) {
    std::vector<int> statuses;
    while (statuses.size() < count) {
      if (takeAnswer(&statuses)) continue;
      if (!readMore()) break;
    }
    return statuses;
  }

  // True when the server closed the connection (within the bound) and sent nothing more.
  bool closedByServer() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, 0);
    return n == 0 && buffer_.empty();
  }

 private:
  bool readMore() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Takes one whole answer (header and Content-Length body) off the buffer.
  bool takeAnswer(std::vector<int>* statuses) {
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = buffer_.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    std::size_t length = 0;
    if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(head.substr(at + 17));
    }
    if (buffer_.size() < end + 4 + length) return false;
    statuses->push_back(std::stoi(buffer_.substr(9, 3)));
    buffer_.erase(0, end + 4 + length);
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

quint16 portOf(const DevServer& server) { return static_cast<quint16>(QUrl(server.url()).port()); }

const std::string kAccount =
    "GET /v1/account HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Appwrite-Project: tesmir\r\n\r\n";

struct RawCase {
  const char* name;
  std::string request;
  std::vector<int> statuses;
  bool closed;  // else the connection serves one more request
};

class RawRequestTest : public ::testing::TestWithParam<RawCase> {
 protected:
  static void SetUpTestSuite() { server = std::make_unique<DevServer>(); }
  static void TearDownTestSuite() { server.reset(); }
  static std::unique_ptr<DevServer> server;
};
std::unique_ptr<DevServer> RawRequestTest::server;

TEST_P(RawRequestTest, IsAnsweredOrRefusedAsAServerShould) {
  const RawCase& c = GetParam();
  RawConnection connection(portOf(*server));
  ASSERT_TRUE(connection.connected());
  connection.send(c.request);
  // A closed connection is read to its end, so an answer too many would show.
  EXPECT_EQ(connection.readAnswers(c.statuses.size() + (c.closed ? 1 : 0)), c.statuses);
  if (c.closed) {
    EXPECT_TRUE(connection.closedByServer());
  } else {
    connection.send(kAccount);
    EXPECT_EQ(connection.readAnswers(1), std::vector<int>{401});
  }
  // A body is never read as a request of its own.
  EXPECT_FALSE(server->log().contains("vless-clients")) << server->log().toStdString();
}

std::string post(const std::string& headers, const std::string& body = "") {
  return "POST /v1/nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Appwrite-Project: tesmir\r\n" +
         headers + "\r\n" + body;
}
const std::string kSmuggled = "GET /__test/vless-clients HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Requests, RawRequestTest,
    ::testing::Values(
        RawCase{"BodyAtTheLimit",
                post("Content-Length: 1048576\r\n", std::string(1048576, ' ')),
                {404},
                false},
        RawCase{"BodyOverTheLimit", post("Content-Length: 1048577\r\n"), {413}, true},
        RawCase{"ChunkedBodyOverTheLimit",
                post("Transfer-Encoding: chunked\r\n", "100001\r\n"),
                {413},
                true},
        RawCase{"HeaderBlockOver64K",
                post("X-Filler: " + std::string(70000, 'a') + "\r\n"),
                {431},
                true},
        RawCase{"TargetOver8K",
                "GET /v1/account?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n",
                {414},
                true},
        RawCase{"MalformedContentLength", post("Content-Length: 1x\r\n", kSmuggled), {400}, true},
        RawCase{"NegativeContentLength", post("Content-Length: -1\r\n", kSmuggled), {400}, true},
        RawCase{"ConflictingContentLength",
                post("Content-Length: 0\r\nContent-Length: 55\r\n", kSmuggled),
                {400},
                true},
        RawCase{"ContentLengthAndChunked",
                post("Content-Length: 0\r\nTransfer-Encoding: chunked\r\n", kSmuggled),
                {400},
                true},
        RawCase{
            "UnknownTransferEncoding", post("Transfer-Encoding: gzip\r\n", kSmuggled), {400}, true},
        RawCase{"ConnectionClose",
                "GET /v1/account HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
                "X-Appwrite-Project: tesmir\r\n\r\n" +
                    kSmuggled,
                {401},
                true},
        RawCase{"Http10",
                "GET /v1/account HTTP/1.0\r\nX-Appwrite-Project: tesmir\r\n\r\n",
                {401},
                true},
        RawCase{"Http10KeepAlive",
                "GET /v1/account HTTP/1.0\r\nConnection: keep-alive\r\n"
                "X-Appwrite-Project: tesmir\r\n\r\n",
                {401},
                false},
        RawCase{"Pipelined", kAccount + kAccount, {401, 401}, false},
        RawCase{"NotHttp", "\x16\x03\x01 not http\r\n\r\n", {400}, true}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Who may call the test endpoints ---

struct TestCallerCase {
  const char* name;
  std::string host;     // "" : this server's own 127.0.0.1:<port>
  std::string headers;  // more header lines
  int status;
};

class TestCallerTest : public ::testing::TestWithParam<TestCallerCase> {};

TEST_P(TestCallerTest, OnlyTheServersOwnCallersReachATestEndpoint) {
  const TestCallerCase& c = GetParam();
  DevServer server;
  const std::string own = "127.0.0.1:" + std::to_string(portOf(server));
  const std::string body = R"({"function": "complete-registration"})";
  RawConnection connection(portOf(server));
  connection.send(
      "POST /__test/fail-after-ticket HTTP/1.1\r\nHost: " + (c.host.empty() ? own : c.host) +
      "\r\n" + c.headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(connection.readAnswers(1), std::vector<int>{c.status});
  // The SMS outbox likewise.
  RawConnection reading(portOf(server));
  reading.send("GET /__test/sms HTTP/1.1\r\nHost: " + (c.host.empty() ? own : c.host) + "\r\n" +
               c.headers + "\r\n");
  EXPECT_EQ(reading.readAnswers(1), std::vector<int>{c.status});
}

INSTANTIATE_TEST_SUITE_P(
    Callers, TestCallerTest,
    ::testing::Values(
        TestCallerCase{"OwnCaller", "", "X-Devserver-Test: 1\r\n", 200},
        TestCallerCase{"HostWithoutPort", "localhost", "X-Devserver-Test: 1\r\n", 403},
        // A web page's simple request: no custom header is possible without a preflight.
        TestCallerCase{"CrossOriginSimplePost", "",
                       "Origin: http://evil.test\r\nContent-Type: text/plain\r\n", 403},
        // A name rebound to 127.0.0.1 brings its own Host.
        TestCallerCase{"ReboundName", "evil.test:80", "X-Devserver-Test: 1\r\n", 403},
        TestCallerCase{"WrongValue", "", "X-Devserver-Test: yes\r\n", 403}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Time-outs ---

struct SlowCase {
  const char* name;
  std::string sent;  // then nothing more
};

class SlowClientTest : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowClientTest, IsClosedAtItsTimeOut) {
  DevServer server({"--idle-timeout", "1", "--header-timeout", "1"});
  RawConnection connection(portOf(server));
  ASSERT_TRUE(connection.connected());
  connection.send(GetParam().sent);
  // Whatever was answered, the connection ends without the client doing anything more.
  connection.readAnswers(GetParam().sent.empty() ? 0 : 1);
  EXPECT_TRUE(connection.closedByServer());
  RawConnection other(portOf(server));
  other.send(kAccount);
  EXPECT_EQ(other.readAnswers(1), std::vector<int>{401}) << "the server still serves";
}

INSTANTIATE_TEST_SUITE_P(
    Clients, SlowClientTest,
    ::testing::Values(SlowCase{"IdleFromTheStart", ""},
                      SlowCase{"HalfAHeader", "GET /v1/account HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
                      SlowCase{"HalfABody", post("Content-Length: 10\r\n", "{\"a\"")},
                      SlowCase{"IdleAfterAnAnswer", kAccount}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Idle connections at a low descriptor limit ---

// The processor time a process has used so far, in clock ticks of 10 ms (user and system).
long cpuTicksOf(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the command name (which is in parentheses and may hold spaces).
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

struct FloodCase {
  const char* name;
  QStringList arguments;
};

class ConnectionFloodTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(ConnectionFloodTest, IdleSocketsPastTheDescriptorLimitLockNobodyOut) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 1200) {
    GTEST_SKIP() << "the descriptor limit cannot be raised past 1,040 sockets";
  }
  // The server starts with 1,024 descriptors (it inherits the limit); this process takes more.
  rlimit low = original;
  low.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  DevServer server(GetParam().arguments);
  rlimit high = original;
  high.rlim_cur =
      original.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(4096, original.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &high), 0);

  // A server retrying a failed accept at once would use a whole processor for as long as a
  // connection waits in the queue; this one may use a quarter of the time, and a quarter second
  // for the work itself.
  const long cpuBefore = cpuTicksOf(server.processId());
  ASSERT_GE(cpuBefore, 0);
  const auto wallBefore = std::chrono::steady_clock::now();

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 1040; ++i) idle.push_back(std::make_unique<RawConnection>(portOf(server)));
  for (int round = 0; round < 3; ++round) {
    RawConnection fresh(portOf(server));
    ASSERT_TRUE(fresh.connected());
    fresh.send(kAccount);
    EXPECT_EQ(fresh.readAnswers(1), std::vector<int>{401}) << "round " << round;
  }
  EXPECT_EQ(server.api("GET", "/account").status, 401);

  const long cpuTicks = cpuTicksOf(server.processId()) - cpuBefore;
  const long wallTicks = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - wallBefore)
                             .count() /
                         10;
  EXPECT_LT(cpuTicks, 25 + wallTicks / 4) << "processor ticks in " << wallTicks << " ticks";
  idle.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, ConnectionFloodTest,
    ::testing::Values(FloodCase{"DefaultCap", {}},
                      // A cap past the descriptor limit: accepting runs out of descriptors.
                      FloodCase{"CapPastTheDescriptorLimit", {"--max-connections", "100000"}}),
    [](const auto& param) { return std::string(param.param.name); });

// --- The request log ---

TEST(RequestLogTest, NoRequestBreaksALineOrTurnsItsDirection) {
  struct Escape {
    const char* encoded;
    const char* logged;
    QString raw;  // must not appear at all (line ends of the log's own lines aside)
  };
  const Escape escapes[] = {
      {"%0A", "\\x0a", QString()},
      {"%0D", "\\x0d", QStringLiteral("\r")},
      {"%C2%85", "\\x85", QString(QChar(0x85))},
      {"%E2%80%A8", "\\u2028", QString(QChar(0x2028))},
      {"%E2%80%A9", "\\u2029", QString(QChar(0x2029))},
      {"%E2%80%AE", "\\u202e", QString(QChar(0x202e))},
      {"%E2%81%A6", "\\u2066", QString(QChar(0x2066))},
      {"%E2%80%8F", "\\u200f", QString(QChar(0x200f))},
  };
  DevServer server;
  for (const Escape& escape : escapes) {
    server.request("GET", QStringLiteral("/v1/a%1b").arg(QLatin1String(escape.encoded)));
  }
  const QString log = server.log();
  for (const Escape& escape : escapes) {
    EXPECT_TRUE(log.contains(QStringLiteral("/v1/a%1b 404").arg(QLatin1String(escape.logged))))
        << escape.encoded << "\n"
        << log.toStdString();
    if (!escape.raw.isEmpty()) {
      EXPECT_FALSE(log.contains(escape.raw)) << escape.encoded;
    }
  }
}

}  // namespace
}  // namespace devserver::testing
