#include "ui/message_bars.h"

#include "ui/palette.h"

namespace tesmir::ui {
namespace {

SnackBar bar(const QString& text, QRgb background, const QString& icon) {
  SnackBar shown;
  shown.text = text;
  shown.background = QColor::fromRgba(background);
  shown.icon = icon;
  return shown;
}

}  // namespace

SnackBar errorBar(const QString& text) {
  return bar(text, palette::kErrorBackground, QStringLiteral("error_outline"));
}

SnackBar successBar(const QString& text) {
  return bar(text, palette::kSuccessBackground, QStringLiteral("check_circle"));
}

}  // namespace tesmir::ui
