# helper_bench: the tunnel through the privileged helper beside the direct path (root only;
# it says so and exits otherwise).
if(TARGET tesmir-vpn-helper AND TARGET corvane_url AND NOT CMAKE_CROSSCOMPILING)
  include("${PROJECT_SOURCE_DIR}/tests/e2e/lab.cmake")
  add_executable(helper_bench helper_bench.cpp)
  target_link_libraries(helper_bench PRIVATE e2e_lab corvane_url)
  tesmir_set_warnings(helper_bench)
endif()
