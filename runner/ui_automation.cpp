#include "ui_automation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "shown_object_finder.h"

namespace tesmir::runner {
namespace {

void answer(const QString& line) {
  const QByteArray text = ("automation> " + line).toUtf8();
  std::fprintf(stdout, "%s\n", text.constData());
  std::fflush(stdout);
}

// Scrolls each flickable around the item until the item's centre is in its view, as a user
// scrolls to a button before pressing it.
void scrollIntoView(QQuickItem& item) {
  for (QQuickItem* area = item.parentItem(); area != nullptr; area = area->parentItem()) {
    if (!area->inherits("QQuickFlickable")) continue;
    const QPointF centre = item.mapToItem(area, QPointF(item.width() / 2, item.height() / 2));
    if (centre.y() >= 0 && centre.y() <= area->height()) continue;
    const qreal lowest = std::max(0.0, area->property("contentHeight").toReal() - area->height());
    const qreal wanted = area->property("contentY").toReal() + centre.y() - area->height() / 2;
    area->setProperty("contentY", std::clamp(wanted, 0.0, lowest));
  }
}

// A StackView ignores presses while it moves its pages (it filters its children's mouse events
// while busy), so a click during a page transition does nothing, for a user as for a test.
bool inPageTransition(const QQuickItem& item) {
  for (QQuickItem* area = item.parentItem(); area != nullptr; area = area->parentItem()) {
    if (area->inherits("QQuickStackView") && area->property("busy").toBool()) return true;
  }
  return false;
}

void click(QQuickWindow& window, QQuickItem& item) {
  scrollIntoView(item);
  const QPointF local(item.width() / 2, item.height() / 2);
  const QPointF scene = item.mapToScene(local);
  const QPointF global = window.mapToGlobal(scene.toPoint());
  QMouseEvent press(QEvent::MouseButtonPress, scene, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, scene, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &release);
}

// Replaces what a text input holds by typing: the input sees the same events as from a keyboard.
void type(QQuickWindow& window, QQuickItem& input, const QString& text) {
  input.forceActiveFocus(Qt::OtherFocusReason);
  QMetaObject::invokeMethod(&input, "selectAll");
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &erase);
  for (const QChar character : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(&window, &release);
  }
}

// Lists and maps (a page model's rows) as one line of JSON, anything else as its text.
QString describe(const QVariant& value) {
  const int type = value.metaType().id();
  if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap ||
      type == QMetaType::QStringList) {
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
  }
  return value.toString().replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// Invokes the public method `name` whose parameter count matches, converting each argument.
bool invoke(QObject& target, const QByteArray& name, const QStringList& arguments) {
  const QMetaObject* meta = target.metaObject();
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.name() != name || method.parameterCount() != arguments.size()) continue;
    if (method.parameterCount() > 3) return false;
    QVariant values[3];
    QGenericArgument generic[3];
    for (int a = 0; a < arguments.size(); ++a) {
      values[a] = arguments[a];
      if (!values[a].convert(method.parameterMetaType(a))) return false;
      generic[a] = QGenericArgument(method.parameterMetaType(a).name(), values[a].constData());
    }
    return method.invoke(&target, Qt::DirectConnection, generic[0], generic[1], generic[2]);
  }
  return false;
}

// Longer than any page transition of the program.
constexpr int kTransitionTimeoutMs = 5000;

}  // namespace

void UiAutomation::_whenSettled(QPointer<QQuickItem> item, QDeadlineTimer deadline,
                                std::function<void(QQuickItem&)> act) {
  if (item.isNull()) {
    answer(QStringLiteral("error the item went away during a page transition"));
    return;
  }
  if (inPageTransition(*item)) {
    if (deadline.hasExpired()) {
      answer(QStringLiteral("error a page transition did not end"));
      return;
    }
    QTimer::singleShot(20, this, [this, item, deadline, act = std::move(act)]() mutable {
      _whenSettled(item, deadline, std::move(act));
    });
    return;
  }
  act(*item);
  answer(QStringLiteral("ok"));
}

void UiAutomation::installIfRequested(QQuickView& view) {
  if (qEnvironmentVariable("TESMIR_UI_AUTOMATION") != QLatin1String("stdio")) return;
  auto* automation = new UiAutomation(view);
  // Lines are read on a thread of their own and handled on the UI thread, in order.
  std::thread([automation] {
    std::string line;
    while (std::getline(std::cin, line)) {
      QMetaObject::invokeMethod(
          automation,
          [automation, text = QString::fromStdString(line)] { automation->_handle(text); },
          Qt::QueuedConnection);
    }
  }).detach();
  answer(QStringLiteral("ready"));
}

UiAutomation::UiAutomation(QQuickView& view) : QObject(&view), _view(view) {}

QObject* UiAutomation::_find(const QString& path) const {
  QQuickItem* root = _view.rootObject();
  if (root == nullptr) return nullptr;
  const QStringList parts = path.split(QLatin1Char('.'));
  QObject* found = findShownObject(root, parts.first());
  // Popups (sheets, dialogs) live on the window's overlay.
  if (found == nullptr) found = findShownObject(_view.contentItem(), parts.first());
  for (qsizetype i = 1; found != nullptr && i < parts.size(); ++i) {
    found = found->property(parts[i].toUtf8().constData()).value<QObject*>();
  }
  return found;
}

void UiAutomation::_handle(const QString& line) {
  const QString command = line.section(QLatin1Char(' '), 0, 0);
  const QString name = line.section(QLatin1Char(' '), 1, 1);
  if (command == QLatin1String("close")) {
    answer(QStringLiteral("ok"));
    _view.close();
    return;
  }
  if (command == QLatin1String("grab")) {
    const bool saved = _view.grabWindow().save(line.section(QLatin1Char(' '), 1));
    answer(saved ? QStringLiteral("ok") : QStringLiteral("error not saved"));
    return;
  }
  QObject* target = _find(name);
  if (target == nullptr) {
    answer(QStringLiteral("error no visible object named ") + name);
    return;
  }
  const QByteArray member = line.section(QLatin1Char(' '), 2, 2).toUtf8();
  if (command == QLatin1String("get")) {
    const QVariant value = target->property(member.constData());
    if (!value.isValid()) {
      answer(QStringLiteral("error no property ") + QString::fromUtf8(member));
      return;
    }
    answer(QStringLiteral("ok ") + describe(value));
  } else if (command == QLatin1String("set")) {
    const QString value = line.section(QLatin1Char(' '), 3);
    answer(target->setProperty(member.constData(), value) ? QStringLiteral("ok")
                                                          : QStringLiteral("error not set"));
  } else if (command == QLatin1String("call")) {
    const QStringList arguments =
        line.section(QLatin1Char(' '), 3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    answer(invoke(*target, member, arguments) ? QStringLiteral("ok")
                                              : QStringLiteral("error no method"));
  } else if (command == QLatin1String("click") || command == QLatin1String("type")) {
    auto* item = qobject_cast<QQuickItem*>(target);
    if (item == nullptr) {
      answer(QStringLiteral("error not an item"));
      return;
    }
    const QString text = line.section(QLatin1Char(' '), 2);
    _whenSettled(item, QDeadlineTimer(kTransitionTimeoutMs), [this, command, text](QQuickItem& on) {
      if (command == QLatin1String("click")) {
        click(_view, on);
      } else {
        type(_view, on, text);
      }
    });
  } else {
    answer(QStringLiteral("error unknown command ") + command);
  }
}

}  // namespace tesmir::runner
