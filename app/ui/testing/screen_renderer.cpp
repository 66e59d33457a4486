/*
 * Renders the app's QML screens offscreen for tests and answers questions about what a reader
 * would see. The first renderer makes one QGuiApplication and installs a message handler that
 * gathers every warning, critical and fatal message into a shared list. Each renderer remembers
 * where that list stood when it was made, and on destruction it fails the test for any later
 * message that no allowed pattern matches. Queries walk the view's item tree, keep only visible
 * items that have a size, and compare text with direction marks removed. One-line text layouts or
 * scene rectangles then judge drawn order and placement.
 */
#include "ui/testing/screen_renderer.h"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

#include "app_setup.h"
#include "shell/bidi.h"
#include "ui/palette.h"

// Pulls in the statically linked QML plugin so the module's types and resources are registered in
// the test program.
Q_IMPORT_QML_PLUGIN(Tesmir_AppPlugin)

namespace tesmir::ui::testing {
namespace {

// Every warning and error Qt logs, for the renderers to check.
QMutex messagesLock;
// A function-local static, so the list exists before the first message arrives whatever the order
// of static initialization.
QStringList& messages() {
  static QStringList all;
  return all;
}
// The handler installed before ours; it is still called, so messages keep reaching the usual
// output.
QtMessageHandler previousHandler = nullptr;

// Only warnings and worse are kept, while debug and info messages pass straight on. The lock
// guards the list because Qt may log from other threads.
void collectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
    QMutexLocker lock(&messagesLock);
    messages().append(text);
  }
  if (previousHandler) previousHandler(type, context, text);
}

// One application for the test program, set up as the real one is.
void ensureApplication() {
  // An existing application is reused, so every later renderer shares the first one's setup and
  // message handler.
  if (QGuiApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "tesmir_screen_test";
  static char* argv[] = {name, nullptr};
  // Renders offscreen unless the environment names a platform, so tests run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The handler goes in before the application is made, so messages logged while it starts are
  // collected too.
  previousHandler = qInstallMessageHandler(collectMessage);
  new QGuiApplication(argc, argv);  // lives until the process ends
  app::setUpApplicationLook();
}

// The text an item draws itself (Text and Label, text fields); containers are left out.
QString textOf(const QQuickItem* item) {
  // Checked by class name: items of any other class answer an empty string even when they have a
  // text property.
  if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput") &&
      !item->inherits("QQuickTextEdit")) {
    return {};
  }
  const QVariant text = item->property("text");
  return text.canConvert<QString>() ? text.toString() : QString();
}

bool isShown(const QQuickItem* item) {
  // An item counts as shown only if it and every ancestor are visible with opacity above 0.01 and
  // it has a positive width and height; for example, a label inside a page faded to opacity 0 is
  // hidden.
  for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() <= 0.01) return false;
  }
  return item->width() > 0 && item->height() > 0;
}

// What a reader sees of an item's text: without direction marks and isolates.
QString shownTextOf(const QQuickItem* item) { return app::withoutDirectionMarks(textOf(item)); }

// Lays `layout` out as one line however long (a label's words in their drawn order).
QTextLine layOutOnOneLine(QTextLayout& layout) {
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // A width of a million pixels keeps any realistic label on the one line, so cursor positions
  // give each character's x in drawn order.
  line.setLineWidth(1e6);
  layout.endLayout();
  return line;
}

bool isElided(const QQuickItem* item) {
  // Only Text items report truncation; the truncated property is true when elision cut the text
  // short.
  return item->inherits("QQuickText") && item->property("truncated").toBool();
}

// Depth-first, parent before its children, in child order.
void collectItems(QQuickItem* item, QList<QQuickItem*>& into) {
  into.append(item);
  for (QQuickItem* child : item->childItems()) collectItems(child, into);
}

}  // namespace

