// The service's named pipe, \\.\pipe\tesmir-vpn-service: local clients only
// (PIPE_REJECT_REMOTE_CLIENTS), the access list of pipe_security.h, and only our own
// program at the other end (client_check.h). Each connection is served on a thread of its
// own, request after request in the helper's frames; a frame over the size cap ends the
// connection, anything else that is not a request of the tunnel's shape is refused and the
// connection goes on. When a connection ends, however it ends, the tunnel it opened is
// undone. At most kMaxConnections are served at once; further clients wait their turn.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client_check.h"
#include "service_tunnel.h"

namespace tesmir::service {

inline constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\tesmir-vpn-service";
inline constexpr int kMaxConnections = 32;

class PipeServer {
 public:
  using Log = std::function<void(const std::string& line)>;

  // Serves the pipe `name` to clients that run `client_program` (the service: kPipeName and
  // tesmir_vpn.exe in its own folder).
  PipeServer(std::wstring name, std::shared_ptr<ServiceTunnel> tunnel,
             std::filesystem::path client_program, Log log);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates the pipe's first instance and starts accepting; false with `error` when the
  // pipe cannot be made (another program holds the name).
  bool Start(std::string* error);
  // Stops accepting. Connections being served end with the process.
  void Stop();

 private:
  struct Shared;  // what connection threads keep alive
  HANDLE NewInstance(bool first);
  void AcceptLoop(HANDLE first);
  static void ServeConnection(Shared& shared, HANDLE pipe, uint64_t session);
  static helper::Reply Refused(Shared& shared, helper::Refusal refusal, std::string message);
  static helper::Reply Answer(Shared& shared, uint64_t session, const PipeClient& client,
                              const std::string& text);

  std::shared_ptr<Shared> shared_;
  std::thread accept_thread_;
};

}  // namespace tesmir::service
