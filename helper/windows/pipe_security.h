// Who may open the service's pipe, as a security descriptor written in SDDL, and the same
// descriptor read back from a live object.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace tesmir::service {

// The pipe's access list, in the order Windows checks it: network logons are denied
// everything; SYSTEM and the Administrators have full control; interactive users may read,
// write data and set the pipe's read mode (0x12018b: FILE_GENERIC_READ, FILE_WRITE_DATA,
// FILE_WRITE_ATTRIBUTES) but never create an instance of the pipe, so no user's program
// can answer in the service's place. "P": nothing is inherited from elsewhere.
inline constexpr wchar_t kPipeSddl[] = L"D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12018b;;;IU)";

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// The descriptor `sddl` describes; null with one line in `error` when it does not parse.
SecurityDescriptor DescriptorFromSddl(const wchar_t* sddl, std::string* error);

// The access list of `descriptor` as SDDL ("D:..."); empty when it can't be written.
std::wstring DaclAsSddl(PSECURITY_DESCRIPTOR descriptor);

// The access list of the object behind `handle` (opened with READ_CONTROL) as SDDL.
std::wstring DaclOfObjectAsSddl(HANDLE handle);

}  // namespace tesmir::service