ScreenRenderer::ScreenRenderer(QSize size) {
  ensureApplication();
  {
    QMutexLocker lock(&messagesLock);
    // Messages logged before this renderer existed are skipped by warnings() and by the
    // destructor's check.
    _firstMessage = static_cast<int>(messages().size());
  }
  _view = std::make_unique<QQuickView>();
  app::setUpEngine(*_view->engine());
  // The root item follows the view's size, so a screen lays out at the size given here.
  _view->setResizeMode(QQuickView::SizeRootObjectToView);
  _view->setColor(QColor::fromRgba(palette::kBackground));
  _view->resize(size);
}

// The view is destroyed first and pending events are processed, so messages logged during teardown
// are checked too. Each message since construction then fails the test unless some allowWarning
// pattern matches it.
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
  // Initial properties must be set before setSource, since they are applied while the root is
  // created.
  _view->setInitialProperties(properties);
  // The file is relative to the module's resource prefix, for example "pages/AboutPage.qml"; on a
  // load error, each QML error fails the test and false is returned.
  _view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/") + file));
  if (_view->status() != QQuickView::Ready) {
    for (const auto& error : _view->errors()) ADD_FAILURE() << error.toString().toStdString();
    return false;
  }
  // Showing the window and processing events lets the first layout and frame happen before any
  // query.
  _view->show();
  QCoreApplication::processEvents();
  return true;
}

QQuickItem* ScreenRenderer::root() const { return _view->rootObject(); }

