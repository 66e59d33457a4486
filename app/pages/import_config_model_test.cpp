// The import page's model against a controller over the scripted core platform and the UI
// doubles.
#include "pages/import_config_model.h"

#include <gtest/gtest.h>

#include "backend/testing/scripted_http_server.h"
#include "pages/home_status.h"
#include "pages/testing/connection_doubles.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::finish;
using corvane::testing::runUntil;
using State = VpnConnectionState;

// The address every delay test must ask for; each recorded delay request is compared with it.
const QString kDelayUrl = QStringLiteral("http://10.99.0.2/generate_204");

// What the module wrote to Qt's log while a capture was installed.
QString gLog;
// Appends each message with a newline, so the tests can search the whole log for a line.
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
  gLog += message + QLatin1Char('\n');
}

// One VLESS share link whose fragment gives the remark Frankfurt, used wherever a valid single
// server is needed.
const QString kLink = QStringLiteral(
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@198.51.100.4:8443?encryption=none&type=tcp"
    "#Frankfurt");

// Each test gets fresh connection doubles, UI doubles and a page wired to both, so no state
// carries over between tests.
class ImportConfigModelTest : public ::testing::Test {
 protected:
  QString lastMessage() const {
    // The placeholder keeps a comparison readable when no message has been shown yet.
    return ui.snackBars->shown.empty() ? QStringLiteral("<none>") : ui.snackBars->last().text;
  }
  // Waits until the page has closed itself.
  bool closed() {
    // A page closes itself by popping the navigator, so the first recorded pop means closed; three
    // seconds leaves room for the close delay.
    return runUntil([&] { return !ui.navigator->pops.empty(); }, std::chrono::seconds(3));
  }

  testing::ConnectionDoubles d;
  ui::testing::UiDoubles ui;
  ImportConfigModel page{ui.services(), &d.controller, kDelayUrl};
};

// Neither text holds a server: blanks are refused by the page's empty check, and two plain words
// by the entry reader, whose message is appended to the page's prefix.
TEST_F(ImportConfigModelTest, TextThatHoldsNoServerIsRefusedBeforeTheControllerSeesIt) {
  struct Case {
    QString text;
    QString message;
  };
  const Case cases[] = {
      {QStringLiteral("  \n "), QStringLiteral("لینک کانفیگ را وارد یا Paste کن.")},
      {QStringLiteral("hello\nworld"),
       QStringLiteral("لینک یا اشتراک خوانده نشد: Invalid argument(s): subscription is invalid or "
                      "unsupported")},
  };
  for (const Case& c : cases) {
    page.setLinkText(c.text);
    // The task itself reports no error: failures become messages, not exceptions that escape
    // _import.
    ASSERT_EQ(finish(page._import()).errorText(), "");
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
  }
  // The controller was never reached, the flag was reset and no list was made.
  EXPECT_FALSE(d.controller.hasConfig());
  EXPECT_FALSE(page.importing());
  EXPECT_FALSE(page.choosing());
  EXPECT_TRUE(ui.navigator->pops.empty());
}

