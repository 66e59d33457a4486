/*
 * Checks each step of reading the counters with tables of named cases. It covers flattening the
 * JSON, picking one inbound's totals, failing at once where nothing serves, and taking the body
 * out of plain and chunked answers. The last test runs the real core with a loopback endpoint and
 * login. It checks that only the run's own login gets the counters and that a request without one
 * is refused with 407.
 */
#include "core_metrics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "core_config.h"
#include "network.h"
#include "test_support.h"

namespace corvane {
namespace {

TEST(CoreMetricsTest, CountersAreReadFromTheMetricsAnswer) {
  // Each case holds the raw answer and the expected optional: nothing for input that is not a
  // metrics answer, an empty map for one that has no counters yet.
  struct Case {
    const char* name;
    const char* json;
    std::optional<CoreCounters> expected;
  } cases[] = {
      {"as the core serves them",
       R"({"cmdline": ["xray"], "stats": {"inbound": {"api": {"uplink": 5, "downlink": 7}},
           "outbound": {"proxy": {"uplink": 1200, "downlink": 34567}, "direct": {"downlink": 9}},
           "user": {}}, "memstats": {"Alloc": 1}})",
       CoreCounters{{"inbound>>>api>>>traffic>>>downlink", 7},
                    {"inbound>>>api>>>traffic>>>uplink", 5},
                    {"outbound>>>direct>>>traffic>>>downlink", 9},
                    {"outbound>>>proxy>>>traffic>>>downlink", 34567},
                    {"outbound>>>proxy>>>traffic>>>uplink", 1200}}},
      {"no counters yet", R"({"stats": {"inbound": {}, "outbound": {}, "user": {}}})",
       CoreCounters{}},
      {"values that are not whole numbers are skipped",
       R"({"stats": {"outbound": {"proxy": {"uplink": "12", "downlink": 1.5}}}})", CoreCounters{}},
      {"no statistics at all", R"({"memstats": {}})", std::nullopt},
      {"not JSON", "\x01\x02 }}}", std::nullopt},
  };
  // The keys outside "stats", such as cmdline and memstats, must be ignored, and an empty "user"
  // section adds nothing.
  for (const auto& c : cases) EXPECT_EQ(ParseCoreCounters(c.json), c.expected) << c.name;
}

TEST(CoreMetricsTest, TrafficIsWhatTheSocksInboundCarriedCountedOnce) {
  // The same bytes pass the inbound and the outbound: only the inbound counts.
  const CoreCounters counters{{"inbound>>>in_proxy>>>traffic>>>uplink", 1000},
                              {"inbound>>>in_proxy>>>traffic>>>downlink", 5000},
                              {"inbound>>>metrics_in>>>traffic>>>uplink", 95},
                              {"outbound>>>proxy>>>traffic>>>uplink", 0},
                              {"outbound>>>proxy>>>traffic>>>downlink", 4990}};
  struct Case {
    std::string tag;
    int64_t up, down;
  } cases[] = {{"in_proxy", 1000, 5000}, {"missing", 0, 0}, {"", 0, 0}};
  for (const auto& c : cases) {
    const TrafficTotals totals = InboundTraffic(counters, c.tag);
    EXPECT_EQ(totals.up, c.up) << c.tag;
    EXPECT_EQ(totals.down, c.down) << c.tag;
  }
}

TEST(CoreMetricsTest, NothingIsReadWhereNothingServes) {
  // An all-default endpoint is refused before any connection is tried.
  EXPECT_EQ(ReadCoreCounters(MetricsEndpoint{}, std::chrono::milliseconds(100)), std::nullopt);
  // The user and password keep their defaults, so this is a socket endpoint with no login whose
  // path does not exist.
  EXPECT_EQ(ReadCoreCounters(MetricsEndpoint{"/nonexistent/metrics.sock", 0},
                             std::chrono::milliseconds(100)),
            std::nullopt);
}

