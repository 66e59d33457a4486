// Renders one view of the Tesmir.App module off screen, as a screen test needs it:
//
//   UiDoubles ui;  CurrentUiServicesScope scope(ui.services());   // doubles first
//   ScreenRenderer screen;                                         // 1280 x 720, RTL, app fonts
//   ASSERT_TRUE(screen.load("pages/AboutPage.qml"));
//   screen.settle();                                               // let animations end
//   screen.saveScreenshot("about_page");   // ${build}/screenshots/about_page.png
//   EXPECT_TRUE(screen.showsText("درباره ما"));
//   EXPECT_TRUE(screen.startsFromRight("درباره ما"));
//
// Every Qt warning or error logged while the renderer lives fails the test (unless the test
// expects it with allowWarning), so a broken binding cannot slip through; every text cut short
// by its elide in a saved screenshot fails it too (unless the test allows it with allowElided).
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
  // Puts one of the root view's hosts ("SheetHost", "DialogHost", "SnackBarHost") over the
  // loaded screen as the root view has it, so that what the shell's presenters show is drawn in
  // its real host, at the window's size.
  bool addHost(const QString& name);
  QQuickView& view() { return *_view; }

  // Runs the event loop for `ms` milliseconds so timers, bindings and animations move on.
  void settle(int ms = 700);
  // Runs the event loop until `condition` holds or `timeoutMs` passes; true when it held.
  bool settleUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

  QImage grab();
  // Saves the window as `name`.png under the build tree's screenshots/ and returns the path.
  QString saveScreenshot(const QString& name);

  // Visible items that draw text (Text, Label, text fields, and so the text inside buttons and
  // the glyph inside an Icon, found by its ligature name) whose text contains `text`. Direction
  // marks and isolates are left out of the comparison: a reader does not see them.
  QList<QQuickItem*> itemsWithText(const QString& text) const;
  // What a text item shows, without its direction marks.
  static QString drawnText(const QQuickItem* item);
  // A visible item draws exactly `text`, whole: an elided text fails the test unless
  // allowElided matches it.
  bool showsText(const QString& text) const;
  // A visible item draws a text that contains `text` (a part of a longer sentence).
  bool showsTextContaining(const QString& text) const { return !itemsWithText(text).isEmpty(); }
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
  // The words of the label that draws exactly `text`, in the order they are drawn from the right
  // edge to the left one: a Persian label that begins with a Latin word ("Import کانفیگ") must
  // give {"Import", "کانفیگ"}; laid out left to right it gives them reversed.
  QStringList wordsFromRight(const QString& text) const;
  // Inside the first label whose drawn text contains `text`, `run` (a number with its unit, an
  // address, a link) reads left to right as drawn: its second character left of its last one.
  // A Latin run beside Persian words can come apart ("https://" drawn as "//:https").
  bool readsLeftToRight(const QString& text, const QString& run) const;
  // The item drawing `text` is whole inside the window and inside every clipping item around it
  // (a list or page that would have to scroll first to show it).
  bool fitsInWindow(const QString& text) const;
  // `above` is painted over `below` (their paint order, popups and overlays included).
  static bool drawnAbove(const QQuickItem* above, const QQuickItem* below);
  // An elided text matching `pattern` does not fail the test.
  void allowElided(const QRegularExpression& pattern);
  // The first visible item with this objectName.
  QQuickItem* findItem(const QString& objectName) const;

  // The Qt warnings and errors logged so far.
  QStringList warnings() const;
  // A warning matching `pattern` does not fail the test.
  void allowWarning(const QRegularExpression& pattern);

 private:
  // The first visible item whose whole text is `text` (direction marks left out).
  QQuickItem* itemDrawing(const QString& text) const;
  // Fails the test for each shown text that is elided (and not allowed to be).
  void checkNothingElided() const;
  bool elisionAllowed(const QString& text) const;

  std::unique_ptr<QQuickView> _view;
  int _firstMessage = 0;
  QList<QRegularExpression> _allowed;
  QList<QRegularExpression> _allowedElided;
};

}  // namespace tesmir::ui::testing