// One server, whatever its kind or the subscription format it comes in, is imported at once.
TEST_F(ImportConfigModelTest, OneServerOfAnyKindOrFormatIsImportedAtOnce) {
  struct Case {
    QString text;
    QString remark;
  };
  const Case cases[] = {
      {QStringLiteral("trojan://pw@t.example:443?security=tls#Trojan"), QStringLiteral("Trojan")},
      {QStringLiteral("ss://YWVzLTI1Ni1nY206cHc=@s.example:8388#SS"), QStringLiteral("SS")},
      {QStringLiteral("socks://dTpw@k.example:1080#Socks"), QStringLiteral("Socks")},
      {QStringLiteral("hy2://auth@y.example:443?sni=y.example#Hy"), QStringLiteral("Hy")},
      {QStringLiteral("vmess://eyJwcyI6InYiLCJhZGQiOiJtLmV4YW1wbGUiLCJwb3J0Ijo0NDMsImlkIjoiYjgzMT"
                      "M4MWQtNjMyNC00ZDUzLWFkNGYtOGNkYTQ4YjMwODExIiwibmV0IjoidGNwIn0="),
       QStringLiteral("v")},
      // Base64 of one share line.
      {QString::fromLatin1(QByteArray("trojan://pw@b.example:443#FromBase64\n").toBase64()),
       QStringLiteral("FromBase64")},
      {QStringLiteral("proxies:\n  - {name: FromClash, type: ss, server: c.example, port: 1, "
                      "cipher: aes-128-gcm, password: p}\n"),
       QStringLiteral("FromClash")},
      {QStringLiteral(R"({"outbounds":[{"type":"trojan","tag":"FromSingBox","server":"s.example",)"
                      R"("server_port":443,"password":"p"}]})"),
       QStringLiteral("FromSingBox")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Pops are cleared per case so each import's single pop with true is checked on its own.
    ui.navigator->pops.clear();
    page.setLinkText(c.text);
    ASSERT_EQ(finish(page._import()).errorText(), "");
    EXPECT_EQ(lastMessage(),
              QStringLiteral("کانفیگ «") + c.remark + QStringLiteral("» با موفقیت فعال شد."));
    // The controller's remark matches the one in the message, so the success text names what was
    // really activated.
    EXPECT_EQ(d.controller.activeRemark().value_or(QString()), c.remark);
    EXPECT_FALSE(page.choosing());
    EXPECT_EQ(ui.navigator->pops, std::vector<QVariant>{QVariant(true)});
  }
}

// Surrounding blanks and newlines are trimmed before the link reaches the controller.
TEST_F(ImportConfigModelTest, ALinkWithBlanksIsTrimmedImportedAndThePageCloses) {
  EXPECT_EQ(page.config(), ui::ViewState::Config::none);
  page.setLinkText(QStringLiteral("\n  ") + kLink + QStringLiteral("  \n"));
  auto importing = corvane::testing::start(page._import());
  ASSERT_TRUE(runUntil([&] { return !ui.snackBars->shown.empty(); }));
  // The success message is already shown while importing is still true, because the flag drops
  // only after the close delay.
  EXPECT_TRUE(page.importing());
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(page.canGoBack());
  EXPECT_EQ(page.importLabel(), QStringLiteral("در حال Import..."));
  EXPECT_EQ(lastMessage(), QStringLiteral("کانفیگ «Frankfurt» با موفقیت فعال شد."));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::success);
  EXPECT_EQ(d.controller.currentLink(), kLink);
  // Importing stores the configuration but never starts the tunnel.
  EXPECT_EQ(d.controller.connectionState(), State::disconnected);  // never connects by itself
  // goBack is refused here because canGoBack is false while importing.
  page.goBack();                                                   // refused while importing
  EXPECT_TRUE(ui.navigator->pops.empty());

  ASSERT_TRUE(closed());
  EXPECT_EQ(ui.navigator->pops, std::vector<QVariant>{QVariant(true)});
  EXPECT_TRUE(importing->finished);
  EXPECT_FALSE(page.importing());
  // After closing, the page reflects the controller's new configuration: ready, with the texts for
  // an existing configuration.
  EXPECT_EQ(page.config(), ui::ViewState::Config::ready);
  EXPECT_EQ(page.heroTitle(), QStringLiteral("مدیریت کانفیگ فعلی"));
  EXPECT_EQ(page.importLabel(), QStringLiteral("فعال‌سازی کانفیگ جدید"));
}

