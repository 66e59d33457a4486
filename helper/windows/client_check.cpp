#include "client_check.h"

#include <string>

namespace tesmir::service {
namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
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
  DWORD length = static_cast<DWORD>(image.size());
  const BOOL read = QueryFullProcessImageNameW(process, 0, image.data(), &length);
  CloseHandle(process);
  if (!read) return std::nullopt;
  image.resize(length);
  client.image = image;
  return client;
}

bool IsSameProgram(const std::filesystem::path& image, const std::filesystem::path& program) {
  return image.is_absolute() && program.is_absolute() &&
         SamePath(image.lexically_normal().wstring(), program.lexically_normal().wstring());
}

}  // namespace tesmir::service
