#include "pages/account_snack_bars.h"

namespace tesmir::pages {

namespace {

using Message = ui::ViewState::Message;

ui::SnackBar bar(const QString& text, Message kind) {
  ui::SnackBar bar;
  bar.text = text;
  bar.kind = kind;
  return bar;
}

}  // namespace

ui::SnackBar accountErrorBar(const QString& text) { return bar(text, Message::error); }

ui::SnackBar registrationSuccessBar(const QString& text) { return bar(text, Message::success); }

ui::SnackBar recoveryBar(const QString& text, bool isError) {
  ui::SnackBar recovery = bar(text, isError ? Message::error : Message::recoverySuccess);
  recovery.floating = true;
  recovery.centred = true;
  return recovery;
}

}  // namespace tesmir::pages
