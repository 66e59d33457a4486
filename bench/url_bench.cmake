# Benchmark of the link and configuration library (included from bench/CMakeLists.txt).
if(TARGET corvane_url)
  find_package(benchmark REQUIRED)
  add_executable(url_bench "${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp")
  target_link_libraries(url_bench PRIVATE corvane_url benchmark::benchmark)
  tesmir_set_warnings(url_bench)
endif()
