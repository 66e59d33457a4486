/*
 * Drives ConnectionNotifications through scripted state sequences and compares the recorded
 * "title|message" strings. run builds a fresh notifier and observer for each sequence, so each one
 * starts from the default disconnected state; a Step without error text passes an empty string.
 */
#include "desktop/connection_notifications.h"

#include <gtest/gtest.h>

#include <vector>

namespace tesmir::desktop {
namespace {

using State = VpnConnectionState;

class RecordingNotifier : public Notifier {
 public:
  void notify(const QString& title, const QString& message) override {
    shown.push_back(title + u'|' + message);
  }
  std::vector<QString> shown;
};

struct Step {
  State state;
  const char16_t* error = u"";
};

std::vector<QString> run(std::initializer_list<Step> steps) {
  auto notifier = std::make_shared<RecordingNotifier>();
  ConnectionNotifications notifications(notifier);
  for (const Step& step : steps) notifications.observe(step.state, QString::fromUtf16(step.error));
  return notifier->shown;
}

const QString kUp = QStringLiteral("اتصال وی‌پی‌ان برقرار شد|ارتباط شما رمزنگاری شده است");

TEST(ConnectionNotificationsTest, ConnectingAndStoppingByTheUser) {
  // The leading initializing, disconnected and connecting states and the repeated connected show
  // nothing. Only the rise to connected and the disconnecting-to-disconnected stop are shown.
  EXPECT_EQ(run({{State::initializing},
                 {State::disconnected},
                 {State::connecting},
                 {State::connected},
                 {State::connected},
                 {State::disconnecting},
                 {State::disconnected}}),
            (std::vector<QString>{
                kUp, QStringLiteral("اتصال وی‌پی‌ان قطع شد|اتصال به درخواست شما قطع شد")}));
}

TEST(ConnectionNotificationsTest, TheConnectionEndingByItselfSaysWhy) {
  // A drop from connected with no text gives the sudden-loss message, while an error after
  // connected keeps the stopped title with the error text as message.
  EXPECT_EQ(
      run({{State::connecting}, {State::connected}, {State::disconnected}}),
      (std::vector<QString>{
          kUp, QStringLiteral(
                   "اتصال وی‌پی‌ان قطع شد|اتصال به‌طور ناگهانی "
                   "قطع شد")}));
  EXPECT_EQ(run({{State::connecting}, {State::connected}, {State::error, u"core died"}}),
            (std::vector<QString>{kUp, QStringLiteral("اتصال وی‌پی‌ان قطع شد|core died")}));
}

TEST(ConnectionNotificationsTest, AFailedStartShowsTheControllersMessageWithoutLinkOrId) {
  const std::vector<QString> shown = run(
      {{State::connecting},
       {State::error, u"PlatformException(START_FAILED, vless://5f2c@h:1?x#r, uuid: 5f2c6a1e)"}});
  ASSERT_EQ(shown.size(), 1u);
  const std::string text = shown[0].toStdString();
  EXPECT_TRUE(
      shown[0].startsWith(QStringLiteral("اتصال ناموفق بود|PlatformException(START_FAILED, ")))
      << text;
  EXPECT_EQ(text.find("5f2c"), std::string::npos) << text;
  EXPECT_NE(text.find("vless://[REDACTED_CONFIG]"), std::string::npos) << text;
}

}  // namespace
}  // namespace tesmir::desktop
