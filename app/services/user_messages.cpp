/*
 * Turns a failed operation's exception into the status line the user reads. The error's code is
 * taken by errorCodeOf and upper-cased, then matched against a fixed table of subscription
 * problems. A native platform error shows its own message only when its details name a tunnel
 * helper refusal. Other errors fall back to their own message or to a general text.
 */
#include "services/user_messages.h"

#include <cctype>
#include <string>

#include "backend/app_error.h"
#include "corvane/platform_exception.h"

namespace tesmir::userMessages {
namespace {

// The native side's refusals whose line is the user's (the tunnel helper or service refused the
// tunnel: the line says what to do). They come as START_FAILED with the code in the details.
const char* const kNativeLinesForTheUser[] = {
    "TUNNEL_HELPER_UNAVAILABLE",
    "TUNNEL_HELPER_NOT_ALLOWED",
    "TUNNEL_HELPER_BUSY",
    "TUNNEL_HELPER_FAILED",
};

// Needs both a string code in the details and a non-empty message. A known code with an empty
// message gets no special line: connectionFailure then shows the core's failure text instead.
bool isLineForTheUser(const corvane::PlatformException& error) {
  const std::string* code = error.details().If<std::string>();
  if (code == nullptr || error.message().empty()) return false;
  for (const char* known : kNativeLinesForTheUser) {
    if (*code == known) return true;
  }
  return false;
}

struct SubscriptionText {
  const char* code;
  const char* text;
};

const SubscriptionText kSubscriptionTexts[] = {
    {"DEVICE_LIMIT_REACHED", "سقف دستگاه‌های فعال این اشتراک پر شده است."},
    {"SUBSCRIPTION_EXPIRED", "اشتراک انتخاب‌شده منقضی شده یا فعال نیست."},
    {"SUBSCRIPTION_NOT_FOUND", "اشتراک انتخاب‌شده پیدا نشد."},
    {"SUBSCRIPTION_ID_REQUIRED", "ابتدا یک اشتراک فعال را انتخاب کن."},
    {"SUBSCRIPTION_REQUIRED", "برای اتصال، ابتدا یک اشتراک فعال تهیه کن."},
};

// The error's code, upper case; empty for errors that carry none.
std::string codeOf(const std::exception_ptr& error) {
  std::string code;
  try {
    // Rethrowing is the only way to reach the exception inside an exception_ptr. An exception not
    // derived from std::exception leaves the code empty, and an empty code matches no table row.
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    code = errorCodeOf(caught);
  } catch (...) {
  }
  // Upper-casing makes the match ignore case, so a code of device_limit_reached finds the
  // DEVICE_LIMIT_REACHED row. The unsigned char cast keeps toupper defined for bytes above 127.
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

const SubscriptionText* subscriptionTextOf(const std::exception_ptr& error) {
  const std::string code = codeOf(error);
  for (const SubscriptionText& row : kSubscriptionTexts) {
    if (code == row.code) return &row;
  }
  return nullptr;
}

}  // namespace

bool isSubscriptionProblem(const std::exception_ptr& error) {
  return subscriptionTextOf(error) != nullptr;
}

QString subscriptionProblem(const std::exception_ptr& error) {
  const SubscriptionText* row = subscriptionTextOf(error);
  return row != nullptr ? QString::fromUtf8(row->text)
                        : QStringLiteral("برای اتصال VPN، وضعیت اشتراک خود را بررسی کن.");
}

bool isSubscriptionGone(const std::exception_ptr& error) {
  return codeOf(error) == "SUBSCRIPTION_NOT_FOUND";
}

QString connectionFailure(const std::exception_ptr& error) {
  // Subscription codes are checked before the exception's type, so a subscription code gets its
  // subscription text whatever kind of exception carries it.
  if (isSubscriptionProblem(error)) return subscriptionProblem(error);
  try {
    std::rethrow_exception(error);
  } catch (const corvane::PlatformException& caught) {
    if (isLineForTheUser(caught)) return QString::fromStdString(caught.message());
    return coreFailure();
  } catch (const corvane::MissingPluginException&) {
    return coreFailure();
  } catch (const AppError& caught) {
    // An AppError with an empty message falls through to the general text below, as does any
    // exception type not caught above.
    if (!caught.message().empty()) return QString::fromStdString(caught.message());
  } catch (...) {
  }
  return QStringLiteral("خطا در اتصال");
}

QString coreFailure() { return QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."); }

QString toggleFailure(const std::exception_ptr& error) {
  return isSubscriptionProblem(error)
             ? subscriptionProblem(error)
             : QStringLiteral("خطا در تغییر وضعیت اتصال وی‌پی‌ان");
}

}  // namespace tesmir::userMessages
