# plugin_bench: proxy mode with the real Xray core, through the channel contract: the
# time from "startVless" to its reply, and the CPU cost of the statistics polling.
if(TARGET corvane_test_support AND NOT CMAKE_CROSSCOMPILING)
  add_executable(plugin_bench plugin_bench.cpp)
  target_link_libraries(plugin_bench PRIVATE corvane_test_support)
  tesmir_set_warnings(plugin_bench)
endif()
