// The resume watch against a D-Bus daemon of the test's own: only logind's wake-up counts.
#include <gtest/gtest.h>

#include "corvane_testing/qt_test_loop.h"
#include "desktop/platform/linux/testing/private_dbus.h"
#include "desktop/resume_watch.h"

namespace tesmir::desktop {
namespace {

TEST(LogindResumeWatchTest, OnlyLogindsWakeUpSignalCountsAsAResume) {
  corvane::testing::ensureApplication();
  testing::PrivateDbus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  std::unique_ptr<ResumeWatch> watch = makeSystemResumeWatch(bus.address());
  ASSERT_NE(watch, nullptr);
  int resumes = 0;
  QObject::connect(watch.get(), &ResumeWatch::resumed, [&] { ++resumes; });

  QDBusConnection logind = bus.logind();
  QDBusConnection imposter = bus.connect();
  ASSERT_TRUE(logind.isConnected() && imposter.isConnected());

  // Going to sleep, and a wake-up from a program that is not logind: no resume. The real one
  // that follows is delivered after them, so counting it proves they were not taken.
  ASSERT_TRUE(testing::PrivateDbus::sendPrepareForSleep(logind, true));
  ASSERT_TRUE(testing::PrivateDbus::sendPrepareForSleep(imposter, false));
  ASSERT_TRUE(testing::PrivateDbus::sendPrepareForSleep(logind, false));
  ASSERT_TRUE(corvane::testing::runUntil([&] { return resumes > 0; }));
  corvane::testing::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(resumes, 1);
}

}  // namespace
}  // namespace tesmir::desktop