// The chunked case splits the body into 4 and 5 bytes, "a" is hex for 10 with an extension after
// ";", and the "10" of the cut-short case asks for 16 bytes while only 3 are sent.
TEST(CoreMetricsTest, TheBodyOfAnOkAnswerPlainOrChunked) {
  struct Case {
    const char* name;
    std::string response;
    std::optional<std::string> body;
  } cases[] = {
      {"plain", "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\": 1}",
       "{\"a\": 1}"},
      {"chunked (through the core's HTTP inbound)",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n5\r\n: "
       "1}\n\r\n0\r\n\r\n",
       "{\"a\": 1}\n"},
      {"chunk sizes in hex with extensions",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\na;x=y\r\n0123456789\r\n0\r\n\r\n",
       "0123456789"},
      {"a chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
       std::nullopt},
      {"not a size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", std::nullopt},
      {"not found", "HTTP/1.1 404 Not Found\r\n\r\n200 ", std::nullopt},
      {"no end of head", "HTTP/1.1 200 OK\r\n", std::nullopt},
      {"not HTTP", "SSH-2.0 200 \r\n\r\n", std::nullopt},
  };
  // The 404 whose body contains " 200 " and the SSH banner with " 200 " at index 7 must both give
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(HttpOkBody(c.response), c.body) << c.name;
}

// Where there are no Unix-domain sockets (Windows without them), the counters are served on a
// loopback port, which every user of the machine can reach: the real core's HTTP inbound there
// answers only with this run's login.
TEST(CoreMetricsTest, OnALoopbackPortTheRealCoreAnswersOnlyWithTheRunsLogin) {
  // Needs the real Xray executable on disk; the message names the script that provides it.
  ASSERT_TRUE(std::filesystem::exists(testing::RealXray())) << "run scripts/setup";
  std::string error;
  auto config = CoreConfig::Parse(
      R"({"log": {"loglevel": "warning"}, "outbounds": [{"tag": "direct", "protocol": "freedom"}]})",
      &error);
  ASSERT_TRUE(config) << error;
  const MetricsEndpoint endpoint = LoopbackMetricsEndpoint();
  ASSERT_NE(endpoint.port, 0);
  ASSERT_FALSE(endpoint.user.empty() || endpoint.password.empty());
  // Two calls must give different passwords, so a login from another run does not fit this one.
  EXPECT_NE(LoopbackMetricsEndpoint().password, endpoint.password) << "new for each run";
  // The configuration is made to count traffic and to serve the counters on this endpoint, the
  // same two steps CoreRunner::CountTraffic takes.
  config->CountTraffic();
  config->ServeMetrics(endpoint);
  const auto file = std::filesystem::temp_directory_path() /
                    ("corvane_metrics_login_" + std::to_string(endpoint.port) + ".json");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // core is started on it.
  std::ofstream(file) << config->Text();
  platform::SpawnOptions options;
  options.executable = testing::RealXray();
  options.arguments = {"-config", file.string()};
  options.output = platform::OutputMode::kDiscard;
  const auto core = platform::Process::Spawn(options, &error);
  ASSERT_TRUE(core) << error;
  // Waits up to 10 s for the port to accept and stops early if the core exits. Nothing is asserted
  // here; the reads below decide.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!platform::CanConnect("127.0.0.1", endpoint.port, std::chrono::milliseconds(200)) &&
         core->IsRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove(file);

  const auto counters = ReadCoreCounters(endpoint, std::chrono::seconds(2));
  EXPECT_TRUE(counters) << "the run's own login reads the counters";
  MetricsEndpoint wrong = endpoint;
  // The password comes from a fresh login, so it is wrong but has the right shape.
  wrong.password = LoopbackMetricsEndpoint().password;
  MetricsEndpoint none = endpoint;
  // With the user cleared and no socket, CountersRequest sends a plain /debug/vars request without
  // Proxy-Authorization, which the inbound must also refuse.
  none.user.clear();
  for (const auto& [what, other] : {std::pair{"another password", wrong}, {"no login", none}}) {
    EXPECT_FALSE(ReadCoreCounters(other, std::chrono::seconds(2))) << what;
  }
  // What another user's program gets: the proxy's refusal, and no counters in it.
  auto stream = platform::TcpStream::Connect("127.0.0.1", endpoint.port, std::chrono::seconds(2));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->SendAll("GET http://metrics/debug/vars HTTP/1.0\r\nHost: metrics\r\n\r\n",
                              std::chrono::seconds(2)));
  std::string answer;
  char buffer[4096];
  for (std::ptrdiff_t n;
       (n = stream->Receive(buffer, sizeof buffer, std::chrono::seconds(2))) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  // 407 is the proxy's demand for credentials, and the answer must not contain the counters'
  // "stats" key either.
  EXPECT_EQ(answer.rfind("HTTP/1.1 407", 0), 0u) << answer;
  EXPECT_EQ(answer.find("stats"), std::string::npos) << answer;
}

}  // namespace
}  // namespace corvane
