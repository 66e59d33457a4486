// The program's Persian texts against the list of texts the screens must show
// (testing/screen_texts.txt): each listed text is in the program, and wherever the program writes
// one, it writes it with the zero-width non-joiners a Persian reader expects ("می‌شود", not
// the joined "میشود" that reads as one run-together word).
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr QChar kNonJoiner(0x200C);

QString sourceDir() { return qEnvironmentVariable("TESMIR_SOURCE_DIR"); }

QString readUtf8(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QStringList listedTexts() {
  QStringList texts;
  const QString all = readUtf8(sourceDir() + QStringLiteral("/app/pages/testing/screen_texts.txt"));
  for (const QString& line : all.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
      texts.append(line.trimmed());
  }
  return texts;
}

// The string literals of the program's own sources (QML and C++, tests left out); adjacent C++
// literals are one text, as the compiler joins them.
QStringList programTexts() {
  static const QRegularExpression literals(
      QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)"(?:\s*"((?:[^"\\\n]|\\.)*)")*)re"));
  static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
  QStringList texts;
  QDirIterator files(sourceDir() + QStringLiteral("/app"), {"*.qml", "*.cpp", "*.h"}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (path.contains(QStringLiteral("_test.")) || path.contains(QStringLiteral("/testing/")))
      continue;
    const QString source = readUtf8(path);
    for (auto match = literals.globalMatch(source); match.hasNext();) {
      QString text;
      for (auto part = piece.globalMatch(match.next().captured(0)); part.hasNext();)
        text += part.next().captured(1);
      texts.append(text);
    }
  }
  return texts;
}

bool isLetter(QChar c) { return c.isLetter() || c == kNonJoiner; }

// `text` stands in `in` as whole words (a short text such as "یا" inside "وی‌پی‌ان" does
// not count).
bool containsWords(const QString& in, const QString& text) {
  for (qsizetype at = in.indexOf(text); at >= 0; at = in.indexOf(text, at + 1)) {
    const bool startsWord = at == 0 || !isLetter(in[at - 1]) || !isLetter(text.front());
    const qsizetype end = at + text.size();
    const bool endsWord = end == in.size() || !isLetter(in[end]) || !isLetter(text.back());
    if (startsWord && endsWord) return true;
  }
  return false;
}

QString withoutJoiners(QString text) { return text.remove(kNonJoiner); }

TEST(ScreenTexts, EveryListedTextIsInTheProgram) {
  const QStringList listed = listedTexts();
  ASSERT_GT(listed.size(), 300) << "the list of texts was not read from "
                                << sourceDir().toStdString();
  QStringList program;
  for (const QString& text : programTexts()) program.append(withoutJoiners(text));
  for (const QString& text : listed) {
    const QString bare = withoutJoiners(text);
    const bool found = std::any_of(program.begin(), program.end(),
                                   [&](const QString& in) { return containsWords(in, bare); });
    EXPECT_TRUE(found) << "not in the program: " << text.toStdString();
  }
}

TEST(ScreenTexts, ProgramWritesTheListedTextsWithTheirNonJoiners) {
  const QStringList listed = listedTexts();
  ASSERT_FALSE(listed.isEmpty());
  for (const QString& written : programTexts()) {
    const QString bare = withoutJoiners(written);
    for (const QString& text : listed) {
      if (containsWords(bare, withoutJoiners(text)) && !containsWords(written, text)) {
        ADD_FAILURE() << "the program writes \"" << written.toStdString()
                      << "\"\nwhere a reader expects \"" << text.toStdString() << "\"";
      }
    }
  }
}

}  // namespace
