#include "delay_probe.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ProbeUrl, ReadsHttpAndHttpsAndRefusesTheRest) {
  struct Case {
    const char* url;
    bool ok;
    bool https = false;
    const char* host = "";
    uint16_t port = 0;
    const char* path = "";
  } cases[] = {
      {"https://www.google.com/generate_204", true, true, "www.google.com", 443, "/generate_204"},
      {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080, "/"},
      {"http://example.com?q=1#frag", true, false, "example.com", 80, "/?q=1"},
      {"ftp://example.com/", false, false, "", 0, ""},
      {"http://", false, false, "", 0, ""},
      {"http://host:0/", false, false, "", 0, ""},
      {"http://host:70000/", false, false, "", 0, ""},
      {"http://user@host/", false, false, "", 0, ""},
      {"http://host/a b", false, false, "", 0, ""},  // would break the request line
      {"http://host/a\r\nX-Injected: 1", false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseProbeUrl(c.url);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.url;
    if (!parsed) continue;
    EXPECT_EQ(parsed->https, c.https) << c.url;
    EXPECT_EQ(parsed->host, c.host) << c.url;
    EXPECT_EQ(parsed->port, c.port) << c.url;
    EXPECT_EQ(parsed->path, c.path) << c.url;
  }
}

TEST(DelayProbe, FailsWithoutAProxy) {
  EXPECT_EQ(MeasureDelayThroughSocks(0, "http://127.0.0.1/", std::chrono::seconds(1)), -1);
  EXPECT_EQ(MeasureDelayThroughSocks(1, "not a url", std::chrono::seconds(1)), -1);
}

}  // namespace
}  // namespace corvane
