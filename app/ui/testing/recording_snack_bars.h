// SnackBars double: keeps every bar shown and counts hides.
#pragma once

#include <optional>
#include <vector>

#include "ui/snack_bars.h"

namespace tesmir::ui::testing {

class RecordingSnackBars : public SnackBars {
 public:
  void show(SnackBar bar) override {
    shown.push_back(bar);
    onScreen = std::move(bar);
  }
  void hide() override {
    ++hides;
    onScreen.reset();
  }

  // The latest bar shown; fails loudly when none was.
  const SnackBar& last() const { return shown.at(shown.size() - 1); }

  std::vector<SnackBar> shown;
  std::optional<SnackBar> onScreen;  // the bar a user would see now
  int hides = 0;
};

}  // namespace tesmir::ui::testing
