# The connection controller and the connection's user flows (connection_flows.*): a library
# of its own, so that its tests need no screens.
# Included from app/CMakeLists.txt.
find_package(QCoro6 REQUIRED COMPONENTS Core GLOBAL)

add_library(tesmir_connection STATIC
  ${CMAKE_CURRENT_LIST_DIR}/account_standing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_standing.h
  ${CMAKE_CURRENT_LIST_DIR}/connection_flows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_flows.h
  ${CMAKE_CURRENT_LIST_DIR}/connection_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/held_addresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/held_addresses.h
  ${CMAKE_CURRENT_LIST_DIR}/server_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_address.h
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_health.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_health.h
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_probe.h
  ${CMAKE_CURRENT_LIST_DIR}/user_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_messages.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_connection_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_connection_state.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_service.h
)
target_include_directories(tesmir_connection PUBLIC "${CMAKE_CURRENT_LIST_DIR}/..")
target_link_libraries(tesmir_connection PUBLIC Qt6::Core QCoro6::Core tesmir_services tesmir_ui corvane)
tesmir_set_warnings(tesmir_connection)
# The views see the connection's state and the controller's properties through the QML module.
qt_extract_metatypes(tesmir_connection)

if(TESMIR_BUILD_TESTS)
  tesmir_add_test(NAME vpn_service_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vpn_service_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/account_standing_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tunnel_health_test.cpp
    LIBS tesmir_connection corvane_testing
    LABELS unit)
  # Through the real plug-in and the real Xray core on loopback.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
  tesmir_add_test(NAME vpn_service_plugin_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vpn_service_plugin_test.cpp
    LIBS tesmir_connection tesmir_desktop corvane_testing corvane_plugin channels Qt6::Network
    LABELS integration
    TIMEOUT 120)
  target_compile_definitions(vpn_service_plugin_test PRIVATE
    TESMIR_TEST_TOOLS_DIR="${TESMIR_TOOLS_DIR}")
endif()
