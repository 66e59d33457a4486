// What the home screen shows for each connection state.
#include "pages/home_status.h"

#include <gtest/gtest.h>

namespace tesmir::pages {
namespace {

using State = VpnConnectionState;

// Leaves the traffic counters at zero and the reconnect reason at none, so only the state, the
// configuration flag, the remark and the error vary between the cases that use it.
HomeStatus describe(State state, bool hasConfig, const QString& remark = {},
                    const QString& error = {}) {
  HomeStatusInput input;
  input.state = state;
  input.hasConfig = hasConfig;
  input.activeRemark = remark;
  input.errorMessage = error;
  return describeHomeStatus(input);
}

// Every state is described with a configuration present, so the texts checked here are each
// state's own and never the no-configuration ones.
TEST(HomeStatusTest, EachStateHasItsTextsAndAnimation) {
  struct Case {
    State state;
    QString statusText;
    QString badgeText;
    QString emblemLabel;
    QString animation;
    bool loops;
    QString buttonLabel;
  };
  // Every case below uses one of these three paths: the looping loader for a state in flux, and a
  // one-shot emblem for connected or for a stopped state.
  const QString loading = QStringLiteral("assets/animations/loading.json");
  const QString ok = QStringLiteral("assets/animations/OK_ON.json");
  const QString cancel = QStringLiteral("assets/animations/Cancel_ON.json");
  // Initializing, connecting and disconnecting share these three texts; reconnecting has texts of
  // its own.
  const QString changing = QStringLiteral("در حال تغییر وضعیت اتصال");
  const QString working = QStringLiteral("وضعیت وی‌پی‌ان: در حال تغییر اتصال");
  const QString busy = QStringLiteral("در حال انجام عملیات وی‌پی‌ان");
  const Case cases[] = {
      {State::initializing, "در حال آماده‌سازی", changing, working, loading, true,
       busy},
      {State::disconnected, "اتصال برقرار نیست", "اتصال امن غیرفعال است",
       "وضعیت وی‌پی‌ان: قطع", cancel, false, "اتصال وی‌پی‌ان"},
      {State::connecting, "در حال اتصال", changing, working, loading, true, busy},
      {State::connected, "متصل و ایمن", "ارتباط شما رمزنگاری شده است",
       "وضعیت وی‌پی‌ان: متصل", ok, false,
       "قطع اتصال وی‌پی‌ان"},
      {State::disconnecting, "در حال قطع اتصال", changing, working, loading, true, busy},
      {State::error, "خطا در اتصال", "اتصال ناموفق بود",
       "وضعیت وی‌پی‌ان: خطا در اتصال", cancel, false,
       "اتصال وی‌پی‌ان"},
      // The button stays the way to disconnect while the tunnel is brought back.
      {State::reconnecting, "در حال اتصال دوباره", "در حال برقراری دوباره اتصال",
       "وضعیت وی‌پی‌ان: در حال اتصال دوباره", loading, true,
       "قطع اتصال وی‌پی‌ان"},
      // The kill switch holds traffic without a tunnel: the button connects.
      {State::blocked, "اینترنت بسته است",
       "ترافیک بیرون از وی‌پی‌ان بسته است",
       "وضعیت وی‌پی‌ان: اینترنت بسته است", cancel, false,
       "اتصال وی‌پی‌ان"},
  };
  // SCOPED_TRACE names the state in a failure, since all eight cases run inside one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.state).toStdString());
    const HomeStatus s = describe(c.state, true);
    EXPECT_EQ(s.statusText, c.statusText);
    EXPECT_EQ(s.badgeText, c.badgeText);
    EXPECT_EQ(s.emblemLabel, c.emblemLabel);
    EXPECT_EQ(s.buttonAnimation, c.animation);
    EXPECT_EQ(s.buttonLoops, c.loops);
    EXPECT_EQ(s.buttonLabel, c.buttonLabel);
    // Traffic text appears only while connected; each other state, reconnecting included, leaves
    // it empty.
    EXPECT_EQ(s.trafficText.isEmpty(), c.state != State::connected);
    EXPECT_EQ(s.blocked, c.state == State::blocked);  // the other way out is offered
  }
}

// For each reconnect reason the badge names the cause, while the hint and the emblem hint use the
// disconnect wording that matches the button's disconnect label.
TEST(HomeStatusTest, ReconnectingSaysWhyAndKeepsTheButtonPressable) {
  using Reason = VpnReconnectReason;
  const std::pair<Reason, QString> cases[] = {
      {Reason::coreEnded, QStringLiteral("اتصال قطع شد؛ در حال برقراری دوباره")},
      {Reason::notCarrying, QStringLiteral("ترافیکی عبور نمی\u200cکند؛ در حال برقراری دوباره")},
      {Reason::networkChanged, QStringLiteral("شبکه عوض شد؛ در حال برقراری دوباره")},
      {Reason::resumed, QStringLiteral("پس از بیداری سیستم، در حال برقراری دوباره")},
  };
  for (const auto& [reason, badge] : cases) {
    SCOPED_TRACE(toString(reason).toStdString());
    HomeStatusInput input;
    input.state = State::reconnecting;
    input.reconnectReason = reason;
    input.hasConfig = true;
    const HomeStatus s = describeHomeStatus(input);
    EXPECT_EQ(s.badgeText, badge);
    // With working false the button stays enabled, so the user can stop a reconnect that is under
    // way.
    EXPECT_FALSE(s.working);  // the view disables the button while working
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.hint, QStringLiteral("برای قطع اتصال، دکمه را لمس کن"));
    EXPECT_EQ(s.emblemHint, QStringLiteral("برای قطع اتصال لمس کنید"));
  }
}

