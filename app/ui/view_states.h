// The states page models hand to the views in place of colours and symbols. The views look each
// one up in the Theme (shell/theme.h), the one place that knows what a state looks like.
#pragma once

#include <QObject>

namespace tesmir::ui {

class ViewState {
  Q_GADGET

 public:
  // How a word, a figure or a bar stands.
  enum class Tone {
    plain,     // nothing to point out
    muted,     // unknown
    positive,  // good: active, well within its limits
    caution,   // near a limit
    warning,   // at a limit: used up, nearly gone
    danger,    // past a limit, ended
  };
  Q_ENUM(Tone)

  // The configuration the import page manages: none yet, one ready to connect, or one carrying
  // the connection.
  enum class Config { none, ready, connected };
  Q_ENUM(Config)
};

using Tone = ViewState::Tone;

}  // namespace tesmir::ui
