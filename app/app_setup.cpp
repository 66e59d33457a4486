#include "app_setup.h"
#include "backend/debug_log.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>

namespace tesmir::app {

void setUpApplicationLook() {
  // Vazirmatn for Persian text and Material Icons by ligature name, bundled by the build.
  const char* fonts[] = {":/tesmir/fonts/Vazirmatn-Regular.ttf",
                         ":/tesmir/fonts/Vazirmatn-Bold.ttf",
                         ":/tesmir/fonts/MaterialIcons-Regular.ttf"};
  for (const char* font : fonts) {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0) {
      logEvent("App", std::string("font not bundled: ") + font);
    }
  }
  QGuiApplication::setFont(QFont(QStringLiteral("Vazirmatn")));
  // The screens are Persian: controls lay out from the right (each screen also mirrors itself).
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  // The Quick Controls style and its dark colours come from :/qtquickcontrols2.conf.
}

void setUpEngine(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

}  // namespace tesmir::app
