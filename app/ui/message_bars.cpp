/*
 * Builds the error and success message bars: each is a snack bar of its kind with a fixed Material
 * icon, and its other fields keep their defaults.
 */
#include "ui/message_bars.h"

namespace tesmir::ui {
namespace {

SnackBar bar(const QString& text, ViewState::Message kind, const QString& icon) {
  SnackBar shown;
  shown.text = text;
  shown.kind = kind;
  shown.icon = icon;
  return shown;
}

}  // namespace

SnackBar errorBar(const QString& text) {
  return bar(text, ViewState::Message::error, QStringLiteral("error_outline"));
}

SnackBar successBar(const QString& text) {
  return bar(text, ViewState::Message::success, QStringLiteral("check_circle"));
}

}  // namespace tesmir::ui
