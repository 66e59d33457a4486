/*
 * Turns the program locations fixed when this file is compiled into paths; only the tools folder
 * can be changed at run time, through the environment.
 */
#include "e2e_lab_paths.h"

#include <cstdlib>

namespace e2e {

std::filesystem::path DriverProgram() { return E2E_DRIVER; }

std::filesystem::path HttpSiteProgram() { return E2E_HTTP_SITE; }

std::filesystem::path DnsResolverProgram() { return E2E_DNS_RESOLVER; }

std::filesystem::path HelperProgram() { return E2E_HELPER; }

std::filesystem::path ToolsDirectory() {
  const char* tools = std::getenv("TESMIR_TOOLS_DIR");
  // An unset and an empty TESMIR_TOOLS_DIR both fall back to E2E_TOOLS_DIR.
  return tools && *tools ? std::filesystem::path(tools) : std::filesystem::path(E2E_TOOLS_DIR);
}

}  // namespace e2e
