// Where the end-to-end tests find their helper programs and the Xray core and tun2socks.
#pragma once

#include <filesystem>

namespace e2e {

std::filesystem::path DriverProgram();       // e2e_plugin_driver
std::filesystem::path HttpSiteProgram();     // e2e_http_site
std::filesystem::path DnsResolverProgram();  // e2e_dns_resolver
std::filesystem::path HelperProgram();       // tesmir-vpn-helper
// $TESMIR_TOOLS_DIR, else the tools folder of the build: it holds bin/xray and bin/tun2socks.
std::filesystem::path ToolsDirectory();

}  // namespace e2e
