# The Windows tests, cross-built with MinGW-w64 and run under Wine by
# tests/windows_cross_test.sh. Included from plugin/CMakeLists.txt in the cross build only.

# A child for the process tests (arguments, streams, exit codes, a host that spawns).
add_executable(corvane_windows_test_helper platform/windows/testing/windows_test_helper.cpp)
target_link_libraries(corvane_windows_test_helper PRIVATE corvane_platform)
tesmir_set_warnings(corvane_windows_test_helper)

# bcryptprimitives.dll with ProcessPrng, which Wine 8 lacks and Go 1.26 programs need. Test
# equipment: installed only into the test's Wine prefix, never shipped.
add_library(corvane_process_prng_shim SHARED platform/windows/testing/process_prng_shim.cpp)
set_target_properties(corvane_process_prng_shim PROPERTIES OUTPUT_NAME bcryptprimitives PREFIX "")
target_link_libraries(corvane_process_prng_shim PRIVATE advapi32)
tesmir_set_warnings(corvane_process_prng_shim)

# The OS layer under Wine, and the tunnel's Windows decisions against a recording double.
add_executable(corvane_platform_windows_test platform/windows/platform_windows_test.cpp
                                             platform/windows/tun_network_windows_test.cpp
                                             platform/tun_network_test.cpp)
target_include_directories(corvane_platform_windows_test PRIVATE platform/windows)
target_link_libraries(corvane_platform_windows_test PRIVATE corvane_plugin_core
                      tesmir_helper_protocol
                      GTest::gtest GTest::gtest_main)
add_dependencies(corvane_platform_windows_test corvane_windows_test_helper)
tesmir_set_warnings(corvane_platform_windows_test)

# The whole plug-in under Wine: a Windows host loads corvane_plugin.dll, with the real
# Windows core (tools/bin/xray.exe, from scripts/setup) beside the program.
add_executable(corvane_plugin_wine_test platform/windows/testing/plugin_wine_test.cpp)
target_include_directories(corvane_plugin_wine_test PRIVATE include)
target_link_libraries(corvane_plugin_wine_test PRIVATE corvane_plugin_core GTest::gtest)
set_target_properties(corvane_plugin_wine_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/wine_host")
add_dependencies(corvane_plugin_wine_test corvane_plugin)
add_custom_command(TARGET corvane_plugin_wine_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:corvane_plugin>
          "${TESMIR_TOOLS_DIR}/bin/xray.exe" "${CMAKE_BINARY_DIR}/wine_host"
  COMMENT "corvane_plugin.dll and xray.exe beside the Wine test host")
tesmir_set_warnings(corvane_plugin_wine_test)
