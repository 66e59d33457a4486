// The current user's "Run" key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run): a value
// there starts a program when the user signs in, without administrator rights. Free of Qt, so
// that the Windows cross build compiles it and tests it under Wine.
#pragma once

#include <string>

namespace tesmir::desktop {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The value this program owns under the key.
inline constexpr const wchar_t* kRunValueName = L"Tesmir VPN";

class RunKeyEntry {
 public:
  // `program`: the program's absolute path with Windows separators.
  explicit RunKeyEntry(const std::wstring& program);

  // The command the value holds: the path in double quotes (it may contain spaces).
  const std::wstring& command() const { return _command; }

  // True when the value holds this program's command.
  bool isEnabled() const;
  // On: writes the value. Off: removes it when it holds this program's command and leaves
  // anything else (the key, other values, another program's command) as it is. False when
  // the registry refused.
  bool setEnabled(bool enabled);

 private:
  std::wstring _command;
};

}  // namespace tesmir::desktop
