// A test-only remote control of the running program's screens, for the end-to-end tests. It is
// off unless the environment variable TESMIR_UI_AUTOMATION is "stdio"; then the program reads one
// command per line on standard input and answers each with one line on standard output,
// "automation> ok <value>" or "automation> error <reason>". Objects are found by their QML
// objectName (the first one on screen, searched depth-first from the window's root; a page that
// is leaving is not on screen, see shown_object_finder.h); a name may go on through object
// properties with dots ("plansPage.model" is the model the page holds).
//
//   get <name> <property>             the property's value as text (lists and maps as JSON)
//   set <name> <property> <text...>   sets a text property (the rest of the line, verbatim)
//   call <name> <method> [args...]    invokes a method; each argument (one word) is converted to
//                                     the parameter's type
//   click <name>                      a left click at the centre of a visible item (scrolled
//                                     into view first)
//   type <name> <text...>             focuses a text input, selects what it holds and types the
//                                     text with key events, as a user would
//                                     (both wait, as a user does, until the page transitions
//                                     around the item have ended: a moving page takes no clicks)
//   grab <file.png>                   saves the window's contents
//   close                             closes the window, as the user would
//
// Values are written on one line: line breaks in them become "\n".
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <functional>

class QQuickView;

namespace tesmir::runner {

class UiAutomation : public QObject {
  Q_OBJECT

 public:
  // Starts listening when TESMIR_UI_AUTOMATION=stdio; otherwise does nothing.
  static void installIfRequested(QQuickView& view);

 private:
  explicit UiAutomation(QQuickView& view);
  void _handle(const QString& line);
  QObject* _find(const QString& path) const;
  // Runs `act` on the item and answers once no page around it moves (or fails at `deadline`).
  void _whenSettled(QPointer<QQuickItem> item, QDeadlineTimer deadline,
                    std::function<void(QQuickItem&)> act);

  QQuickView& _view;
};

}  // namespace tesmir::runner
