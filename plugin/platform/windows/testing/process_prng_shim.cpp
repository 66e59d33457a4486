// Test equipment for Wine only, never shipped: programs built by Go 1.26 take their random
// bytes from ProcessPrng in bcryptprimitives.dll, which Wine 8 lacks, and load that DLL
// from the system folder only. The Wine test prefix gets this DLL in its system32, so the
// real Windows Xray core runs there. It fills the buffer through RtlGenRandom.
#include <windows.h>

#include <ntsecapi.h>

extern "C" __declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  while (size > 0) {
    const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!RtlGenRandom(data, chunk)) return FALSE;
    data += chunk;
    size -= chunk;
  }
  return TRUE;
}
