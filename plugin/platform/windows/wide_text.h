// UTF-8 ↔ UTF-16 for the wide Win32 calls, and Windows' command-line quoting.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::platform {

inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// One argument quoted so that the C runtime's parser (CommandLineToArgvW rules) gives it
// back unchanged: backslashes double only before a double quote or the closing quote.
inline std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += argument[i];
  }
  return out + L"\"";
}

// The executable's full path in double quotes, then each argument, space-separated.
inline std::wstring CommandLine(const std::wstring& executable,
                                const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + executable + L"\"";
  for (const auto& argument : arguments) line += L" " + QuoteArgument(Wide(argument));
  return line;
}

}  // namespace corvane::platform
