#include "pages/account_snack_bars.h"
#include "ui/palette.h"

namespace tesmir::pages {

namespace {

ui::SnackBar bar(const QString& text, QColor background) {
  ui::SnackBar bar;
  bar.text = text;
  bar.background = background;
  return bar;
}

}  // namespace

ui::SnackBar accountErrorBar(const QString& text) {
  return bar(text, QColor::fromRgba(ui::palette::kErrorBackground));
}

ui::SnackBar registrationSuccessBar(const QString& text) {
  return bar(text, QColor::fromRgba(ui::palette::kSuccessBackground));
}

ui::SnackBar recoveryBar(const QString& text, bool isError) {
  ui::SnackBar recovery =
      bar(text, isError ? QColor::fromRgba(ui::palette::kErrorBackground)
                        : QColor::fromRgba(ui::palette::kSuccessBackgroundDark));
  recovery.floating = true;
  recovery.centred = true;
  return recovery;
}

}  // namespace tesmir::pages