// Several servers: a list with each one's name, protocol and server; a refused entry says so in
// Persian and the library's reason goes to the log; every server gets a delay test, never more
// than three at once.
TEST_F(ImportConfigModelTest, SeveralServersAreListedAndEachIsDelayTested) {
  gLog.clear();
  const QtMessageHandler previous = qInstallMessageHandler(capture);
  page.setLinkText(
      QStringLiteral("# my servers\n"
                     "trojan://pw@t.example:443?security=tls#Trojan%20DE\n"
                     "vless://id@k.example:1?type=kcp&seed=s#Old%20KCP\n"
                     "ss://YWVzLTI1Ni1nY206cHc=@s.example:8388#SS\n"
                     "socks://dTpw@k.example:1080#Socks\n"
                     "hy2://auth@y.example:443?sni=y.example#Hy\n"));
  // The previous handler is restored before any assertion can stop the test, so the capture never
  // outlives it.
  const std::string imported = finish(page._import()).errorText();
  qInstallMessageHandler(previous);
  ASSERT_EQ(imported, "");
  ASSERT_TRUE(page.choosing());
  EXPECT_FALSE(page.importing());
  EXPECT_TRUE(ui.navigator->pops.empty());
  // Several servers only list; the controller receives nothing until the user chooses.
  EXPECT_FALSE(d.controller.hasConfig());  // nothing is chosen for the user
  // Five rows, one refused: four servers found, and the refused count is appended.
  EXPECT_EQ(page.entriesTitle(),
            QStringLiteral("4 سرور پیدا شد؛ یکی را برای اتصال انتخاب کن. 1 مورد خوانده نشد."));

  const ImportEntryList& list = page.entryList();
  auto cell = [&](int row, ImportEntryList::Role role) {
    return list.data(list.index(row), role).toString();
  };
  struct Row {
    QString remark, protocol, server;
  };
  const Row rows[] = {
      {QStringLiteral("Trojan DE"), QStringLiteral("Trojan"), QStringLiteral("t.example:443")},
      {QStringLiteral("Old KCP"), QStringLiteral("VLESS"), QString()},
      {QStringLiteral("SS"), QStringLiteral("Shadowsocks"), QStringLiteral("s.example:8388")},
      {QStringLiteral("Socks"), QStringLiteral("SOCKS"), QStringLiteral("k.example:1080")},
      {QStringLiteral("Hy"), QStringLiteral("Hysteria2"), QStringLiteral("y.example:443")},
  };
  ASSERT_EQ(list.rowCount(), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(cell(row, ImportEntryList::RemarkRole), rows[row].remark);
    EXPECT_EQ(cell(row, ImportEntryList::ProtocolRole), rows[row].protocol);
    EXPECT_EQ(cell(row, ImportEntryList::ServerRole), rows[row].server);
  }
  // The refused line says so in Persian and cannot be chosen; the log has the library's reason.
  EXPECT_EQ(cell(1, ImportEntryList::DelayStateRole), QStringLiteral("refused"));
  EXPECT_EQ(cell(1, ImportEntryList::DelayTextRole),
            QStringLiteral("خوانده نشد یا هستهٔ برنامه آن را اجرا نمی‌کند"));
  EXPECT_FALSE(list.data(list.index(1), ImportEntryList::ChoosableRole).toBool());
  // The log numbers entries from one, so row 1 appears as entry 2 with its protocol.
  EXPECT_TRUE(gLog.contains(QStringLiteral("[ImportPage] Entry 2 (VLESS) refused: ")))
      << gLog.toStdString();
  EXPECT_TRUE(gLog.contains(QStringLiteral("mKCP transport with a seed is not supported")))
      << gLog.toStdString();

  // Three tests run, the fourth waits its turn.
  ASSERT_EQ(d.platform->delays.size(), 3u);
  // Row 4 still waits in the queue while rows 0, 2 and 3 are being measured.
  EXPECT_EQ(cell(4, ImportEntryList::DelayTextRole), QStringLiteral("در صف آزمون"));
  EXPECT_EQ(cell(0, ImportEntryList::DelayTextRole), QStringLiteral("در حال آزمون…"));
  EXPECT_EQ(d.platform->delays[0].url, kDelayUrl.toStdString());
  // The request carries the server's full configuration, here recognisable by its trojan protocol.
  EXPECT_NE(d.platform->delays[0].config.find("\"protocol\":\"trojan\""), std::string::npos);
  // Answering the first request frees its tester, which takes row 4 from the queue, so three
  // requests are pending again.
  d.platform->answerDelay(87);
  ASSERT_TRUE(runUntil([&] { return d.platform->delays.size() == 3u; }));  // the fourth starts
  EXPECT_EQ(cell(0, ImportEntryList::DelayTextRole), QStringLiteral("87 ms"));
  EXPECT_EQ(cell(0, ImportEntryList::DelayStateRole), QStringLiteral("measured"));
  // The remaining answers reach rows 2, 3 and 4 in order; -1 for row 2 means no answer.
  d.platform->answerDelay(-1);
  d.platform->answerDelay(140);
  d.platform->answerDelay(12);
  ASSERT_TRUE(runUntil([&] { return cell(4, ImportEntryList::DelayStateRole) == "measured"; }));
  EXPECT_EQ(cell(2, ImportEntryList::DelayTextRole), QStringLiteral("پاسخ نداد"));
  // Four requests in all, one per parsed row, and none left pending.
  EXPECT_EQ(d.platform->count("getServerDelay"), 4u);
  EXPECT_TRUE(d.platform->delays.empty());

  // Choosing a server makes it the active configuration and closes the page.
  page.chooseEntry(1);  // refused: nothing happens
  EXPECT_FALSE(page.importing());
  page.chooseEntry(3);
  ASSERT_TRUE(closed());
  EXPECT_EQ(d.controller.activeRemark().value_or(QString()), QStringLiteral("Socks"));
  // The chosen row's normalized link is what the controller stores.
  EXPECT_EQ(d.controller.currentLink(), QStringLiteral("socks://dTpw@k.example:1080#Socks"));
}

