#include "api_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace corvane {
namespace {

using Counters = std::map<std::string, int64_t>;

TEST(ApiClientParse, ReadsTheCoresCounterLines) {
  struct Case {
    const char* name;
    const char* output;
    Counters counters;
  } cases[] = {
      {"two counters",
       "{\n  \"stat\": [\n    {\n      \"name\": \"a>>>uplink\",\n      \"value\": 12\n    },\n"
       "    {\n      \"name\": \"a>>>downlink\",\n      \"value\": 34\n    }\n  ]\n}\n",
       {{"a>>>uplink", 12}, {"a>>>downlink", 34}}},
      {"value before name, cut at its comma",
       "{\n \"value\": 56,\n \"name\": \"x\"\n}\n",
       {{"x", 56}}},
      {"a quoted number reads as 0", "{\n \"name\": \"q\",\n \"value\": \"78\"\n}\n", {{"q", 0}}},
      {"a record without a name is not stored", "{\n \"value\": 9\n}\n", {}},
      {"the later of two same names wins",
       "{\n \"name\": \"d\",\n \"value\": 1\n}\n{\n \"name\": \"d\",\n \"value\": 2\n}\n",
       {{"d", 2}}},
      {"out of range reads as 0",
       "{\n \"name\": \"big\",\n \"value\": 99999999999999999999\n}\n",
       {{"big", 0}}},
      {"garbage", "\x01 }}} nothing here\n\"name\" without colon\n", {}},
  };
  for (const auto& c : cases) {
    Counters counters;
    ApiClient::ParseStats(c.output, counters);
    EXPECT_EQ(counters, c.counters) << c.name;
  }
}

TEST(ApiClient, RunsTheCoresClientAndSurvivesOneThatHangsOrPrintsGarbage) {
  ApiClient client(testing::FakeXray(), "127.0.0.1", 10085);
  EXPECT_EQ(client.GetVersion(), "Xray 9.8.7 (fake core for tests)");

  Counters counters;
  ::setenv("FAKE_XRAY_STATS", "counters", 1);
  ASSERT_TRUE(client.GetStats(counters));
  EXPECT_EQ(counters["outbound>>>proxy>>>traffic>>>uplink"], 1000);
  EXPECT_EQ(counters["outbound>>>proxy>>>traffic>>>downlink"], 3000);

  counters.clear();
  ::setenv("FAKE_XRAY_STATS", "garbage", 1);
  EXPECT_TRUE(client.GetStats(counters));
  EXPECT_TRUE(counters.empty());

  // A client that never exits is killed after the command limit; nothing is counted.
  ::setenv("FAKE_XRAY_STATS", "hang", 1);
  EXPECT_TRUE(client.GetStats(counters));
  EXPECT_TRUE(counters.empty());
  ::unsetenv("FAKE_XRAY_STATS");

  ApiClient missing("/nonexistent/xray", "127.0.0.1", 10085);
  EXPECT_FALSE(missing.GetStats(counters));
  EXPECT_EQ(missing.GetVersion(), "");
}

}  // namespace
}  // namespace corvane
