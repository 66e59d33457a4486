#pragma once

#include <QString>

namespace devserver {

// Characters that end a line for some reader or turn the direction of the text around it: C0
// and C1 controls (NUL and U+0085 among them), DEL, U+2028, U+2029, and the bidi marks,
// embeddings, overrides and isolates. They never belong in a name or an e-mail address, and the
// log writes them escaped.
bool isLineOrDirectionControl(char16_t c);

// Whether the text holds such a character, or half of a surrogate pair.
bool hasControlCharacters(const QString& text);

// The first `count` characters (code points), never half of a surrogate pair.
QString leftCodePoints(const QString& text, qsizetype count);

}  // namespace devserver
