// Who is at the other end of the pipe: the process id the pipe reports, and the program
// file that process runs. The service serves only our own program, tesmir_vpn.exe, in the
// folder the service itself was installed to (Program Files, writable by administrators
// only), so no other program of the user can drive the tunnel.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tesmir::service {

inline constexpr wchar_t kClientProgram[] = L"tesmir_vpn.exe";

struct PipeClient {
  DWORD process_id = 0;
  std::filesystem::path image;  // the program file the process runs
  std::string user;             // the account it runs as, as a SID ("S-1-5-21-..."); empty: unknown
};

// The client of a connected pipe instance; nothing when the system does not tell.
std::optional<PipeClient> IdentifyPipeClient(HANDLE pipe);

// True when `image` names the file `program` (both full paths), compared as Windows compares
// file names: without regard to case.
bool IsSameProgram(const std::filesystem::path& image, const std::filesystem::path& program);

}  // namespace tesmir::service
