# The plans, configurations and profile pages: page models, views, sheets and their tests.
# Included from app/CMakeLists.txt after the QML module tesmir_app is defined.
target_sources(tesmir_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/display_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_formats.h
  ${CMAKE_CURRENT_LIST_DIR}/gateway_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gateway_url.h
  ${CMAKE_CURRENT_LIST_DIR}/page_tones.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_model.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_page_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_page_services.h
  ${CMAKE_CURRENT_LIST_DIR}/subscription_details_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subscription_details_model.h
  ${CMAKE_CURRENT_LIST_DIR}/subscription_plans_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subscription_plans_model.h
  ${CMAKE_CURRENT_LIST_DIR}/subscription_plans_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subscription_plans_services.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_configs_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_configs_model.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_configs_page_inputs.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_configs_source.cpp
)
qt_target_qml_sources(tesmir_app QML_FILES
  pages/ConfigsActionButton.qml
  pages/ConfigsCard.qml
  pages/ConfigsIconButton.qml
  pages/ListColumn.qml
  pages/PlanCard.qml
  pages/PlansHero.qml
  pages/PlansStateCard.qml
  pages/ProfilePage.qml
  pages/SubscriptionDetailsSheet.qml
  pages/SubscriptionPlansPage.qml
  pages/VpnConfigDetailsSheet.qml
  pages/VpnConfigsPage.qml
)

if(TESMIR_BUILD_TESTS)
  tesmir_add_test(NAME subscription_pages_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/display_formats_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/gateway_url_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/profile_model_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/subscription_plans_model_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/vpn_configs_model_test.cpp
    LIBS tesmir_app tesmir_ui_testing
    LABELS unit)
endif()

if(TESMIR_BUILD_TESTS)
  tesmir_add_screen_test(NAME subscription_pages_screen_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/subscription_pages_screen_test.cpp
    LIBS Qt6::Test)
endif()
