/*
 * Wraps the SDDL conversion functions. One turns SDDL text into a descriptor owned by a LocalFree
 * deleter. The other two write the DACL of a descriptor, or of a kernel object read through its
 * handle, back as SDDL, and return empty text on any failure.
 */
#include "pipe_security.h"

#include <sddl.h>

#include <vector>

namespace tesmir::service {

SecurityDescriptor DescriptorFromSddl(const wchar_t* sddl, std::string* error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    if (error)
      *error = "the security descriptor does not parse: error " + std::to_string(GetLastError());
    return nullptr;
  }
  return SecurityDescriptor(descriptor);
}

std::wstring DaclAsSddl(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  std::wstring result(text);
  LocalFree(text);
  return result;
}

std::wstring DaclOfObjectAsSddl(HANDLE handle) {
  DWORD size = 0;
  GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  // A size of zero means the system reported nothing to read, so there is no second call.
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, buffer.data(), size, &size)) {
    return {};
  }
  return DaclAsSddl(buffer.data());
}

}  // namespace tesmir::service
