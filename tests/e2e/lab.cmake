# The network-namespace lab shared by the end-to-end tests and the tunnel benchmark:
# the plug-in driver, the HTTP site and the lab library. Included once by whichever
# folder needs it first.
if(TARGET e2e_lab)
  return()
endif()
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)
set(E2E_DIR "${PROJECT_SOURCE_DIR}/tests/e2e")

add_executable(e2e_plugin_driver "${E2E_DIR}/plugin_driver.cpp")
target_link_libraries(e2e_plugin_driver PRIVATE corvane_plugin channels)
tesmir_set_warnings(e2e_plugin_driver)

add_executable(e2e_http_site "${E2E_DIR}/http_site.cpp")
target_link_libraries(e2e_http_site PRIVATE Threads::Threads)
tesmir_set_warnings(e2e_http_site)

add_executable(e2e_dns_resolver "${E2E_DIR}/dns_resolver.cpp")
tesmir_set_warnings(e2e_dns_resolver)

add_library(e2e_lab STATIC "${E2E_DIR}/netns_lab.cpp" "${E2E_DIR}/test_child.cpp"
                           "${E2E_DIR}/e2e_lab_paths.cpp" "${E2E_DIR}/lab_helper.cpp"
                           "${E2E_DIR}/devserver_child.cpp")
target_include_directories(e2e_lab PUBLIC "${E2E_DIR}")
target_link_libraries(e2e_lab PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(e2e_lab PRIVATE
  E2E_DRIVER="$<TARGET_FILE:e2e_plugin_driver>"
  E2E_HTTP_SITE="$<TARGET_FILE:e2e_http_site>"
  E2E_DNS_RESOLVER="$<TARGET_FILE:e2e_dns_resolver>"
  E2E_HELPER="$<TARGET_FILE:tesmir-vpn-helper>"
  E2E_TOOLS_DIR="${TESMIR_TOOLS_DIR}")
add_dependencies(e2e_lab e2e_plugin_driver e2e_http_site e2e_dns_resolver tesmir-vpn-helper)
tesmir_set_warnings(e2e_lab)
