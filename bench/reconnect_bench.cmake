# reconnect_bench: a tunnel brought back after a killed core and a network change, and the idle
# cost of its health checks, in network namespaces with the connection controller and the real
# plug-in (root only; it says so and exits otherwise).
if(TARGET tesmir_desktop AND TARGET corvane_plugin AND NOT CMAKE_CROSSCOMPILING)
  include("${PROJECT_SOURCE_DIR}/tests/e2e/lab.cmake")
  add_executable(reconnect_bench reconnect_bench.cpp)
  target_link_libraries(reconnect_bench PRIVATE e2e_lab tesmir_connection tesmir_desktop
                                                corvane_testing corvane_plugin channels)
  tesmir_set_warnings(reconnect_bench)
endif()
