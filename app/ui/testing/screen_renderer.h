// Renders one view of the Tesmir.App module off screen, as a screen test needs it:
//
//   UiDoubles ui;  CurrentUiServicesScope scope(ui.services());   // doubles first
//   ScreenRenderer screen;                                         // 1280 x 720, RTL, app fonts
//   ASSERT_TRUE(screen.load("pages/AboutPage.qml"));
//   screen.settle();                                               // let animations end
//   screen.saveScreenshot("about_page");                           //
//   ${build}/screenshots/about_page.png EXPECT_TRUE(screen.showsText("درباره ما"));
//   EXPECT_TRUE(screen.startsFromRight("درباره ما"));
//
// Every Qt warning or error logged while the renderer lives fails the test (unless the test
// expects it with allowWarning), so a broken binding cannot slip through.
// Needs QT_QPA_PLATFORM=offscreen, which tesmir_add_screen_test sets.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace tesmir::ui::testing {

class ScreenRenderer {
 public:
  explicit ScreenRenderer(QSize size = QSize(1280, 720));
  ~ScreenRenderer();
  ScreenRenderer(const ScreenRenderer&) = delete;
  ScreenRenderer& operator=(const ScreenRenderer&) = delete;

  // Loads `file` (its path inside the module, e.g. "pages/AboutPage.qml") with `properties` set
  // on its root, and shows it. False (with the errors in warnings()) when it does not load.
  bool load(const QString& file, const QVariantMap& properties = {});
  QQuickItem* root() const;
  QQuickView& view() { return *_view; }

  // Runs the event loop for `ms` milliseconds so timers, bindings and animations move on.
  void settle(int ms = 700);
  // Runs the event loop until `condition` holds or `timeoutMs` passes; true when it held.
  bool settleUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

  QImage grab();
  // Saves the window as `name`.png under the build tree's screenshots/ and returns the path.
  QString saveScreenshot(const QString& name);

  // Visible items that draw text (Text, Label, text fields, and so the text inside buttons and
  // the glyph inside an Icon, found by its ligature name) whose text contains `text`.
  QList<QQuickItem*> itemsWithText(const QString& text) const;
  bool showsText(const QString& text) const { return !itemsWithText(text).isEmpty(); }
  // The scene rectangle of the first visible item with that text (empty when none).
  QRectF sceneRectOf(const QString& text) const;
  // The scene rectangle where a text item's glyphs are drawn (a Text may be wider than what it
  // shows).
  static QRectF paintedSceneRect(const QQuickItem* item);
  // Right to left: the item with `text` sits against the right side of its screen (its right
  // margin is smaller than its left one).
  bool startsFromRight(const QString& text) const;
  // In reading order of a right-to-left row: `first` is to the right of `second`.
  bool readsBefore(const QString& first, const QString& second) const;
  // The first visible item with this objectName.
  QQuickItem* findItem(const QString& objectName) const;

  // The Qt warnings and errors logged so far.
  QStringList warnings() const;
  // A warning matching `pattern` does not fail the test.
  void allowWarning(const QRegularExpression& pattern);

 private:
  std::unique_ptr<QQuickView> _view;
  int _firstMessage = 0;
  QList<QRegularExpression> _allowed;
};

}  // namespace tesmir::ui::testing
