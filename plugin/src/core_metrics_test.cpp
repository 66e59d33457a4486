#include "core_metrics.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CoreMetricsTest, CountersAreReadFromTheMetricsAnswer) {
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
  for (const auto& c : cases) EXPECT_EQ(ParseCoreCounters(c.json), c.expected) << c.name;
}

TEST(CoreMetricsTest, TheMetricsListenerIsAddedOnceAndFoundAgain) {
  const std::string config = R"({"log": {}, "inbounds": []})";
  const std::string with = InsertMetricsBlock(config, 23456);
  EXPECT_EQ(MetricsPort(with), 23456);
  EXPECT_EQ(InsertMetricsBlock(with, 34567), with) << "a second block";
  // The configuration's own listener is used; one on another host is not ours to read.
  EXPECT_EQ(MetricsPort(R"({"metrics": {"tag": "m", "listen": "127.0.0.1:4321"}})"), 4321);
  EXPECT_EQ(MetricsPort(R"({"metrics": {"listen": "0.0.0.0:4321"}})"), 0);
  EXPECT_EQ(MetricsPort(R"({"metrics": {"tag": "m"}})"), 0);
  EXPECT_EQ(MetricsPort(config), 0);
}

TEST(CoreMetricsTest, NothingIsReadWhereNothingServes) {
  EXPECT_EQ(ReadCoreCounters(0, std::chrono::milliseconds(100)), std::nullopt);
}

}  // namespace
}  // namespace corvane
