// The current user's "Run" key: HKCU\Software\Microsoft\Windows\CurrentVersion\Run, value
// "Tesmir VPN" holding the quoted program path. No administrator rights are needed.
#include <windows.h>

#include <string>

#include "desktop/autostart.h"

namespace tesmir::desktop {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Tesmir VPN";

class RunKeyAutostart : public Autostart {
 public:
  explicit RunKeyAutostart(const QString& program)
      : _command(L"\"" + program.toStdWString() + L"\"") {}

  bool isEnabled() const override {
    return ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr,
                          nullptr) == ERROR_SUCCESS;
  }

  bool setEnabled(bool enabled) override {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
      return false;
    }
    LSTATUS result;
    if (enabled) {
      const auto bytes = static_cast<DWORD>((_command.size() + 1) * sizeof(wchar_t));
      result = ::RegSetValueExW(key, kValueName, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(_command.c_str()), bytes);
    } else {
      result = ::RegDeleteValueW(key, kValueName);
      if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
  }

 private:
  std::wstring _command;
};

}  // namespace

std::unique_ptr<Autostart> makeSystemAutostart(const QString& program) {
  return std::make_unique<RunKeyAutostart>(program);
}

}  // namespace tesmir::desktop