// The same two servers, in each supported subscription format, are listed in their original order.
TEST_F(ImportConfigModelTest, EverySubscriptionFormatListsItsServers) {
  const QByteArray lines = "trojan://pw@a.example:443#A\nss://YWVzLTI1Ni1nY206cHc=@b.example:1#B\n";
  struct Case {
    const char* format;
    QString text;
    QStringList remarks;
  };
  const Case cases[] = {
      {"share lines", QString::fromLatin1(lines), {"A", "B"}},
      {"base64", QString::fromLatin1(lines.toBase64()), {"A", "B"}},
      {"xray json array",
       QStringLiteral(R"([{"remarks":"X1","outbounds":[{"protocol":"trojan","settings":{"servers":)"
                      R"([{"address":"x.example","port":443,"password":"p"}]}}]},)"
                      R"({"remarks":"X2","outbounds":[{"protocol":"socks","settings":{"servers":)"
                      R"([{"address":"y.example","port":1080}]}}]}])"),
       {"X1", "X2"}},
      {"sing-box",
       QStringLiteral(R"({"outbounds":[{"type":"trojan","tag":"S1","server":"s.example",)"
                      R"("server_port":443,"password":"p"},{"type":"direct"},)"
                      R"({"type":"shadowsocks","tag":"S2","server":"t.example","server_port":1,)"
                      R"("method":"aes-128-gcm","password":"p"}]})"),
       {"S1", "S2"}},
      {"clash",
       QStringLiteral("proxies:\n"
                      "  - {name: C1, type: ss, server: c.example, port: 1, cipher: aes-128-gcm, "
                      "password: p}\n"
                      "  - {name: C2, type: trojan, server: d.example, port: 443, password: p}\n"),
       {"C1", "C2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    page.setLinkText(c.text);
    ASSERT_EQ(finish(page._import()).errorText(), "");
    // If a format failed to list, the last message explains why.
    ASSERT_TRUE(page.choosing()) << lastMessage().toStdString();
    QStringList remarks;
    for (int row = 0; row < page.entryList().rowCount(); ++row) {
      remarks << page.entryList()
                     .data(page.entryList().index(row), ImportEntryList::RemarkRole)
                     .toString();
    }
    EXPECT_EQ(remarks, c.remarks);
    while (!d.platform->delays.empty()) d.platform->answerDelay(-1);
  }
}

// Six servers, three testers; destroying the page must stop them without starting the three queued
// rows.
TEST_F(ImportConfigModelTest, DelayTestsStopWhenThePageCloses) {
  auto closing = std::make_unique<ImportConfigModel>(ui.services(), &d.controller, kDelayUrl);
  QString text;
  for (int i = 1; i <= 6; ++i) text += QStringLiteral("trojan://pw@h%1.example:443#T%1\n").arg(i);
  closing->setLinkText(text);
  ASSERT_EQ(finish(closing->_import()).errorText(), "");
  ASSERT_EQ(d.platform->delays.size(), 3u);
  // Destroying the page while three requests are pending leaves the testers suspended inside their
  // awaits.
  closing.reset();
  // The tests under way end; none of the three waiting ones starts.
  for (int i = 0; i < 3; ++i) d.platform->answerDelay(50);
  QCoreApplication::processEvents();
  // Each resumed tester sees its page gone and returns, so the count stays at the first three.
  EXPECT_EQ(d.platform->count("getServerDelay"), 3u);
}

// A subscription's address is fetched; what comes back is read like pasted text.
TEST_F(ImportConfigModelTest, ASubscriptionAddressIsFetchedAndARefusedAnswerIsSaidClearly) {
  tesmir::testing::ScriptedHttpServer server([](const auto& request) {
    if (request.target == "/sub") {
      return tesmir::testing::ScriptedHttpServer::Answer{
          200,
          QByteArray("trojan://pw@a.example:443#A\ntrojan://pw@b.example:443#B\n").toBase64(),
          {}};
    }
    return tesmir::testing::ScriptedHttpServer::Answer{
        200, QByteArray("\x89PNG\0\0", 6), {{"Content-Type", "image/png"}}};
  });
  ASSERT_TRUE(server.listen());
  page.setLinkText(server.url() + QStringLiteral("/sub"));
  auto fetching = corvane::testing::start(page._import());
  // The flag is already set while the download is still on its way.
  EXPECT_TRUE(page.importing());
  ASSERT_TRUE(runUntil([&] { return fetching->finished; }, std::chrono::seconds(5)));
  ASSERT_TRUE(page.choosing());
  EXPECT_EQ(page.entryList().rowCount(), 2);
  while (!d.platform->delays.empty()) d.platform->answerDelay(-1);

  page.setLinkText(server.url() + QStringLiteral("/image"));
  auto refused = corvane::testing::start(page._import());
  ASSERT_TRUE(runUntil([&] { return refused->finished; }, std::chrono::seconds(5)));
  // The download's own message is shown unchanged, and the flag is reset.
  EXPECT_EQ(lastMessage(), QStringLiteral("پاسخ نشانی اشتراک متن نیست."));
  EXPECT_FALSE(page.importing());
}

// Replacing the first eight characters gives a capitalised scheme, which the page forwards to the
// controller.
TEST_F(ImportConfigModelTest, ASchemeInCapitalsPassesThePagesTestAndReachesTheController) {
  page.setLinkText(QString(kLink).replace(0, 8, QStringLiteral("VLESS://")));
  ASSERT_EQ(finish(page._import()).errorText(), "");
  // The controller's parser decides; its refusal is not one of the page's own messages.
  EXPECT_TRUE(d.controller.errorMessage().value_or("").startsWith(
      QStringLiteral("کانفیگ VLESS نامعتبر است: ")));
  // This failure is not a format or state error, so the page adds its generic prefix.
  EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("خطا در Import کانفیگ: ")));
  EXPECT_FALSE(page.importing());
}

