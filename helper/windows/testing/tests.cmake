# The service under Wine (tests/windows_cross_test.sh runs every *_test.exe of the cross
# build): the service, its client program under the one name the service serves (with the
# plug-in's DLL and the core it loads), and tun2socks, all in one folder as the installer
# lays them out.
set(TESMIR_SERVICE_TEST_DIR "${CMAKE_BINARY_DIR}/wine_service")

add_executable(tesmir_service_test_client testing/service_test_client.cpp)
set_target_properties(tesmir_service_test_client PROPERTIES OUTPUT_NAME tesmir_vpn
                      RUNTIME_OUTPUT_DIRECTORY "${TESMIR_SERVICE_TEST_DIR}")
target_include_directories(tesmir_service_test_client PRIVATE
                           "${PROJECT_SOURCE_DIR}/plugin/platform/windows/testing"
                           "${PROJECT_SOURCE_DIR}/plugin/include")
target_link_libraries(tesmir_service_test_client PRIVATE tesmir_service_core channels)
tesmir_set_warnings(tesmir_service_test_client)

add_executable(tesmir_service_wine_test testing/service_wine_test.cpp)
set_target_properties(tesmir_service_wine_test PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY "${TESMIR_SERVICE_TEST_DIR}")
target_link_libraries(tesmir_service_wine_test PRIVATE tesmir_service_core GTest::gtest
                      GTest::gtest_main)
add_dependencies(tesmir_service_wine_test tesmir_service_test_client tesmir_vpn_service
                 corvane_plugin)
add_custom_command(TARGET tesmir_service_wine_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tesmir_vpn_service>
          $<TARGET_FILE:corvane_plugin> "${TESMIR_TOOLS_DIR}/bin/tun2socks.exe"
          "${TESMIR_TOOLS_DIR}/bin/xray.exe" "${TESMIR_SERVICE_TEST_DIR}"
  COMMENT "the service, the plug-in, tun2socks.exe and xray.exe beside the service's Wine test")
tesmir_set_warnings(tesmir_service_wine_test)

# Who may do what to the tunnel: the pipe server and tunnel in-process, on the recording
# double of the network layer, with the platform tests' helper standing in for tun2socks.
add_executable(tesmir_service_sessions_test testing/service_sessions_test.cpp)
set_target_properties(tesmir_service_sessions_test PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY "${TESMIR_SERVICE_TEST_DIR}")
target_include_directories(tesmir_service_sessions_test PRIVATE
                           "${PROJECT_SOURCE_DIR}/plugin/platform/windows")
target_link_libraries(tesmir_service_sessions_test PRIVATE tesmir_service_core GTest::gtest
                      GTest::gtest_main)
add_dependencies(tesmir_service_sessions_test corvane_windows_test_helper)
add_custom_command(TARGET tesmir_service_sessions_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:corvane_windows_test_helper>
          "${TESMIR_SERVICE_TEST_DIR}"
  COMMENT "the tun2socks stand-in beside the service's sessions test")
tesmir_set_warnings(tesmir_service_sessions_test)
