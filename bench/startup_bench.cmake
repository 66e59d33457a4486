# startup_bench: the whole program's cold start to the first frame of the login screen
# (off screen, median of 10) and its resident memory after 10 s idle on that screen.
if(TESMIR_WITH_QT AND NOT CMAKE_CROSSCOMPILING)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
  add_executable(startup_bench startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE Qt6::Core)
  target_compile_definitions(startup_bench PRIVATE TESMIR_HOST_PROGRAM="$<TARGET_FILE:tesmir_vpn>")
  add_dependencies(startup_bench tesmir_vpn)
  tesmir_set_warnings(startup_bench)
endif()
