/*
 * Checks line building against a table of cases, then that logEvent goes through whichever sink is
 * set and that a null sink brings back standard error.
 */
#include "eventlog/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesmir::eventlog {
namespace {

// A function-local static gives collect somewhere to store lines, because a Sink is a plain
// function pointer and carries no state.
std::vector<std::string>& received() {
  static std::vector<std::string> lines;
  return lines;
}

void collect(std::string_view line) { received().emplace_back(line); }

TEST(EventLogTest, OneLinePerEventNamesItsModule) {
  struct Case {
    std::string_view module;
    std::string_view text;
    std::string line;
  };
  // Carriage return and line feed each become a space, so "\r\n" leaves two spaces in the expected
  // line.
  const Case cases[] = {
      {"VpnService", "Xray started", "[VpnService] Xray started"},
      {"Corvane", "", "[Corvane] "},
      // A core's multi-line error stays one event: nothing can pose as another module's line.
      {"ProxyService", "failed:\n[App] forged\r\nend", "[ProxyService] failed: [App] forged  end"},
  };
  for (const Case& c : cases) EXPECT_EQ(eventLine(c.module, c.text), c.line);
}

TEST(EventLogTest, EveryLineGoesWholeToTheSinkThatIsSet) {
  // Cleared first because the static outlives any one test.
  received().clear();
  setSink(&collect);
  logEvent("Helper", "refused");
  logEvent("Bridge", "two\nparts");
  setSink(nullptr);  // back to standard error
  testing::internal::CaptureStderr();
  logEvent("Plugin", "on standard error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Plugin] on standard error\n");
  EXPECT_EQ(received(), (std::vector<std::string>{"[Helper] refused", "[Bridge] two parts"}));
}

}  // namespace
}  // namespace tesmir::eventlog
