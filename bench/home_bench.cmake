# home_bench: the home screen's one-press connect in network namespaces with the real program,
# devserver, the Xray core and tun2socks (root only; it says so and exits otherwise).
if(TARGET tesmir_vpn AND TARGET devserver AND NOT CMAKE_CROSSCOMPILING)
  include("${PROJECT_SOURCE_DIR}/tests/e2e/app_session.cmake")
  add_executable(home_bench home_bench.cpp)
  target_link_libraries(home_bench PRIVATE e2e_app_session corvane_url)
  target_compile_definitions(home_bench PRIVATE E2E_PLUGIN_DRIVER="$<TARGET_FILE:e2e_plugin_driver>")
  tesmir_set_warnings(home_bench)
endif()
