#pragma once

// The real tesmir_vpn program, off screen, against a backend of the test's choice, driven through
// its test-only remote control (runner/ui_automation.h): clicks on the items the screens name and
// texts written into their fields.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace tesmir::testing {

class ProgramUnderTest {
 public:
  // `environment` carries the Secret Service and the home to use.
  ProgramUnderTest(const QString& backendUrl, QProcessEnvironment environment);
  ~ProgramUnderTest();

  // One automation command and its answer ("ok ...", "error ...").
  QString command(const QString& line);

  bool isVisible(const QString& objectName);
  // Waits until an item with this name is shown and its screen has finished sliding in; fails
  // the test (and returns false) otherwise.
  bool waitVisible(const QString& objectName,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool waitGone(const QString& objectName,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void click(const QString& objectName);
  // Types the text into a text field with key events.
  void type(const QString& objectName, const QString& text);
  // A property of a visible item, as text.
  QString get(const QString& objectName, const QString& property);

  // Closes the window and waits for the program to end; returns its exit code.
  int quit();
  QString errorOutput();

 private:
  QString _readAnswer();

  QTemporaryDir _settingsDir;
  QProcess _process;
  QString _errors;
};

}  // namespace tesmir::testing
