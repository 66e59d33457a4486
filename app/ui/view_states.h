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

  // A message bar's kind, which gives its background and its icon's colour.
  enum class Message {
    error,
    success,
    recoverySuccess,  // the password recovery's success
    planError,        // the plans page's own pair, darker
    planSuccess,
  };
  Q_ENUM(Message)

  // What the plans page's purchase button does with the selected plan (none: no plan selected).
  enum class Purchase { none, free, renewal, paid };
  Q_ENUM(Purchase)
};

using Tone = ViewState::Tone;

}  // namespace tesmir::ui
