// The app's navigator over the root view's StackView: this object keeps the stack of routes and
// the pending results; the view (Main.qml) only moves the pages when asked.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <memory>
#include <vector>

#include "ui/navigator.h"
#include "ui/one_shot.h"

namespace tesmir::app {

class StackNavigator : public QObject, public ui::Navigator {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the app has one navigator, reached through Shell")

 public:
  // `firstRoute` names the page the StackView starts with (the gate), which no route shows.
  explicit StackNavigator(QString firstRoute = QStringLiteral("/"), QObject* parent = nullptr);

  QCoro::Task<QVariant> push(QString route, QVariantMap arguments = {}) override;
  void pop(QVariant result = {}) override;
  bool canPop() const override;
  void replaceAll(QString route) override;

  // The route of each page, bottom first.
  QStringList routes() const;

  // The view reports each page it created for a push or replaceAll.
  Q_INVOKABLE void pageCreated(QObject* page);
  // The view (re)starts with only its first page: pages it had are gone.
  Q_INVOKABLE void viewStarted();

 signals:
  // What the view does to its StackView.
  void pushRequested(const QUrl& url, const QVariantMap& properties);
  void popRequested();
  void replaceAllRequested(const QUrl& url, const QVariantMap& properties);

 private slots:
  void showHomeAfterSignIn() { replaceAll(QString::fromLatin1(ui::routes::kHome)); }

 private:
  struct Entry {
    QString route;
    std::shared_ptr<ui::OneShot<QVariant>> result;
  };
  static void endAll(std::vector<Entry> removed);
  // The view and its initial properties for `route`; false for a route the app does not have.
  bool describe(const QString& route, const QVariantMap& arguments, QUrl& url,
                QVariantMap& properties) const;

  QString _firstRoute;
  std::vector<Entry> _entries;
};

}  // namespace tesmir::app
