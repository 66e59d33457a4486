#include "ui/message_bars.h"

#include "ui/palette.h"

namespace tesmir::ui {

SnackBar errorBar(const QString& text) {
  SnackBar bar;
  bar.text = text;
  bar.background = QColor::fromRgba(palette::kErrorBackground);
  bar.icon = QStringLiteral("error_outline");
  return bar;
}

SnackBar successBar(const QString& text) {
  SnackBar bar;
  bar.text = text;
  bar.background = QColor::fromRgba(palette::kSuccessBackground);
  bar.icon = QStringLiteral("check_circle");
  return bar;
}

}  // namespace tesmir::ui
