#include "run_key.h"

#include <windows.h>

#include <optional>

namespace tesmir::desktop {
namespace {

// The value's text, or nothing when it is missing or not a string.
std::optional<std::wstring> readRunValue() {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace

RunKeyEntry::RunKeyEntry(const std::wstring& program) : _command(L"\"" + program + L"\"") {}

bool RunKeyEntry::isEnabled() const { return readRunValue() == _command; }

bool RunKeyEntry::setEnabled(bool enabled) {
  if (!enabled && !isEnabled()) return true;  // nothing of ours to remove
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LSTATUS result;
  if (enabled) {
    const auto bytes = static_cast<DWORD>((_command.size() + 1) * sizeof(wchar_t));
    result = ::RegSetValueExW(key, kRunValueName, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(_command.c_str()), bytes);
  } else {
    result = ::RegDeleteValueW(key, kRunValueName);
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  }
  ::RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace tesmir::desktop
