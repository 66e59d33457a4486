// The client end of the tunnel service's named pipe: bytes in and out, nothing more. The
// messages on it are the helper's frames (helper/protocol).
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::platform {

class ServicePipe {
 public:
  // Connects to `name`, waiting up to `wait` while every instance is busy; null with one
  // line in `error` when there is no such pipe or it stays busy.
  static std::unique_ptr<ServicePipe> Connect(const std::wstring& name,
                                              std::chrono::milliseconds wait, std::string* error);
  ~ServicePipe();
  ServicePipe(const ServicePipe&) = delete;
  ServicePipe& operator=(const ServicePipe&) = delete;

  bool Write(std::string_view bytes);
  // Reads exactly `size` bytes; false when the pipe closed or failed first.
  bool ReadExactly(char* buffer, std::size_t size);
  HANDLE native_handle() const { return pipe_; }

 private:
  explicit ServicePipe(HANDLE pipe) : pipe_(pipe) {}
  HANDLE pipe_;
};

}  // namespace corvane::platform
