#include "service_pipe.h"

#include <algorithm>

namespace corvane::platform {
namespace {

// Reading and writing data, reading the pipe's security: what the service's access list
// gives interactive users. GENERIC_WRITE would also ask to create pipe instances, which it
// gives no user.
constexpr DWORD kAccess = GENERIC_READ | FILE_WRITE_DATA;

}  // namespace

std::unique_ptr<ServicePipe> ServicePipe::Connect(const std::wstring& name,
                                                  std::chrono::milliseconds wait,
                                                  std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // SECURITY_IDENTIFICATION: the service may learn who we are, never act as us.
    HANDLE pipe = CreateFileW(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return std::unique_ptr<ServicePipe>(new ServicePipe(pipe));
    const DWORD failure = GetLastError();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (failure != ERROR_PIPE_BUSY || left.count() <= 0) {
      if (error) {
        *error = failure == ERROR_FILE_NOT_FOUND ? "the tunnel service is not running"
                 : failure == ERROR_PIPE_BUSY    ? "the tunnel service is busy"
                 : failure == ERROR_ACCESS_DENIED
                     ? "the tunnel service does not let this user in"
                     : "cannot reach the tunnel service: error " + std::to_string(failure);
      }
      return nullptr;
    }
    // Wakes as soon as an instance is free.
    WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left.count()));
  }
}

ServicePipe::~ServicePipe() { CloseHandle(pipe_); }

bool ServicePipe::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64 * 1024));
    if (!WriteFile(pipe_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool ServicePipe::ReadExactly(char* buffer, std::size_t size) {
  while (size > 0) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 64 * 1024));
    if (!ReadFile(pipe_, buffer, chunk, &read, nullptr) || read == 0) return false;
    buffer += read;
    size -= read;
  }
  return true;
}

}  // namespace corvane::platform
