// Short messages at the bottom of the window, one at a time, right to left.
#pragma once

#include <QString>

#include "ui/view_states.h"

namespace tesmir::ui {

struct SnackBar {
  QString text;
  ViewState::Message kind = ViewState::Message::error;
  QString icon;           // Material icon ligature name before the text; empty: none
  bool floating = false;  // floats 16 px from the edges with rounded corners; else a full-width bar
  bool centred = false;   // centres the text
  QString fontFamily;     // empty: the app font
  QString actionText;     // a button at the end that hides the bar; empty: none
  int durationMs = 4000;  // shown this long; 0: until hidden or its action is pressed
};

class SnackBars {
 public:
  virtual ~SnackBars() = default;
  // Hides the bar on screen first, then shows this one.
  virtual void show(SnackBar bar) = 0;
  virtual void hide() = 0;
};

}  // namespace tesmir::ui
