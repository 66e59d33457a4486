/*
 * Identifies the process at the far end of a pipe and compares its program file with the expected
 * one. IdentifyPipeClient gets the client's process id from the pipe, opens that process for
 * limited queries, and reads its image path and its token's user SID. IsSameProgram then compares
 * two absolute paths after lexical normalisation, ignoring case.
 */
#include "client_check.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace tesmir::service {
namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  // With ignore-case TRUE, CompareStringOrdinal compares code points without locale rules.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The SID of the account `process` runs as; empty when the system does not tell.
std::string ProcessUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // The first call only learns the buffer size it needs, so its failure is expected.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string user;
  wchar_t* text = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    for (const wchar_t* c = text; *c; ++c) user += static_cast<char>(*c);  // "S-", digits, "-"
    LocalFree(text);
  }
  CloseHandle(token);
  return user;
}

}  // namespace

std::optional<PipeClient> IdentifyPipeClient(HANDLE pipe) {
  PipeClient client;
  ULONG id = 0;
  if (!GetNamedPipeClientProcessId(pipe, &id) || id == 0) return std::nullopt;
  client.process_id = id;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return std::nullopt;
  std::wstring image(32768, L'\0');
  // length goes in as the buffer's size in characters and comes back as the count written, which
  // resize then keeps.
  DWORD length = static_cast<DWORD>(image.size());
  const BOOL read = QueryFullProcessImageNameW(process, 0, image.data(), &length);
  client.user = ProcessUser(process);
  CloseHandle(process);
  if (!read) return std::nullopt;
  image.resize(length);
  client.image = image;
  return client;
}

bool IsSameProgram(const std::filesystem::path& image, const std::filesystem::path& program) {
  // lexically_normal removes "." and resolves ".." as text only, so C:\A\.\b.exe matches
  // C:\A\B.EXE; a relative path on either side always gives false.
  return image.is_absolute() && program.is_absolute() &&
         SamePath(image.lexically_normal().wstring(), program.lexically_normal().wstring());
}

}  // namespace tesmir::service
