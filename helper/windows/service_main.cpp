// tesmir-vpn-service.exe: the Windows service that runs the tunnel's privileged steps for
// the user's window (LocalSystem, installed by the MSI). It serves the pipe until the
// service control manager stops it, and undoes a tunnel left by a killed run of its own
// before it serves anyone.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "client_check.h"
#include "host_paths.h"
#include "pipe_server.h"
#include "service_tunnel.h"
#include "state_folder.h"
#include "tun_network.h"

namespace {

using namespace tesmir::service;

// The single name used both in the dispatcher table and when registering the control handler.
constexpr wchar_t kServiceName[] = L"tesmir-vpn-service";
// How often the service looks whether tun2socks still runs.
constexpr DWORD kChildCheckMilliseconds = 250;

// Shared by ServiceMain and Control; the service control manager calls Control on another thread.
SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;

void Report(DWORD state, DWORD exit_code = NO_ERROR, DWORD wait_hint = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stop and shutdown are accepted only while running; during start and stop no control is
  // offered.
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exit_code;
  status.dwWaitHint = wait_hint;
  SetServiceStatus(status_handle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING, NO_ERROR, 5000);
      // The event is manual-reset, so once it is set every later wait in ServiceMain returns at
      // once and the loop ends.
      SetEvent(stop_event);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  status_handle = RegisterServiceCtrlHandlerExW(kServiceName, Control, nullptr);
  if (!status_handle) return;
  Report(SERVICE_START_PENDING, NO_ERROR, 10000);
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto folder = StateFolder();
  const auto program_folder = corvane::platform::HostExecutableDirectory();
  std::string error;
  // A missing piece stops the service before any log file exists, so the reason goes to the
  // debugger output.
  if (!stop_event || !folder || !program_folder || !PrepareStateFolder(*folder, &error)) {
    OutputDebugStringA(("tesmir-vpn-service: " + error + "\n").c_str());
    Report(SERVICE_STOPPED, ERROR_PATH_NOT_FOUND);
    return;
  }
  const auto log_file = std::make_shared<ServiceLog>(*folder / L"service.log");
  const ServiceTunnel::Log log = [log_file](const std::string& line) { log_file->Write(line); };
  log("Starting");

  auto tunnel = std::make_shared<ServiceTunnel>(corvane::platform::CreateTunNetwork(),
                                                *program_folder / L"tun2socks.exe",
                                                *folder / L"tun_changes.record", log);
  // Runs before the pipe exists, so no client sees a tunnel or hold left by a killed run.
  tunnel->RecoverFromCrash();
  PipeServer server(kPipeName, tunnel, *program_folder / kClientProgram, log);
  if (!server.Start(&error)) {
    log("Not starting: " + error);
    // Start fails when the pipe cannot be made, for example when another program already holds the
    // name.
    Report(SERVICE_STOPPED, ERROR_PIPE_BUSY);
    return;
  }
  Report(SERVICE_RUNNING);
  log("Serving");
  // Each 250 ms wait that times out also checks whether tun2socks is still running.
  while (WaitForSingleObject(stop_event, kChildCheckMilliseconds) == WAIT_TIMEOUT) {
    tunnel->CheckChild();
  }
  log("Stopping");
  // Accepting stops before the tunnel shuts down; connections still being served then find Open
  // and Hold refused.
  server.Stop();
  tunnel->Shutdown();
  log("Stopped");
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain},
                                  {nullptr, nullptr}};
  // This fails when the program is started from a console rather than by the service control
  // manager.
  if (!StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr,
                 "tesmir-vpn-service runs as a Windows service, started by the service control "
                 "manager (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  return 0;
}