// Creates qml/<name>.qml over the loaded root: the QObject parent makes the root own it, the
// parent item puts it in the scene, and it takes the root's size once. Needs a successful load(),
// since it uses root().
bool ScreenRenderer::addHost(const QString& name) {
  QQmlComponent component(_view->engine(),
                          QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/qml/%1.qml").arg(name)));
  auto* host = qobject_cast<QQuickItem*>(component.create());
  if (host == nullptr) {
    ADD_FAILURE() << component.errorString().toStdString();
    return false;
  }
  host->setParent(root());
  host->setParentItem(root());
  host->setSize(root()->size());
  return true;
}

// Runs a nested event loop for `ms` milliseconds so animations, timers and queued calls proceed,
// which sleeping would not do.
void ScreenRenderer::settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Polls the condition every 20 ms; a condition already true returns at once, and false comes only
// after the timeout has passed with the condition still false.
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

// Writes the image under TESMIR_BINARY_DIR, or else the current directory; for example, "about"
// goes to <dir>/screenshots/about.png. It also fails the test for shown elided text, an empty
// image or a failed write, and returns the path either way.
QString ScreenRenderer::saveScreenshot(const QString& name) {
  const QString folder = qEnvironmentVariable("TESMIR_BINARY_DIR", QDir::currentPath()) +
                         QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  const QImage image = grab();
  checkNothingElided();
  EXPECT_FALSE(image.isNull()) << "nothing rendered for " << name.toStdString();
  EXPECT_TRUE(image.save(path)) << "could not write " << path.toStdString();
  return path;
}

// Matches by containment after stripping direction marks from both sides, so searching "Plan" also
// finds "Plans"; itemDrawing narrows this to an exact match.
QList<QQuickItem*> ScreenRenderer::itemsWithText(const QString& text) const {
  QList<QQuickItem*> all;
  if (_view->contentItem() != nullptr) collectItems(_view->contentItem(), all);
  QList<QQuickItem*> found;
  for (QQuickItem* item : all) {
    if (isShown(item) && shownTextOf(item).contains(app::withoutDirectionMarks(text)))
      found.append(item);
  }
  return found;
}

// The item's text as a reader sees it; empty for items that are not text items.
QString ScreenRenderer::drawnText(const QQuickItem* item) { return shownTextOf(item); }

// Returns the first shown item, in tree order, whose whole stripped text equals the sought one, or
// null.
QQuickItem* ScreenRenderer::itemDrawing(const QString& text) const {
  const QString shown = app::withoutDirectionMarks(text);
  for (QQuickItem* item : itemsWithText(text)) {
    if (shownTextOf(item) == shown) return item;
  }
  return nullptr;
}

// A label that is cut short is reported as a test failure and answers false, unless an allowElided
// pattern matches the text as sought.
bool ScreenRenderer::showsText(const QString& text) const {
  const QQuickItem* item = itemDrawing(text);
  if (item == nullptr) return false;
  if (isElided(item) && !elisionAllowed(text)) {
    ADD_FAILURE() << "drawn cut short: " << text.toStdString();
    return false;
  }
  return true;
}

void ScreenRenderer::allowElided(const QRegularExpression& pattern) {
  _allowedElided.append(pattern);
}

// Patterns are matched against the text given to showsText there, and against the stripped shown
// text in checkNothingElided.
bool ScreenRenderer::elisionAllowed(const QString& text) const {
  return std::any_of(
      _allowedElided.begin(), _allowedElided.end(),
      [&](const QRegularExpression& pattern) { return pattern.match(text).hasMatch(); });
}

// Every shown Text item cut short fails the test unless an allowed pattern matches its stripped
// text; saveScreenshot runs this on each capture.
void ScreenRenderer::checkNothingElided() const {
  QList<QQuickItem*> all;
  if (_view->contentItem() != nullptr) collectItems(_view->contentItem(), all);
  for (const QQuickItem* item : all) {
    if (isShown(item) && isElided(item) && !elisionAllowed(shownTextOf(item)))
      ADD_FAILURE() << "drawn cut short: " << shownTextOf(item).toStdString();
  }
}

// Returns the words of the label drawing exactly `text`, ordered by drawn position from right to
// left. Words are runs of anything but whitespace, direction marks and isolates. stable_sort keeps
// string order for equal centres. The result is empty when no such label is shown.
QStringList ScreenRenderer::wordsFromRight(const QString& text) const {
  const QQuickItem* label = itemDrawing(text);
  if (label == nullptr) return {};
  // The label's own text, marks included, laid out on one line with its font as Qt Quick lays
  // it out (the paragraph direction comes from the text).
  const QString drawn = textOf(label);
  QTextLayout layout(drawn, label->property("font").value<QFont>());
  const QTextLine line = layOutOnOneLine(layout);
  struct Word {
    QString text;
    qreal centre;
  };
  QList<Word> words;
  static const QRegularExpression wordPattern(
      QStringLiteral("[^\\s\\x{200E}\\x{200F}\\x{2066}-\\x{2069}]+"));
  for (auto match = wordPattern.globalMatch(drawn); match.hasNext();) {
    const auto word = match.next();
    // Inside the word, so the edge between two runs of different direction is not asked for.
    const int first = static_cast<int>(word.capturedStart()) + (word.capturedLength() > 1 ? 1 : 0);
    const int last = static_cast<int>(word.capturedEnd()) - (word.capturedLength() > 1 ? 1 : 0);
    // A word's centre is the mean x of two cursors; for example, "abc" at 0..3 uses cursors 1 and
    // 2, "ab" at 4..6 uses cursor 5 twice, and a one-character word uses its own start and end.
    words.append({word.captured(), (line.cursorToX(first) + line.cursorToX(last)) / 2});
  }
  std::stable_sort(words.begin(), words.end(),
                   [](const Word& a, const Word& b) { return a.centre > b.centre; });
  QStringList ordered;
  for (const Word& word : words) ordered.append(word.text);
  return ordered;
}

// True when `run`, found in the first item containing `text`, advances rightwards: the cursor
// after its first character lies left of the cursor before its last. For "VPN" that compares
// start+1 with start+2; runs shorter than three answer false because both cursors would coincide.
bool ScreenRenderer::readsLeftToRight(const QString& text, const QString& run) const {
  const auto items = itemsWithText(text);
  if (items.isEmpty() || run.size() < 3) return false;
  // The label's own text, marks included, on one line as Qt Quick lays it out.
  const QString drawn = textOf(items.first());
  // The run is searched in the text with its marks, so a run with a mark inside it is not found.
  const auto start = drawn.indexOf(run);
  if (start < 0) return false;
  QTextLayout layout(drawn, items.first()->property("font").value<QFont>());
  const QTextLine line = layOutOnOneLine(layout);
  const int second = static_cast<int>(start) + 1;
  const int last = static_cast<int>(start + run.size()) - 1;
  return line.cursorToX(second) < line.cursorToX(last);
}

// Uses the painted width rather than the item's, so a wide right-aligned label whose glyphs lie
// inside the window still fits; half a pixel is trimmed from each side to absorb rounding. Any
// clipping ancestor whose scene rectangle does not hold the glyphs also makes it fail.
bool ScreenRenderer::fitsInWindow(const QString& text) const {
  const QQuickItem* item = itemDrawing(text);
  if (item == nullptr) return false;
  const QRectF drawn = paintedSceneRect(item).adjusted(0.5, 0.5, -0.5, -0.5);
  if (!QRectF(0, 0, _view->width(), _view->height()).contains(drawn)) return false;
  for (const QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
    if (at->clip() && !at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).contains(drawn))
      return false;
  }
  return true;
}