// An error message replaces the status line only for the error and blocked states and is ignored
// otherwise, as the connecting case shows.
TEST(HomeStatusTest, TheErrorTextReplacesTheStateTextOnlyInTheErrorOrBlockedState) {
  const QString reason = QStringLiteral("FUNCTION_UNAVAILABLE: سرویس در دسترس نیست");
  EXPECT_EQ(describe(State::error, true, {}, reason).statusText, reason);
  // Blocked by a failure (a start, a revoked device): why, not only that traffic is held.
  EXPECT_EQ(describe(State::blocked, true, {}, reason).statusText, reason);
  EXPECT_EQ(describe(State::connecting, true, {}, reason).statusText,
            QStringLiteral("در حال اتصال"));
}

// Three configuration situations: none at all, one whose remark is empty, and one whose remark
// becomes the card's title.
TEST(HomeStatusTest, TheCardThePillAndTheHintFollowTheConfiguration) {
  HomeStatus none = describe(State::disconnected, false);
  EXPECT_EQ(none.configTitle, QStringLiteral("کانفیگ وارد نشده"));
  EXPECT_EQ(none.configSubtitle, QStringLiteral("برای Import کردن کانفیگ، اینجا را لمس کن"));
  EXPECT_EQ(none.pillText, QStringLiteral("بدون کانفیگ"));
  EXPECT_EQ(none.hint, QStringLiteral("برای دریافت و اتصال خودکار، دکمه را لمس کن"));

  HomeStatus unnamed = describe(State::disconnected, true);
  EXPECT_EQ(unnamed.configTitle, QStringLiteral("کانفیگ بدون نام"));
  EXPECT_EQ(unnamed.pillText, QStringLiteral("کانفیگ فعال"));
  EXPECT_EQ(unnamed.hint, QStringLiteral("برای اتصال، دکمه را لمس کن"));

  // Connected with a configuration switches the hint to the disconnect wording.
  HomeStatus named = describe(State::connected, true, QStringLiteral("Frankfurt"));
  EXPECT_EQ(named.configTitle, QStringLiteral("Frankfurt"));
  EXPECT_EQ(named.hint, QStringLiteral("برای قطع اتصال، دکمه را لمس کن"));
}

// Base 1024: 1023 stays in bytes and 1024 is the first KB; 15 * 1024 + 512 = 15872, and 15872 /
// 1024 = 15.5; 5 * 1024^3 is exactly 5 GB. Values below ten keep two decimals while 15.5 shows
// one.
TEST(HomeStatusTest, ByteCounts) {
  const std::pair<qint64, const char*> cases[] = {{0, "0 B"},
                                                  {1023, "1023 B"},
                                                  {1024, "1.00 KB"},
                                                  {15 * 1024 + 512, "15.5 KB"},
                                                  {5LL * 1024 * 1024 * 1024, "5.00 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), QString::fromUtf8(text));
}

}  // namespace
}  // namespace tesmir::pages
