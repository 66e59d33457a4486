#include "shell/bidi.h"

namespace tesmir::app {
namespace {

constexpr QChar kRightToLeftMark(0x200F);
constexpr QChar kLeftToRightMark(0x200E);
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);

}  // namespace

QString rightToLeft(const QString& text) {
  // Only a paragraph whose first strong letter is left to right needs the mark: the others are
  // right to left already and keep their text as it is.
  for (const QChar letter : text) {
    switch (letter.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
        return text;
      case QChar::DirL:
      case QChar::DirLRE:
      case QChar::DirLRO:
        return kRightToLeftMark + text;
      default:
        break;
    }
  }
  return text;
}

QString isolated(const QString& text) {
  if (text.isEmpty()) return text;
  return kFirstStrongIsolate + text + kPopDirectionalIsolate;
}

QString withoutDirectionMarks(QString text) {
  text.remove(kRightToLeftMark);
  text.remove(kLeftToRightMark);
  for (char16_t isolate = 0x2066; isolate <= 0x2069; ++isolate) text.remove(QChar(isolate));
  return text;
}

}  // namespace tesmir::app
