// The doubles other tests lean on: awaited results resume their waiter, and the manual clock
// survives tickers that stop themselves.
#include <gtest/gtest.h>

#include <optional>

#include "ui/testing/ui_doubles.h"

namespace tesmir::ui::testing {
namespace {

TEST(RecordingNavigatorTest, PushCompletesWithTheResultTheTestGives) {
  RecordingNavigator navigator;
  std::optional<QVariant> result;
  // The closure must outlive the coroutine that runs in it.
  auto body = [&]() -> QCoro::Task<void> {
    const QString route = QStringLiteral("/plans");
    QVariantMap arguments;
    arguments.insert(QStringLiteral("renewalSubscriptionId"), QStringLiteral("s1"));
    auto pushed = navigator.push(route, arguments);
    result = co_await pushed;
  };
  // The coroutine runs up to its first co_await as soon as it is called, so the push is already
  // recorded when the assertions below run.
  auto waiter = body();
  ASSERT_EQ(navigator.pushes.size(), 1u);
  EXPECT_EQ(navigator.pushes[0].route, QStringLiteral("/plans"));
  EXPECT_EQ(navigator.pushes[0].arguments.value(QStringLiteral("renewalSubscriptionId")),
            QStringLiteral("s1"));
  EXPECT_FALSE(result.has_value());

  // Completing the push resumes the awaiting coroutine at once, so result is set by the time
  // completePush returns.
  navigator.completePush(QStringLiteral("bought"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, QStringLiteral("bought"));
  navigator.completePush(QStringLiteral("again"));  // a second result is ignored
  EXPECT_EQ(*result, QStringLiteral("bought"));
}

TEST(ScriptedDialogsTest, QueuedAnswersFirstThenHeldUntilAnswered) {
  ScriptedDialogs dialogs;
  // One queued answer: the first question takes it at once, and the second finds the queue empty
  // and stays open.
  dialogs.queueAnswer(true);
  std::vector<bool> answers;
  auto ask = [&](QString title) -> QCoro::Task<void> {
    ConfirmDialog dialog;
    dialog.title = std::move(title);
    auto answered = dialogs.confirm(dialog);
    answers.push_back(co_await answered);
  };
  auto first = ask(QStringLiteral("one"));
  auto second = ask(QStringLiteral("two"));
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_TRUE(dialogs.isOpen());
  // Answering resumes the second coroutine, which appends false after the queued true.
  EXPECT_TRUE(dialogs.answer(false));
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  EXPECT_FALSE(dialogs.answer(true));  // nothing open any more
  // Both questions are recorded in asked, whether they were answered from the queue or held.
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[1].title, QStringLiteral("two"));
}

TEST(FixedPackageInfoTest, HeldLoadCompletesOnRelease) {
  // HeldUntilReleased makes load() wait until release(), so the test can look at the state before
  // and after.
  FixedPackageInfo info({QStringLiteral("9.9.9"), QStringLiteral("42")},
                        FixedPackageInfo::Mode::HeldUntilReleased);
  std::optional<PackageVersion> loaded;
  auto body = [&]() -> QCoro::Task<void> {
    auto loading = info.load();
    loaded = co_await loading;
  };
  auto waiter = body();
  EXPECT_FALSE(loaded.has_value());
  info.release();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->version, QStringLiteral("9.9.9"));
  EXPECT_EQ(loaded->buildNumber, QStringLiteral("42"));
}

TEST(ManualClockTest, TicksOncePerSecondUntilTheTickerIsGone) {
  auto clock = std::make_shared<ManualClock>();
  const QDateTime start = clock->now();
  int remaining = 3;
  std::unique_ptr<Ticker> countdown;
  // A countdown that stops itself at zero, as the screens' resend timers do.
  countdown = clock->everySecond([&] {
    if (--remaining == 0) countdown.reset();
  });
  int otherTicks = 0;
  auto other = clock->everySecond([&] { ++otherTicks; });

  // Over five seconds the countdown ticks three times and resets itself inside its own callback,
  // the other ticker ticks all five times, and the clock moves on five seconds.
  clock->advance(5);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(otherTicks, 5);
  EXPECT_EQ(clock->now(), start.addSecs(5));
  // Only the other ticker is still alive once the countdown has reset itself.
  EXPECT_EQ(clock->liveTickers(), 1);
  // Dropping the returned ticker unregisters it from the clock.
  other.reset();
  EXPECT_EQ(clock->liveTickers(), 0);
}

TEST(CurrentUiServicesScopeTest, PutsThePreviousServicesBack) {
  UiDoubles outer;
  CurrentUiServicesScope outerScope(outer.services());
  {
    UiDoubles inner;
    CurrentUiServicesScope innerScope(inner.services());
    // Comparing the navigator pointers is enough to tell which UiDoubles is current.
    EXPECT_EQ(UiServices::current().navigator, inner.navigator);
  }
  // Leaving the inner block runs innerScope's destructor, which puts the outer services back.
  EXPECT_EQ(UiServices::current().navigator, outer.navigator);
}

}  // namespace
}  // namespace tesmir::ui::testing
