/*
 * Flags text that holds characters that break a line or turn its direction, or a lone surrogate
 * half, and cuts text to a number of code points. Both functions walk UTF-16 units and count a
 * high surrogate followed by a low one as one character.
 */
#include "text_rules.h"

namespace devserver {

bool isLineOrDirectionControl(char16_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) ||       // C0, DEL, C1
         c == 0x2028 || c == 0x2029 ||                 // line and paragraph separators
         c == 0x061c || c == 0x200e || c == 0x200f ||  // direction marks
         (c >= 0x202a && c <= 0x202e) ||               // embeddings and overrides
         (c >= 0x2066 && c <= 0x2069);                 // isolates
}

bool hasControlCharacters(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (isLineOrDirectionControl(c.unicode())) return true;
    if (c.isHighSurrogate()) {
      // A high surrogate at the very end, or one followed by anything but a low surrogate, is a
      // lone half.
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return true;
      ++i;
    } else if (c.isLowSurrogate()) {
      return true;
    }
  }
  return false;
}

QString leftCodePoints(const QString& text, qsizetype count) {
  qsizetype end = 0;
  // Each step takes one code point, two units for a whole pair and one for anything else. A count
  // of 0 gives an empty string.
  for (qsizetype taken = 0; taken < count && end < text.size(); ++taken) {
    const bool pair =
        text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

}  // namespace devserver