// A link with an empty host and port zero is refused by the controller with an error shown alone.
TEST_F(ImportConfigModelTest, ARefusedLinkShowsTheControllersMessageAlone) {
  page.setLinkText(QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@:0#x"));
  ASSERT_EQ(finish(page._import()).errorText(), "");
  // Neither an exception type name nor the generic prefix leaks into the message.
  EXPECT_FALSE(lastMessage().startsWith(QStringLiteral("FormatException")));
  EXPECT_FALSE(lastMessage().startsWith(QStringLiteral("خطا در Import کانفیگ: ")));
  EXPECT_FALSE(lastMessage().isEmpty());
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
  EXPECT_FALSE(page.importing());
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_FALSE(d.controller.hasConfig());
}

// Blanks alone are reported and focus nothing; a link with blanks is trimmed and then focused.
TEST_F(ImportConfigModelTest, PasteTakesTheTrimmedClipboardOrSaysItIsEmpty) {
  int focusRequests = 0;
  QObject::connect(&page, &ImportConfigModel::linkFieldFocusRequested, [&] { ++focusRequests; });
  ui.clipboard->content = QStringLiteral("   ");
  page.paste();
  EXPECT_EQ(lastMessage(), QStringLiteral("چیزی در کلیپ‌بورد پیدا نشد."));
  EXPECT_EQ(focusRequests, 0);

  ui.clipboard->content = QStringLiteral("  ") + kLink + QStringLiteral("\n");
  page.paste();
  EXPECT_EQ(page.linkText(), kLink);
  EXPECT_EQ(focusRequests, 1);
}

// The tunnel is connected first, so the dialog must warn that removing disconnects.
TEST_F(ImportConfigModelTest, RemovingAsksWithTheRightWarningAndClosesThePage) {
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  EXPECT_EQ(page.configStatus(), QStringLiteral("VPN متصل است"));
  EXPECT_EQ(page.config(), ui::ViewState::Config::connected);

  // Declined: nothing happens.
  ui.dialogs->queueAnswer(false);
  ASSERT_EQ(finish(page._remove()).errorText(), "");
  ASSERT_EQ(ui.dialogs->asked.size(), 1u);
  EXPECT_EQ(ui.dialogs->asked[0].title, QStringLiteral("حذف کانفیگ فعال"));
  // The confirmation is marked destructive.
  EXPECT_TRUE(ui.dialogs->asked[0].destructive);  // its confirm button is drawn as such
  EXPECT_EQ(
      ui.dialogs->asked[0].message,
      QStringLiteral("VPN در حال حاضر متصل است. با حذف کانفیگ، اتصال نیز قطع می‌شود. ادامه می‌دهی؟"));
  EXPECT_EQ(ui.dialogs->asked[0].confirmText, QStringLiteral("حذف کانفیگ"));
  EXPECT_TRUE(d.controller.isConnected());

  // Confirmed while connected: the tunnel stops and the configuration goes.
  page.setLinkText(QStringLiteral("vless://half-typed"));
  ui.dialogs->queueAnswer(true);
  auto removing = corvane::testing::start(page._remove());
  ASSERT_TRUE(closed());
  EXPECT_TRUE(removing->finished);
  // Removing while connected stops the tunnel exactly once.
  EXPECT_EQ(d.platform->count("stopVless"), 1u);
  EXPECT_FALSE(d.controller.hasConfig());
  EXPECT_EQ(page.linkText(), QString());
  EXPECT_EQ(lastMessage(), QStringLiteral("کانفیگ فعال با موفقیت از حافظه‌ی برنامه حذف شد."));
  // Closed without the result that means "imported".
  EXPECT_EQ(ui.navigator->pops, std::vector<QVariant>{QVariant()});

  // While disconnected the question says the server is not touched.
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ui.dialogs->queueAnswer(false);
  ASSERT_EQ(finish(page._remove()).errorText(), "");
  EXPECT_TRUE(ui.dialogs->asked.back().message.startsWith(
      QStringLiteral("کانفیگ فعلی فقط از حافظه‌ی موقت برنامه حذف می‌شود.")));
}

// stopVless is scripted to fail, so the removal fails after confirmation.
TEST_F(ImportConfigModelTest, AFailedRemovalIsReportedAndThePageStays) {
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  d.platform->script["stopVless"].push_back(
      {.hold = false, .error = std::make_exception_ptr(std::runtime_error("route busy"))});
  ui.dialogs->queueAnswer(true);
  ASSERT_EQ(finish(page._remove()).errorText(), "");
  // The failure's own text follows the removal prefix.
  EXPECT_EQ(lastMessage(), QStringLiteral("خطا در حذف کانفیگ: route busy"));
  EXPECT_FALSE(page.removing());
  EXPECT_TRUE(ui.navigator->pops.empty());
}

// startVless is held, so the controller stays connecting until the held call is answered.
TEST_F(ImportConfigModelTest, WhileTheControllerConnectsNothingCanChange) {
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  d.platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  auto connecting = corvane::testing::start(d.controller.connect());
  EXPECT_TRUE(page.transitional());
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(page.canRemove());
  // goBack depends only on the page's own flags, so a connecting controller does not block it.
  EXPECT_TRUE(page.canGoBack());
  d.platform->answerHeld();
  ASSERT_TRUE(runUntil([&] { return connecting->finished; }));
  EXPECT_FALSE(page.busy());
  EXPECT_TRUE(page.canRemove());
}

// The page is destroyed while the controller is still importing.
TEST_F(ImportConfigModelTest, APageClosedDuringTheImportIsLeftAlone) {
  auto closing = std::make_unique<ImportConfigModel>(ui.services(), &d.controller, kDelayUrl);
  closing->setLinkText(kLink);
  auto importing = corvane::testing::start(closing->_import());
  closing.reset();
  ASSERT_TRUE(runUntil([&] { return importing->finished; }, std::chrono::seconds(2)));
  // No message is acted on and no pop happens, yet the controller still finishes storing the
  // configuration.
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_TRUE(d.controller.hasConfig());
}

}  // namespace
}  // namespace tesmir::pages
