#include "ui/testing/screen_renderer.h"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlEngine>
#include <QTimer>

#include "app_setup.h"

Q_IMPORT_QML_PLUGIN(Tesmir_AppPlugin)

namespace tesmir::ui::testing {
namespace {

// Every warning and error Qt logs, for the renderers to check.
QMutex messagesLock;
QStringList& messages() {
  static QStringList all;
  return all;
}
QtMessageHandler previousHandler = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
    QMutexLocker lock(&messagesLock);
    messages().append(text);
  }
  if (previousHandler) previousHandler(type, context, text);
}

// One application for the test program, set up as the real one is.
void ensureApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "tesmir_screen_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  previousHandler = qInstallMessageHandler(collectMessage);
  new QGuiApplication(argc, argv);  // lives until the process ends
  app::setUpApplicationLook();
}

// The text an item draws itself (Text and Label, text fields); containers are left out.
QString textOf(const QQuickItem* item) {
  if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput") &&
      !item->inherits("QQuickTextEdit")) {
    return {};
  }
  const QVariant text = item->property("text");
  return text.canConvert<QString>() ? text.toString() : QString();
}

bool isShown(const QQuickItem* item) {
  for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() <= 0.01) return false;
  }
  return item->width() > 0 && item->height() > 0;
}

void collectItems(QQuickItem* item, QList<QQuickItem*>& into) {
  into.append(item);
  for (QQuickItem* child : item->childItems()) collectItems(child, into);
}

}  // namespace

ScreenRenderer::ScreenRenderer(QSize size) {
  ensureApplication();
  {
    QMutexLocker lock(&messagesLock);
    _firstMessage = static_cast<int>(messages().size());
  }
  _view = std::make_unique<QQuickView>();
  app::setUpEngine(*_view->engine());
  _view->setResizeMode(QQuickView::SizeRootObjectToView);
  _view->setColor(QColor(QStringLiteral("#0B1120")));
  _view->resize(size);
}

ScreenRenderer::~ScreenRenderer() {
  _view.reset();
  QCoreApplication::processEvents();
  for (const QString& message : warnings()) {
    bool allowed = false;
    for (const auto& pattern : _allowed) allowed = allowed || pattern.match(message).hasMatch();
    if (!allowed) ADD_FAILURE() << "Qt logged: " << message.toStdString();
  }
}

bool ScreenRenderer::load(const QString& file, const QVariantMap& properties) {
  _view->setInitialProperties(properties);
  _view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/") + file));
  if (_view->status() != QQuickView::Ready) {
    for (const auto& error : _view->errors()) ADD_FAILURE() << error.toString().toStdString();
    return false;
  }
  _view->show();
  QCoreApplication::processEvents();
  return true;
}

QQuickItem* ScreenRenderer::root() const { return _view->rootObject(); }

void ScreenRenderer::settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool ScreenRenderer::settleUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    settle(20);
  }
  return true;
}

QImage ScreenRenderer::grab() { return _view->grabWindow(); }

QString ScreenRenderer::saveScreenshot(const QString& name) {
  const QString folder = qEnvironmentVariable("TESMIR_BINARY_DIR", QDir::currentPath()) +
                         QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  const QImage image = grab();
  EXPECT_FALSE(image.isNull()) << "nothing rendered for " << name.toStdString();
  EXPECT_TRUE(image.save(path)) << "could not write " << path.toStdString();
  return path;
}

QList<QQuickItem*> ScreenRenderer::itemsWithText(const QString& text) const {
  QList<QQuickItem*> all;
  if (_view->contentItem() != nullptr) collectItems(_view->contentItem(), all);
  QList<QQuickItem*> found;
  for (QQuickItem* item : all) {
    if (isShown(item) && textOf(item).contains(text)) found.append(item);
  }
  return found;
}

QRectF ScreenRenderer::sceneRectOf(const QString& text) const {
  const auto items = itemsWithText(text);
  if (items.isEmpty()) return {};
  QQuickItem* item = items.first();
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QRectF ScreenRenderer::paintedSceneRect(const QQuickItem* item) {
  QRectF painted(0, 0, item->width(), item->height());
  const QVariant paintedWidth = item->property("contentWidth");
  if (paintedWidth.isValid() && paintedWidth.toReal() > 0 &&
      paintedWidth.toReal() < item->width()) {
    const auto alignment = item->property("effectiveHorizontalAlignment").toInt();
    const qreal width = paintedWidth.toReal();
    if (alignment == Qt::AlignRight)
      painted = QRectF(item->width() - width, 0, width, item->height());
    else if (alignment == Qt::AlignHCenter)
      painted = QRectF((item->width() - width) / 2, 0, width, item->height());
    else
      painted = QRectF(0, 0, width, item->height());
  }
  return item->mapRectToScene(painted);
}

bool ScreenRenderer::startsFromRight(const QString& text) const {
  const auto items = itemsWithText(text);
  if (items.isEmpty()) return false;
  const QRectF scene = paintedSceneRect(items.first());
  return (_view->width() - scene.right()) < scene.left();
}

bool ScreenRenderer::readsBefore(const QString& first, const QString& second) const {
  const QRectF a = sceneRectOf(first);
  const QRectF b = sceneRectOf(second);
  return !a.isEmpty() && !b.isEmpty() && a.center().x() > b.center().x();
}

QQuickItem* ScreenRenderer::findItem(const QString& objectName) const {
  QList<QQuickItem*> all;
  if (_view->contentItem() != nullptr) collectItems(_view->contentItem(), all);
  for (QQuickItem* item : all) {
    if (item->objectName() == objectName && isShown(item)) return item;
  }
  return nullptr;
}

QStringList ScreenRenderer::warnings() const {
  QMutexLocker lock(&messagesLock);
  return messages().mid(_firstMessage);
}

void ScreenRenderer::allowWarning(const QRegularExpression& pattern) { _allowed.append(pattern); }

}  // namespace tesmir::ui::testing
