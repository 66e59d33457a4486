// The title bar follows the user's "AppsUseLightTheme" setting, read from the registry as
// light, dark or unknown. (Wine has no display here to open a window on.)
#include <windows.h>

#include <gtest/gtest.h>

#include "window_integration.h"

namespace {

const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void SetLightTheme(DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &value,
                            sizeof(value)),
            ERROR_SUCCESS);
}

void RemoveLightTheme() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme"); }

TEST(WindowIntegrationTest, ReadsTheUsersAppTheme) {
  SetLightTheme(0);
  EXPECT_EQ(corvane::platform::AppsUseLightTheme(), std::optional<bool>(false));
  SetLightTheme(1);
  EXPECT_EQ(corvane::platform::AppsUseLightTheme(), std::optional<bool>(true));
  RemoveLightTheme();
  EXPECT_EQ(corvane::platform::AppsUseLightTheme(), std::nullopt);
}

}  // namespace
