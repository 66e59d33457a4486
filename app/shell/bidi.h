// Direction marks for labels that mix Persian with Latin words or numbers, for QML as the
// singleton `Bidi`. Without them a paragraph takes its direction from its first strong letter:
// "Import کانفیگ" would be laid out left to right and read backwards.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace tesmir::app {

// A right-to-left paragraph, whatever its first word is (a right-to-left mark in front of one
// that begins with a Latin word).
QString rightToLeft(const QString& text);
// `text` set apart from the sentence around it (first-strong isolate), so a Latin name or link
// inside a Persian sentence neither takes nor gives the sentence's direction.
QString isolated(const QString& text);
// `text` without the marks above (what a reader sees, for comparisons).
QString withoutDirectionMarks(QString text);

class Bidi : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QString rtl(const QString& text) const { return rightToLeft(text); }
  Q_INVOKABLE QString isolate(const QString& text) const { return isolated(text); }
};

}  // namespace tesmir::app
