#include <windows.h>
// After windows.h.
#include <dwmapi.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "window_integration.h"

namespace corvane::platform {
namespace {

// Older SDK headers lack the attribute (Windows 10 20H1 and later understand 20).
constexpr DWORD kUseImmersiveDarkMode = 20;

// True when the standard handle leads nowhere yet (a GUI program's default).
bool IsUnset(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
         GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

void ReopenOnConsole(FILE* stream, DWORD which) {
  if (!IsUnset(which)) return;
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
    // Fall back to the standard output's descriptor.
    _dup2(_fileno(stdout), _fileno(stream));
  }
}

}  // namespace

void AttachParentConsoleOutput() {
  bool haveConsole = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (!haveConsole && IsDebuggerPresent()) haveConsole = AllocConsole() != 0;
  if (!haveConsole) return;
  ReopenOnConsole(stdout, STD_OUTPUT_HANDLE);
  ReopenOnConsole(stderr, STD_ERROR_HANDLE);
  std::ios::sync_with_stdio();
}

std::optional<bool> AppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value != 0;
}

bool ApplyTitleBarTheme(void* window) {
  const std::optional<bool> light = AppsUseLightTheme();
  if (!light) return false;
  const BOOL dark = *light ? FALSE : TRUE;
  return SUCCEEDED(
      DwmSetWindowAttribute(static_cast<HWND>(window), kUseImmersiveDarkMode, &dark, sizeof(dark)));
}

void AllowAnyProcessToTakeForeground() { AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace corvane::platform
