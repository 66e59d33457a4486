#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

#include "app_host.h"

namespace tesmir::app {
namespace {

// Vazirmatn for Persian text and Material Icons by ligature name, bundled by the build.
void loadFonts() {
  const char* fonts[] = {":/tesmir/fonts/Vazirmatn-Regular.ttf", ":/tesmir/fonts/Vazirmatn-Bold.ttf",
                         ":/tesmir/fonts/MaterialIcons-Regular.ttf"};
  for (const char* font : fonts) {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0) {
      qWarning("[App] font not bundled: %s", font);
    }
  }
  QGuiApplication::setFont(QFont(QStringLiteral("Vazirmatn")));
}

}  // namespace

void main(const AppHost& host) {
  loadFonts();
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  host.view->setResizeMode(QQuickView::SizeRootObjectToView);
  host.view->setColor(QColor(QStringLiteral("#0E1117")));
  host.view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/qml/Main.qml")));
}

}  // namespace tesmir::app
