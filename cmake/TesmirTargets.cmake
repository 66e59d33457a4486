# Shared settings for every target of the project.

# Warnings every target gets; the ci preset makes them errors.
function(tesmir_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TESMIR_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                             $<$<BOOL:${TESMIR_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()

if(TESMIR_SANITIZE AND NOT MSVC)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tesmir_add_test(NAME name SOURCES ... LIBS ... [LABELS label] [TIMEOUT s] [WORKING_DIRECTORY dir]
#                 [ENVIRONMENT VAR=value ...])
# One GoogleTest executable; every test case becomes a CTest test with the given labels.
function(tesmir_add_test)
  cmake_parse_arguments(T "" "NAME;WORKING_DIRECTORY;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  tesmir_set_warnings(${T_NAME})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Test discovery flattens list-valued properties (only the first ENVIRONMENT entry would
  # survive), so the environment is set by running each test through `cmake -E env`.
  set(launcher "${CMAKE_COMMAND}" -E env "TESMIR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               "TESMIR_TOOLS_DIR=${TESMIR_TOOLS_DIR}" "TESMIR_BINARY_DIR=${PROJECT_BINARY_DIR}"
               ${T_ENVIRONMENT})
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${T_NAME}: one label per test executable (test discovery drops the rest)")
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY "${T_WORKING_DIRECTORY}"
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT})
endfunction()

# tesmir_add_screen_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT s])
# A rendering test of QML views (label ui): off screen, with the app's fonts and the
# ScreenRenderer harness (app/ui/testing/screen_renderer.h); screenshots go to
# ${build}/screenshots/.
function(tesmir_add_screen_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  tesmir_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS tesmir_screen_testing ${T_LIBS}
                  LABELS ui TIMEOUT ${T_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
