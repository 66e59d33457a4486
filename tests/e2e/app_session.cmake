# The real program and devserver in the namespace lab (app_session.h), for the home screen's
# end-to-end test and home_bench. Included once by whichever folder needs it first.
if(TARGET e2e_app_session)
  return()
endif()
include("${PROJECT_SOURCE_DIR}/tests/e2e/lab.cmake")
add_library(e2e_app_session STATIC "${PROJECT_SOURCE_DIR}/tests/e2e/app_session.cpp")
target_link_libraries(e2e_app_session PUBLIC e2e_lab)
target_compile_definitions(e2e_app_session PRIVATE
  E2E_PROGRAM="$<TARGET_FILE:tesmir_vpn>"
  E2E_DEVSERVER="$<TARGET_FILE:devserver>"
  E2E_DEVSERVER_SEED="${PROJECT_SOURCE_DIR}/devserver/seed.json")
add_dependencies(e2e_app_session tesmir_vpn devserver)
tesmir_set_warnings(e2e_app_session)
