// Draws the app's emblem, app/assets/icon.png (and the Windows icon runner/windows/tesmir_vpn.ico):
// a blue shield with a check mark on a dark round field. Run scripts/icon/draw_icon (it builds this file) after changing the drawing.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QLinearGradient>
#include <cstdio>

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: draw_icon OUTPUT.png OUTPUT.ico\n");
    return 2;
  }
  constexpr int kSize = 512;
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // The dark round field with a faint blue light from above.
  QRadialGradient field(QPointF(256, 190), 300);
  field.setColorAt(0, QColor("#1C2A4A"));
  field.setColorAt(1, QColor("#0B1120"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(field);
  painter.drawEllipse(QRectF(8, 8, 496, 496));
  painter.setPen(QPen(QColor(0x44, 0x8A, 0xFF, 90), 6));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(11, 11, 490, 490));

  // The shield: flat top with rounded shoulders, sides curving to a point.
  QPainterPath shield;
  shield.moveTo(256, 96);
  shield.cubicTo(300, 124, 352, 138, 396, 140);
  shield.cubicTo(398, 270, 352, 366, 256, 424);
  shield.cubicTo(160, 366, 114, 270, 116, 140);
  shield.cubicTo(160, 138, 212, 124, 256, 96);
  shield.closeSubpath();
  QLinearGradient body(QPointF(256, 96), QPointF(256, 424));
  body.setColorAt(0, QColor("#7FA7FF"));
  body.setColorAt(0.55, QColor("#448AFF"));
  body.setColorAt(1, QColor("#2B4678"));
  painter.setBrush(body);
  painter.setPen(QPen(QColor("#D8E2FF"), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(shield);

  // A lighter left half gives the shield its fold.
  QPainterPath fold;
  fold.moveTo(256, 108);
  fold.cubicTo(212, 134, 168, 146, 130, 150);
  fold.cubicTo(132, 262, 172, 350, 256, 408);
  fold.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 38));
  painter.drawPath(fold);

  // The check mark.
  QPainterPath check;
  check.moveTo(196, 262);
  check.lineTo(240, 306);
  check.lineTo(322, 214);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(check);
  painter.end();

  if (!image.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  // The Windows executable's icon: the largest size an .ico holds.
  const QImage small = image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (!small.save(QString::fromLocal8Bit(argv[2]), "ICO")) {
    std::fprintf(stderr, "could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