namespace {

// The path from the scene's root down to `item`, each step the item's place in its parent's
// paint order (z first, then the order of the children).
QList<std::pair<qreal, int>> paintPath(const QQuickItem* item) {
  QList<std::pair<qreal, int>> path;
  // Stops below the root, which has no parent item, so a path begins at one of the root's
  // children.
  for (const QQuickItem* at = item; at->parentItem() != nullptr; at = at->parentItem()) {
    const auto siblings = at->parentItem()->childItems();
    // The index in the parent's child list gives child order, and prepending builds the path from
    // the root down.
    path.prepend({at->z(), static_cast<int>(siblings.indexOf(const_cast<QQuickItem*>(at)))});
  }
  return path;
}

}  // namespace

// Paths compare lexicographically: the first level where they differ decides, by higher z and then
// by later child. For example, [(0,1)] is above [(0,0),(2,3)]. When one path is a prefix of the
// other, the longer one, a descendant, counts as above.
bool ScreenRenderer::drawnAbove(const QQuickItem* above, const QQuickItem* below) {
  return paintPath(above) > paintPath(below);
}

// Returns the whole rectangle of the first item containing the text, in scene coordinates; it is
// empty when none is shown, which readsBefore treats as false.
QRectF ScreenRenderer::sceneRectOf(const QString& text) const {
  const auto items = itemsWithText(text);
  if (items.isEmpty()) return {};
  QQuickItem* item = items.first();
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// When contentWidth is positive and narrower than the item, the rectangle shrinks to it and is
// placed by the effective horizontal alignment. For example, a 300-wide right-aligned label
// painting 120 covers x 180..300. Items without contentWidth keep their full rectangle.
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

// True when the painted text lies nearer the right edge than the left: in a 400-wide window, text
// painted over 250..380 leaves a 20 right gap against a 250 left gap.
bool ScreenRenderer::startsFromRight(const QString& text) const {
  const auto items = itemsWithText(text);
  if (items.isEmpty()) return false;
  const QRectF scene = paintedSceneRect(items.first());
  return (_view->width() - scene.right()) < scene.left();
}

// Order for right-to-left reading: `first` comes before `second` when its item's centre lies
// further right.
bool ScreenRenderer::readsBefore(const QString& first, const QString& second) const {
  const QRectF a = sceneRectOf(first);
  const QRectF b = sceneRectOf(second);
  return !a.isEmpty() && !b.isEmpty() && a.center().x() > b.center().x();
}

// Returns the first item in tree order with that object name that is also shown; a hidden item of
// that name is passed over.
QQuickItem* ScreenRenderer::findItem(const QString& objectName) const {
  QList<QQuickItem*> all;
  if (_view->contentItem() != nullptr) collectItems(_view->contentItem(), all);
  for (QQuickItem* item : all) {
    if (item->objectName() == objectName && isShown(item)) return item;
  }
  return nullptr;
}

// The list is shared, so this also holds messages logged by other renderers alive at the same
// time.
QStringList ScreenRenderer::warnings() const {
  QMutexLocker lock(&messagesLock);
  return messages().mid(_firstMessage);
}

// Patterns are only checked in the destructor, so allowing a message after it was logged still
// excuses it.
void ScreenRenderer::allowWarning(const QRegularExpression& pattern) { _allowed.append(pattern); }

}  // namespace tesmir::ui::testing
