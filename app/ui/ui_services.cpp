/*
 * Keeps one function-local static UiServices that current() reads and setCurrent() overwrites by
 * move assignment.
 */
#include "ui/ui_services.h"

namespace tesmir::ui {
namespace {
UiServices& instance() {
  static UiServices services;
  return services;
}
}  // namespace

const UiServices& UiServices::current() { return instance(); }

void UiServices::setCurrent(UiServices services) { instance() = std::move(services); }

}  // namespace tesmir::ui
