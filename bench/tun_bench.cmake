# tun_bench: the tunnel mode's figures, measured in network namespaces with the real Xray
# core and tun2socks (root only; it says so and exits otherwise).
if(TARGET corvane_plugin AND TARGET corvane_url AND NOT CMAKE_CROSSCOMPILING)
  include("${PROJECT_SOURCE_DIR}/tests/e2e/lab.cmake")
  add_executable(tun_bench tun_bench.cpp)
  target_link_libraries(tun_bench PRIVATE e2e_lab corvane_url)
  tesmir_set_warnings(tun_bench)
endif()
