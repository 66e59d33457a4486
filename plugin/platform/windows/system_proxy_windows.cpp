// The LAN connection's proxy through WinINet's per-connection options.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "../system_proxy.h"
#include "wide_text.h"

namespace corvane::platform {
namespace {

// The options we change, and so save and put back.
constexpr DWORD kSavedOptions[] = {INTERNET_PER_CONN_FLAGS, INTERNET_PER_CONN_PROXY_SERVER,
                                   INTERNET_PER_CONN_PROXY_BYPASS,
                                   INTERNET_PER_CONN_AUTOCONFIG_URL};

// A decimal number that fits a DWORD; nothing for any other text.
std::optional<DWORD> Number(const std::string& text) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(text);
  if (value > 0xffffffffULL) return std::nullopt;
  return static_cast<DWORD>(value);
}

bool Notify() {
  return InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0) &&
         InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

bool Apply(std::vector<INTERNET_PER_CONN_OPTIONW>& options) {
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof list;
  list.pszConnection = nullptr;  // the LAN connection
  list.dwOptionCount = static_cast<DWORD>(options.size());
  list.pOptions = options.data();
  if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list)) {
    return false;
  }
  return Notify();
}

// Reads the options; `flags_option` is the one asked for the connection flags.
std::optional<SystemProxySnapshot> QueryOptions(DWORD flags_option) {
  std::vector<INTERNET_PER_CONN_OPTIONW> options;
  for (DWORD option : kSavedOptions) {
    INTERNET_PER_CONN_OPTIONW entry{};
    entry.dwOption = option == INTERNET_PER_CONN_FLAGS ? flags_option : option;
    options.push_back(entry);
  }
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof list;
  list.dwOptionCount = static_cast<DWORD>(options.size());
  list.pOptions = options.data();
  DWORD size = sizeof list;
  if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
    return std::nullopt;
  }
  SystemProxySnapshot snapshot;
  for (auto& entry : options) {
    std::string value;
    if (entry.dwOption == flags_option) {
      value = std::to_string(entry.Value.dwValue);
      entry.dwOption = INTERNET_PER_CONN_FLAGS;  // put back through the ordinary option
    } else if (entry.Value.pszValue) {
      value = Narrow(entry.Value.pszValue);
      GlobalFree(entry.Value.pszValue);
    }
    snapshot.values.emplace_back(std::to_string(entry.dwOption), value);
  }
  return snapshot;
}

}  // namespace

bool SystemProxyAvailable() { return true; }

// The flags as the user set them in the settings window: WinINet drops "automatically
// detect settings" from the ordinary flags when detection found nothing, and restoring
// those would switch it off for good. Windows without the UI flags gets the ordinary ones.
std::optional<SystemProxySnapshot> SaveSystemProxy() {
  if (auto snapshot = QueryOptions(INTERNET_PER_CONN_FLAGS_UI)) return snapshot;
  return QueryOptions(INTERNET_PER_CONN_FLAGS);
}

bool SetSystemProxy(const std::string& host, uint16_t port,
                    const std::vector<std::string>& bypass) {
  std::wstring server = Wide("socks=" + host + ":" + std::to_string(port));
  std::string joined;
  for (const auto& entry : bypass) joined += (joined.empty() ? "" : ";") + entry;
  std::wstring bypass_list = Wide(joined);
  std::vector<INTERNET_PER_CONN_OPTIONW> options(3);
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[1].Value.pszValue = server.data();
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  options[2].Value.pszValue = bypass_list.data();
  return Apply(options);
}

bool IsOwnSnapshot(const SystemProxySnapshot& snapshot) {
  if (snapshot.values.size() > std::size(kSavedOptions)) return false;
  for (const auto& [name, value] : snapshot.values) {
    const auto option = Number(name);
    if (!option || std::find(std::begin(kSavedOptions), std::end(kSavedOptions), *option) ==
                       std::end(kSavedOptions)) {
      return false;
    }
    if (*option == INTERNET_PER_CONN_FLAGS && !value.empty() && !Number(value)) return false;
  }
  return true;
}

bool RestoreSystemProxy(const SystemProxySnapshot& snapshot) {
  if (!IsOwnSnapshot(snapshot)) return false;
  std::vector<std::wstring> texts;
  texts.reserve(snapshot.values.size());
  std::vector<INTERNET_PER_CONN_OPTIONW> options;
  for (const auto& [name, value] : snapshot.values) {
    INTERNET_PER_CONN_OPTIONW entry{};
    entry.dwOption = *Number(name);
    if (entry.dwOption == INTERNET_PER_CONN_FLAGS) {
      entry.Value.dwValue = value.empty() ? PROXY_TYPE_DIRECT : *Number(value);
    } else {
      texts.push_back(Wide(value));
      entry.Value.pszValue = texts.back().data();
    }
    options.push_back(entry);
  }
  return Apply(options);
}

bool ClearSystemProxy() {
  std::vector<INTERNET_PER_CONN_OPTIONW> options(1);
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[0].Value.dwValue = PROXY_TYPE_DIRECT;
  return Apply(options);
}

}  // namespace corvane::platform
