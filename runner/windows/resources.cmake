# tesmir_vpn's Windows resources (icon 101, manifest, version), generated from the project
# version. Sets TESMIR_VPN_RESOURCE_FILE to the .rc file to compile.
set(TESMIR_RESOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}")
string(REPLACE "." "," TESMIR_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/tesmir_vpn.rc.in" "${CMAKE_BINARY_DIR}/generated/tesmir_vpn.rc" @ONLY)
set(TESMIR_VPN_RESOURCE_FILE "${CMAKE_BINARY_DIR}/generated/tesmir_vpn.rc")
