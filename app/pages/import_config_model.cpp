/*
 * Drives the import page: the link field's text, or the body fetched from a subscription address,
 * becomes either one configuration handed straight to the controller or a list of entries for the
 * user to pick from. The importing and removing flags, together with the controller's state,
 * decide busy, canGoBack and canRemove, and each change to them or to the controller is announced
 * as viewChanged so the view re-reads every derived property. Each action starts a coroutine and
 * drops its task; the coroutine refuses overlapping work through busy() or the flags, and after
 * each await it checks a QPointer to itself before touching members. Listing several entries
 * starts at most kParallelDelayTests testers that share one queue of rows and stop once a newer
 * list bumps the generation counter.
 */
#include "pages/import_config_model.h"

#include <QPointer>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "backend/app_error.h"
#include "backend/debug_log.h"
#include "corvane/corvane.h"
#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"
#include "pages/home_status.h"
#include "pages/property_setter.h"
#include "services/connection_settings.h"
#include "services/preferences_store.h"
#include "services/subscription_download.h"
#include "ui/message_bars.h"

// Every call is made before its co_await and awaited as a named task (GCC 12 mishandles
// temporaries that live across a co_await); after each wait `self` tells whether the page is
// still shown.

namespace tesmir::pages {
namespace {

using namespace std::chrono_literals;
using State = VpnConnectionState;

// A moment for the message to be read before the page closes.
constexpr auto kCloseDelay = 300ms;

// What the user reads for a failed import: the message alone for a format or state error.
QString importFailureText(const std::exception_ptr& failure) {
  // Rethrowing the stored exception is how its type is tested here; each catch picks the text to
  // show.
  try {
    std::rethrow_exception(failure);
  } catch (const FormatError& error) {
    return QString::fromStdString(error.message());
  } catch (const StateError& error) {
    return QString::fromStdString(error.message());
  } catch (...) {
  }
  // Every other exception type falls through to here and gets the generic prefix ahead of
  // errorDisplayText's rendering of it, so the user can tell a refused format from an unexpected
  // failure.
  return QStringLiteral("خطا در Import کانفیگ: ") + errorDisplayText(failure);
}

}  // namespace

// Production wiring: the current UI services, the process-wide controller and the delay-test
// address read from the saved connection settings.
ImportConfigModel::ImportConfigModel(QObject* parent)
    : ImportConfigModel(ui::UiServices::current(), &VpnService::instance(),
                        loadConnectionSettings(sharedPreferences()).delayTestUrl, parent) {}

ImportConfigModel::ImportConfigModel(ui::UiServices ui, VpnService* controller,
                                     QString delayTestUrl, QObject* parent)
    : QObject(parent),
      _ui(std::move(ui)),
      _vpn(controller),
      _delayTestUrl(std::move(delayTestUrl)) {
  // Each controller change that can alter a derived property is forwarded as viewChanged, because
  // every property after linkText, importing and removing notifies through that one signal.
  for (auto signal : {&VpnService::connectionStateChanged, &VpnService::activeRemarkChanged,
                      &VpnService::configChanged}) {
    QObject::connect(_vpn, signal, this, &ImportConfigModel::viewChanged);
  }
}

ImportConfigModel::~ImportConfigModel() = default;

// Used by the view while typing, and also by clearLink, paste and a successful removal.
void ImportConfigModel::setLinkText(const QString& text) {
  assign(this, _linkText, text, &ImportConfigModel::linkTextChanged);
}

// Also emits viewChanged because busy, canGoBack and importLabel read this flag; the early return
// keeps repeated calls silent.
void ImportConfigModel::_setImporting(bool value) {
  if (_importing == value) return;
  _importing = value;
  emit importingChanged();
  emit viewChanged();
}

void ImportConfigModel::_setRemoving(bool value) {
  if (_removing == value) return;
  _removing = value;
  emit removingChanged();
  emit viewChanged();
}

// --- What the page shows ---

bool ImportConfigModel::hasConfig() const { return _vpn->hasConfig(); }
bool ImportConfigModel::connected() const { return _vpn->isConnected(); }
bool ImportConfigModel::transitional() const { return _vpn->isBusy(); }

// An absent remark and an empty one both give the unnamed-configuration text, which serves the
// card name and the success message.
QString ImportConfigModel::_remarkOrUnnamed() const {
  const QString remark = _vpn->activeRemark().value_or(QString());
  return remark.isEmpty() ? QStringLiteral("کانفیگ بدون نام") : remark;
}

QString ImportConfigModel::configName() const { return _remarkOrUnnamed(); }

QString ImportConfigModel::configStatus() const {
  return connected() ? QStringLiteral("VPN متصل است") : QStringLiteral("آماده‌ی اتصال");
}

// Connected takes precedence over having a configuration; none is returned only when the
// controller holds no configuration at all.
ui::ViewState::Config ImportConfigModel::config() const {
  using Config = ui::ViewState::Config;
  if (connected()) return Config::connected;
  return hasConfig() ? Config::ready : Config::none;
}

QString ImportConfigModel::heroTitle() const {
  return hasConfig() ? QStringLiteral("مدیریت کانفیگ فعلی")
                     : QStringLiteral("Import دستی کانفیگ VLESS");
}

QString ImportConfigModel::heroSubtitle() const {
  return hasConfig() ? QStringLiteral("می‌توانی کانفیگ فعلی را جایگزین یا فقط از حافظه حذف کنی.")
                     : QStringLiteral("لینک VLESS را به‌صورت دستی وارد کن یا از کلیپ‌بورد Paste کن.");
}

QString ImportConfigModel::sectionTitle() const {
  return hasConfig() ? QStringLiteral("افزودن یا جایگزینی کانفیگ")
                     : QStringLiteral("اطلاعات کانفیگ جدید");
}

// While an import runs, the label shows progress whether or not a configuration already exists.
QString ImportConfigModel::importLabel() const {
  if (_importing) return QStringLiteral("در حال Import...");
  return hasConfig() ? QStringLiteral("فعال‌سازی کانفیگ جدید") : QStringLiteral("Import کانفیگ");
}

void ImportConfigModel::_showError(const QString& message) {
  _ui.snackBars->show(ui::errorBar(message));
}

void ImportConfigModel::_showSuccess(const QString& message) {
  _ui.snackBars->show(ui::successBar(message));
}

// --- Actions ---

void ImportConfigModel::goBack() {
  // Refused while importing or removing, so the page cannot close under a running action; a
  // connection in transition does not block it.
  if (!canGoBack()) return;
  _ui.navigator->pop();
}

void ImportConfigModel::paste() {
  QString text;
  // A clipboard that throws is reported through errorText and leaves the link field untouched.
  try {
    text = _ui.clipboard->text().trimmed();
  } catch (const std::exception& error) {
    _showError(QStringLiteral("خواندن کلیپ‌بورد ناموفق بود: ") +
               QString::fromStdString(errorText(error)));
    return;
  }
  // Whitespace alone counts as empty after trimming, so the field keeps whatever it held before.
  if (text.isEmpty()) {
    _showError(QStringLiteral("چیزی در کلیپ‌بورد پیدا نشد."));
    return;
  }
  // The trimmed text replaces the field first, then the view is asked to focus it with the caret
  // at the end.
  setLinkText(text);
  emit linkFieldFocusRequested();
}

// The coroutine runs on after its task is dropped here; tests call _import directly to wait for
// its end.
void ImportConfigModel::importLink() {
  QCoro::Task<> task = _import();
  Q_UNUSED(task);
}

QCoro::Task<> ImportConfigModel::_import() {
  // Returns silently while importing, while removing or while the controller is in transition.
  if (busy()) co_return;
  QString text = _linkText.trimmed();
  if (text.isEmpty()) {
    _showError(QStringLiteral("لینک کانفیگ را وارد یا Paste کن."));
    co_return;
  }
  // Focus leaves the field before the importing flag changes the page.
  emit focusReleased();
  _setImporting(true);
  // Taken before the first await; every path that resumes after one checks it before touching
  // members.
  QPointer<ImportConfigModel> self(this);

  if (isSubscriptionAddress(text)) {
    // Kept alive by this frame even if the page closes while the answer is on its way.
    if (!_network) _network = std::make_shared<QNetworkAccessManager>();
    // The download frame holds this copy rather than the member, so the manager outlives a page
    // destroyed mid-download.
    std::shared_ptr<QNetworkAccessManager> network = _network;
    std::optional<QString> fetched;
    QString failure;
    try {
      QCoro::Task<QString> download = downloadSubscription(*network, QUrl(text));
      fetched = co_await std::move(download);
    } catch (const SubscriptionDownloadError& error) {
      failure = error.message();
    }
    // A page destroyed during the download shows nothing, and its importing flag is not reset
    // because the object is gone.
    if (!self) co_return;
    // fetched stays empty only when the download threw; its message is shown as it stands, for
    // example the not-text answer in the tests.
    if (!fetched) {
      _showError(failure);
      _setImporting(false);
      co_return;
    }
    // The fetched body is trimmed and then read exactly like pasted text, so a subscription
    // holding one server is imported at once.
    text = fetched->trimmed();
  }

  // One share link goes to the controller as it stands: its refusal is the controller's.
  if (corvane::url::Corvane::isShareLink(text.toStdString())) {
    QCoro::Task<> activated = _activate(text);
    co_await std::move(activated);
    co_return;
  }
  // Text that is not one share link is read as a list of entries; the tests feed share lines,
  // base64, xray arrays, sing-box and clash through this call.
  std::vector<ImportEntry> entries;
  try {
    entries = readImportEntries(text);
  } catch (const std::exception& error) {
    _showError(QStringLiteral("لینک یا اشتراک خوانده نشد: ") +
               QString::fromStdString(error.what()));
    _setImporting(false);
    co_return;
  }
  // One entry the library parsed is activated through its url(); a single refused entry falls
  // through to the list, where it shows as refused.
  if (entries.size() == 1 && entries.front().parsed) {
    QCoro::Task<> activated = _activate(QString::fromStdString(entries.front().parsed->url()));
    co_await std::move(activated);
    co_return;
  }
  // The flag drops before listing so the user can choose; no server is chosen for them.
  _setImporting(false);
  _list(std::move(entries));
}

// Like importLink, the task is dropped and the coroutine runs on by itself.
void ImportConfigModel::chooseEntry(int row) {
  QCoro::Task<> task = _choose(row);
  Q_UNUSED(task);
}

// Refuses while busy, like _import; the row comes from the view.
QCoro::Task<> ImportConfigModel::_choose(int row) {
  if (busy()) co_return;
  // A missing entry or one the library refused leaves nothing to activate, and returns before the
  // importing flag is set.
  const ImportEntry* entry = _entries.at(row);
  if (!entry || !entry->parsed) co_return;
  _setImporting(true);
  QCoro::Task<> activated = _activate(QString::fromStdString(entry->parsed->url()));
  co_await std::move(activated);
}

// Callers set importing first; every exit resets it, except those of a page destroyed meanwhile.
QCoro::Task<> ImportConfigModel::_activate(QString configuration) {
  QPointer<ImportConfigModel> self(this);
  VpnService* vpn = _vpn;
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  std::exception_ptr failure;
  try {
    QCoro::Task<> imported = vpn->importConfig(configuration);
    co_await std::move(imported);
  } catch (...) {
    failure = std::current_exception();
  }
  // Once the page is destroyed, both the controller's failure and its success go unreported.
  if (!self) co_return;
  if (failure) {
    _showError(importFailureText(failure));
    _setImporting(false);
    co_return;
  }
  // The remark is read after the import, so the message names the configuration the controller now
  // holds.
  _showSuccess(QStringLiteral("کانفیگ «") + _remarkOrUnnamed() +
               QStringLiteral("» با موفقیت فعال شد."));
  // importing stays true through this pause, which keeps busy set and goBack refused until the
  // page closes.
  QCoro::Task<> pause = QCoro::sleepFor(kCloseDelay);
  co_await std::move(pause);
  if (!self) co_return;
  _setImporting(false);
  // true tells the home page that a configuration was imported.
  navigator->pop(true);
}

// Example: five rows with one lacking a parsed result give servers = 4 and refused = 1, so the
// second sentence is appended; with none refused only the first sentence remains.
QString ImportConfigModel::entriesTitle() const {
  int refused = 0;
  for (int row = 0; row < _entries.rowCount(); ++row) refused += _entries.at(row)->parsed ? 0 : 1;
  const int servers = _entries.rowCount() - refused;
  QString title = QStringLiteral("%1 سرور پیدا شد؛ یکی را برای اتصال انتخاب کن.").arg(servers);
  if (refused > 0) title += QStringLiteral(" %1 مورد خوانده نشد.").arg(refused);
  return title;
}

// The generation bump and the queue clear come before the rows change, so testers of the previous
// list stop at their next check and cannot take rows of the old list.
void ImportConfigModel::_list(std::vector<ImportEntry> entries) {
  ++_listGeneration;
  _delayQueue.clear();
  _entries.replace(std::move(entries));
  for (int row = 0; row < _entries.rowCount(); ++row) {
    const ImportEntry* entry = _entries.at(row);
    if (entry->parsed) {
      _delayQueue.push_back(row);
    } else {
      // Refused rows are never queued for a test; their protocol and the library's reason go to
      // the log, numbered from one.
      logEvent("ImportPage", QStringLiteral("Entry %1 (%2) refused: %3")
                                 .arg(row + 1)
                                 .arg(entry->protocol, entry->refusal));
    }
  }
  emit viewChanged();
  // Example: four parsed rows give min(3, 4) = 3 testers, and the first one to finish takes the
  // fourth row; a list without a parsed row starts none.
  const int testers = std::min<int>(kParallelDelayTests, static_cast<int>(_delayQueue.size()));
  for (int i = 0; i < testers; ++i) {
    QCoro::Task<> tester = _testDelays(_listGeneration);  // runs on by itself
  }
}

// The testers share _delayQueue, so each row is tested once, in queue order, by whichever tester
// is free.
QCoro::Task<> ImportConfigModel::_testDelays(int generation) {
  QPointer<ImportConfigModel> self(this);
  // Copied at the start; the tester keeps this address for every row it takes.
  const std::string url = _delayTestUrl.toStdString();
  while (!_delayQueue.empty()) {
    const int row = _delayQueue.front();
    _delayQueue.pop_front();
    std::shared_ptr<const corvane::url::CorvaneURL> parsed = _entries.at(row)->parsed;
    // The row shows as measuring from here until its answer arrives.
    _entries.setDelay(row, ImportEntry::Delay::measuring);
    int delay = -1;
    try {
      // A facade of its own: a delay test needs no status events and no connection.
      auto core = std::make_shared<corvane::Corvane>(nullptr);
      QCoro::Task<int> measured = core->getServerDelay(parsed->getFullConfiguration(), url);
      delay = co_await std::move(measured);
    } catch (...) {
      delay = -1;  // a configuration the core refuses answers nothing either
    }
    // The page closed or listed another text meanwhile: this tester's work is over.
    if (!self || generation != _listGeneration) co_return;
    // A negative delay, including the -1 set for a thrown exception, shows as no answer; a
    // measured value is stored with its state.
    _entries.setDelay(row, delay >= 0 ? ImportEntry::Delay::measured : ImportEntry::Delay::noAnswer,
                      delay);
  }
}

// Started and dropped like the other actions; tests wait on _remove itself.
void ImportConfigModel::removeConfig() {
  QCoro::Task<> task = _remove();
  Q_UNUSED(task);
}

// Only the two flags block this coroutine; a connection in transition is reflected by canRemove
// instead.
QCoro::Task<> ImportConfigModel::_remove() {
  if (_importing || _removing) co_return;
  QPointer<ImportConfigModel> self(this);
  VpnService* vpn = _vpn;
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  std::shared_ptr<ui::Dialogs> dialogs = _ui.dialogs;

  // The warning depends on whether the tunnel is connected at the moment the dialog is built.
  ui::ConfirmDialog dialog;
  dialog.title = QStringLiteral("حذف کانفیگ فعال");
  dialog.message =
      connected()
          ? QStringLiteral(
                "VPN در حال حاضر متصل است. با حذف کانفیگ، اتصال نیز قطع می‌شود. ادامه می‌دهی؟")
          : QStringLiteral(
                "کانفیگ فعلی فقط از حافظه‌ی موقت برنامه حذف می‌شود. اشتراک، دستگاه ثبت‌شده در سرور و "
                "اطلاعات vpn_devices حذف یا revoke نخواهند شد.");
  dialog.cancelText = QStringLiteral("انصراف");
  dialog.confirmText = QStringLiteral("حذف کانفیگ");
  dialog.icon = QStringLiteral("delete_outline");
  dialog.destructive = true;
  QCoro::Task<bool> asked = dialogs->confirm(dialog);
  const bool confirmed = co_await std::move(asked);
  // Declining changes nothing, and neither does a page destroyed while the dialog was open.
  if (!confirmed || !self) co_return;
  _setRemoving(true);

  std::exception_ptr failure;
  try {
    QCoro::Task<> removed = vpn->removeConfig();
    co_await std::move(removed);
  } catch (...) {
    failure = std::current_exception();
  }
  // A page destroyed during the removal shows no result and leaves its flag as it was.
  if (!self) co_return;
  if (failure) {
    _showError(QStringLiteral("خطا در حذف کانفیگ: ") + errorDisplayText(failure));
    _setRemoving(false);
    co_return;
  }
  // The field is emptied only on success; after a failure the typed text stays.
  setLinkText(QString());
  _showSuccess(QStringLiteral("کانفیگ فعال با موفقیت از حافظه‌ی برنامه حذف شد."));
  QCoro::Task<> pause = QCoro::sleepFor(kCloseDelay);
  co_await std::move(pause);
  if (!self) co_return;
  _setRemoving(false);
  // Without a result: home takes true for "imported" and would announce the configuration that
  // was just removed as ready to connect.
  navigator->pop();
}

}  // namespace tesmir::pages
