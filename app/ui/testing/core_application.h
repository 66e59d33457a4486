// For unit tests of Qt objects: registers a QCoreApplication for the whole test program
// (signal spies, timers and the QML engine need one).
//   TESMIR_CORE_APPLICATION_FOR_TESTS();   // once, at namespace scope of one test file
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace tesmir::ui::testing {

class CoreApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tesmir_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
};

}  // namespace tesmir::ui::testing

#define TESMIR_CORE_APPLICATION_FOR_TESTS()                                     \
  [[maybe_unused]] static ::testing::Environment* const tesmirCoreApplication = \
      ::testing::AddGlobalTestEnvironment(new ::tesmir::ui::testing::CoreApplicationEnvironment)
