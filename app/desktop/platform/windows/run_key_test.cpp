// The Run key entry against the real registry (Wine's in the cross build): what turning it on
// writes, and that turning it off removes this program's value and nothing else.
#include "run_key.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tesmir::desktop {
namespace {

const std::wstring kProgram = L"C:\\Program Files\\Tesmir VPN\\tesmir_vpn.exe";
const wchar_t kOtherName[] = L"Some Other Program";
const std::wstring kOtherCommand = L"\"C:\\Other\\other.exe\" --minimized";

std::optional<std::wstring> ReadValue(const wchar_t* name) {
  wchar_t text[1024] = {};
  DWORD bytes = sizeof(text);
  DWORD type = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_ANY, &type, text, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  return std::wstring(text);
}

void WriteValue(const wchar_t* name, const std::wstring& command) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

bool RunKeyExists() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

class RunKeyEntryTest : public ::testing::Test {
 protected:
  // Another program's start-up entry sits beside ours, as on a real computer.
  void SetUp() override {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
    WriteValue(kOtherName, kOtherCommand);
  }
  void TearDown() override {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kOtherName);
  }
};

TEST_F(RunKeyEntryTest, OnWritesTheQuotedProgramPathAndOffRemovesOnlyThatValue) {
  RunKeyEntry entry(kProgram);
  EXPECT_FALSE(entry.isEnabled());

  ASSERT_TRUE(entry.setEnabled(true));
  EXPECT_EQ(ReadValue(kRunValueName), L"\"" + kProgram + L"\"");
  EXPECT_TRUE(entry.isEnabled());
  ASSERT_TRUE(entry.setEnabled(true));  // again: still one value, the same command
  EXPECT_EQ(ReadValue(kRunValueName), L"\"" + kProgram + L"\"");

  ASSERT_TRUE(entry.setEnabled(false));
  EXPECT_EQ(ReadValue(kRunValueName), std::nullopt);
  EXPECT_FALSE(entry.isEnabled());
  EXPECT_TRUE(RunKeyExists());
  EXPECT_EQ(ReadValue(kOtherName), kOtherCommand);
  EXPECT_TRUE(entry.setEnabled(false));  // nothing left to remove
}

TEST_F(RunKeyEntryTest, AValueThisProgramDidNotWriteIsNotOursToRemove) {
  // Under our name, but another copy of the program (installed elsewhere) wrote it.
  const std::wstring elsewhere = L"\"D:\\Portable\\tesmir_vpn.exe\"";
  WriteValue(kRunValueName, elsewhere);
  RunKeyEntry entry(kProgram);
  EXPECT_FALSE(entry.isEnabled());
  ASSERT_TRUE(entry.setEnabled(false));
  EXPECT_EQ(ReadValue(kRunValueName), elsewhere);

  // Turning it on makes this copy the one that starts.
  ASSERT_TRUE(entry.setEnabled(true));
  EXPECT_EQ(ReadValue(kRunValueName), L"\"" + kProgram + L"\"");
}

}  // namespace
}  // namespace tesmir::desktop
