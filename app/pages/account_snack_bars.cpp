#include "pages/account_snack_bars.h"

namespace tesmir::pages {

namespace {

ui::SnackBar bar(const QString& text, QColor background) {
  ui::SnackBar bar;
  bar.text = text;
  bar.background = background;
  return bar;
}

}  // namespace

ui::SnackBar accountErrorBar(const QString& text) { return bar(text, QColor(0xFFC83F52)); }

ui::SnackBar registrationSuccessBar(const QString& text) { return bar(text, QColor(0xFF229B65)); }

ui::SnackBar recoveryBar(const QString& text, bool isError) {
  ui::SnackBar recovery = bar(text, isError ? QColor(0xFFC83F52) : QColor(0xFF2E7D32));
  recovery.floating = true;
  recovery.centred = true;
  return recovery;
}

}  // namespace tesmir::pages
