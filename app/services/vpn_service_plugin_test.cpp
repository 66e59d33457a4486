// The controller through the real plug-in: channels, CorvanePluginRegisterWithRegistrar and the
// real Xray core, all on loopback. The controller is set to the system-proxy mode, as the
// settings page sets it (the tunnel mode needs root and a TUN device).
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "channels/binary_messenger.h"
#include "channels/plugin_registrar.h"
#include "channels/standard_codec.h"
#include "corvane/corvane.h"
#include "corvane/method_channel_vless_platform.h"
#include "corvane/url/corvane.h"
#include "corvane_plugin/corvane_plugin_c_api.h"
#include "corvane_testing/qt_test_loop.h"
#include "desktop/diagnostic_log.h"
#include "services/vpn_service.h"

namespace tesmir {
namespace {

using namespace std::chrono_literals;
using corvane::testing::finish;
using State = VpnConnectionState;

constexpr const char* kUuid = "5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e";
constexpr quint16 kSocksPort = 10807;  // the local SOCKS inbound of a configuration from a link

quint16 freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

bool canConnect(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(500);
}

QString xrayPath() { return QStringLiteral(TESMIR_TEST_TOOLS_DIR "/bin/xray"); }

// The inbound of a server for VLESS (no TLS, "decryption": "none").
QString vlessInbound() {
  return QStringLiteral(R"("protocol": "vless",
        "settings": {"clients": [{"id": "%1"}], "decryption": "none"})")
      .arg(QString::fromLatin1(kUuid));
}

// A second real Xray serving one inbound on 127.0.0.1.
class VlessServer {
 public:
  explicit VlessServer(const QString& inbound = vlessInbound()) : port_(freePort()) {
    const QString config = dir_.filePath(QStringLiteral("server.json"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral(R"({"log": {"loglevel": "warning"},
      "inbounds": [{"listen": "127.0.0.1", "port": %1, %2}],
      "outbounds": [{"protocol": "freedom"}]})")
                   .arg(port_)
                   .arg(inbound)
                   .toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(xrayPath(), {QStringLiteral("run"), QStringLiteral("-c"), config});
    if (!process_.waitForStarted(5000)) {
      ADD_FAILURE() << "the VLESS server did not start: " << process_.errorString().toStdString()
                    << " " << xrayPath().toStdString();
    }
    corvane::testing::runUntil([this] { return canConnect(port_); }, 10s);
  }
  ~VlessServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  quint16 port() const { return port_; }
  pid_t pid() const { return static_cast<pid_t>(process_.processId()); }

 private:
  QTemporaryDir dir_;
  quint16 port_;
  QProcess process_;
};

// The real adapter, with a count of the calls and of the status events that pass by.
class CountingPlatform : public corvane::VlessPlatform {
 public:
  explicit CountingPlatform(channels::BinaryMessenger& messenger)
      : inner_(std::make_shared<corvane::MethodChannelVlessPlatform>(messenger)) {}

  QCoro::Task<> initializeVless(corvane::InitializeVlessOptions options,
                                corvane::VlessStatusCallback onStatus) override {
    corvane::VlessStatusCallback counting = [this, onStatus](const corvane::VlessStatus& s) {
      if (s.stateKind == corvane::VlessConnectionState::connected) ++connectedEvents;
      onStatus(s);
    };
    QCoro::Task<> initialized = inner_->initializeVless(std::move(options), std::move(counting));
    co_await std::move(initialized);
  }
  QCoro::Task<> startVless(corvane::StartVlessOptions options) override {
    ++starts;
    if (beforeStart) beforeStart();
    proxyOnlyStarts += options.proxyOnly ? 1 : 0;
    QCoro::Task<> started = inner_->startVless(std::move(options));
    co_await std::move(started);
  }
  QCoro::Task<> stopVless() override {
    ++stops;
    QCoro::Task<> stopped = inner_->stopVless();
    co_await std::move(stopped);
  }
  QCoro::Task<int> getServerDelay(std::string config, std::string url) override {
    QCoro::Task<int> measured = inner_->getServerDelay(std::move(config), std::move(url));
    co_return co_await std::move(measured);
  }
  QCoro::Task<std::string> getCoreVersion() override {
    QCoro::Task<std::string> asked = inner_->getCoreVersion();
    co_return co_await std::move(asked);
  }

  int connectedEvents = 0;
  int starts = 0;
  int proxyOnlyStarts = 0;
  int stops = 0;
  std::function<void()> beforeStart;

 private:
  std::shared_ptr<corvane::MethodChannelVlessPlatform> inner_;
};

class OffscreenView : public channels::PluginView {
 public:
  channels::NativeWindowHandle GetNativeWindow() const override {
    return const_cast<OffscreenView*>(this);  // only a token: no real window here
  }
};

class TestableVpnService : public VpnService {};

// Every line the module writes to Qt's log while a test runs.
std::vector<std::string>& loggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

void collectLine(QtMsgType, const QMessageLogContext&, const QString& message) {
  loggedLines().push_back(message.toStdString());
}

// Whether a process is one of the plug-in's short-lived "xray api" statistics queries.
bool isApiQuery(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return line.find(std::string("api") + '\0') != std::string::npos;
}

// Every xray process whose parent is this test, but the VLESS server and the statistics
// queries: the plug-in's cores.
std::vector<pid_t> childCores(pid_t server) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t parent = 0;
    stat >> pid >> comm >> state >> parent;
    if (parent == ::getpid() && comm == "(xray)" && std::stoi(pid) != server &&
        !isApiQuery(std::stoi(pid))) {
      pids.push_back(std::stoi(pid));
    }
  }
  return pids;
}

class VpnServicePluginTest : public ::testing::Test {
 protected:
  VpnServicePluginTest() {
    corvane::testing::ensureApplication();
    // The proxy mode sets the desktop's proxy through gsettings: keep it in memory.
    qputenv("GSETTINGS_BACKEND", "memory");
    // The plug-in looks for the core in the working directory first (when it is registered).
    originalDirectory_ = QDir::currentPath();
    QDir::setCurrent(workDir_.path());
    corvane::VlessPlatform::setInstance(platform);
    service.setConnectionMode(ConnectionMode::systemProxy);
    loggedLines().clear();
    previousHandler_ = qInstallMessageHandler(collectLine);
  }

  // No configuration link and no user id reached a log line of the module.
  void expectNoSecretLogged() {
    ASSERT_FALSE(loggedLines().empty());
    for (const std::string& line : loggedLines()) {
      EXPECT_EQ(line.find(kUuid), std::string::npos) << line;
      EXPECT_EQ(line.find("vless://5f"), std::string::npos) << line;
    }
  }

  void registerPlugin() { CorvanePluginRegisterWithRegistrar(registrar_.handle()); }

  // A status event sent from the plug-in's end of the channel, as the plug-in sends them.
  void sendStatusFromPluginSide(const std::string& state) {
    hub_.pluginSide().Send("corvane/status",
                           channels::StandardCodec::EncodeSuccessEnvelope(
                               channels::EncodableList{"0", "0", "0", "0", "0", state}));
  }
  ~VpnServicePluginTest() override {
    finish(service.clearUserVpnRuntimeState());
    service.shutdown();
    corvane::VlessPlatform::setInstance(nullptr);
    platform.reset();
    registrar_.DestroyPlugins();
    corvane::testing::runFor(50ms);
    QDir::setCurrent(originalDirectory_);
    qInstallMessageHandler(previousHandler_);
  }

  // A link the real core refuses at start (a REALITY key that does not decode), though the
  // link library has nothing against it.
  QString refusedLink(quint16 port) const {
    return QStringLiteral(
               "vless://%1@127.0.0.1:%2?encryption=none&type=tcp&security=reality&sni=a.example"
               "&fp=chrome&pbk=bad#Loopback")
        .arg(QString::fromLatin1(kUuid))
        .arg(port);
  }

  QString link(quint16 port) const {
    return QStringLiteral("vless://%1@127.0.0.1:%2?encryption=none&type=tcp#Loopback")
        .arg(QString::fromLatin1(kUuid))
        .arg(port);
  }

  QTemporaryDir workDir_;
  QString originalDirectory_;
  QtMessageHandler previousHandler_ = nullptr;
  corvane::testing::QtTestTaskRunner runner_;
  channels::MessengerHub hub_{runner_};
  OffscreenView view_;
  channels::PluginRegistrar registrar_{hub_.pluginSide(), runner_, &view_};
  std::shared_ptr<CountingPlatform> platform = std::make_shared<CountingPlatform>(hub_.hostSide());
  TestableVpnService service;
};

TEST_F(VpnServicePluginTest, ConnectsFollowsTheCoreAndDisconnects) {
  registerPlugin();
  VlessServer server;
  ASSERT_TRUE(canConnect(server.port()));
  ASSERT_EQ(finish(service.importConfig(QStringLiteral("  ") + link(server.port()))).errorText(),
            "");
  EXPECT_EQ(service.activeRemark().value_or(QString()), QStringLiteral("Loopback"));

  ASSERT_EQ(finish(service.connect(), 20s).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::connected);
  EXPECT_EQ(platform->proxyOnlyStarts, 1);  // the chosen mode reached the plug-in
  EXPECT_TRUE(canConnect(kSocksPort));
  // The core reports once a second while it runs; the controller stays connected.
  ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->connectedEvents >= 2; }, 10s));
  EXPECT_EQ(service.connectionState(), State::connected);

  ASSERT_EQ(finish(service.disconnect(), 20s).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(canConnect(kSocksPort));
  EXPECT_TRUE(childCores(server.pid()).empty());
  expectNoSecretLogged();
}

// The program's log file (Qt messages, the plug-in's lines and the cores' output on the standard
// streams) after a whole connect and disconnect: no link and no user id in it.
TEST_F(VpnServicePluginTest, TheLogFileOfAConnectAndDisconnectRunHoldsNoSecret) {
  QTemporaryDir logs;
  desktop::installDiagnosticLog({logs.path(), true});
  registerPlugin();
  {
    VlessServer server;
    ASSERT_EQ(finish(service.importConfig(link(server.port()))).errorText(), "");
    ASSERT_EQ(finish(service.connect(), 20s).errorText(), "");
    ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->connectedEvents >= 2; }, 10s));
    ASSERT_EQ(finish(service.disconnect(), 20s).errorText(), "");
    // A start the core refuses: its error text goes to the log too.
    ASSERT_EQ(finish(service.importConfig(refusedLink(server.port()))).errorText(), "");
    EXPECT_NE(finish(service.connect(), 20s).errorText(), "");
  }
  desktop::uninstallDiagnosticLog();

  QFile file(QDir(logs.path()).filePath(QString::fromLatin1(desktop::kLogFileName)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string log = file.readAll().toStdString();
  EXPECT_NE(log.find("[Corvane] "), std::string::npos) << log;
  EXPECT_NE(log.find("[VpnService] operation failed"), std::string::npos) << log;
  EXPECT_EQ(log.find(kUuid), std::string::npos) << log;
  EXPECT_EQ(log.find("eyJ"), std::string::npos) << log;  // a JWT
  for (size_t at = log.find("vless://"); at != std::string::npos;
       at = log.find("vless://", at + 1)) {
    EXPECT_EQ(log.compare(at, 26, "vless://[REDACTED_CONFIG]"), 0) << log.substr(at, 80);
  }
}

TEST_F(VpnServicePluginTest, ACoreThatDiesIsStoppedAndBroughtBackByItself) {
  registerPlugin();
  VlessServer server;
  ASSERT_EQ(finish(service.importConfig(link(server.port()))).errorText(), "");
  ASSERT_EQ(finish(service.connect(), 20s).errorText(), "");
  ASSERT_EQ(service.connectionState(), State::connected);
  const std::vector<pid_t> cores = childCores(server.pid());
  ASSERT_FALSE(cores.empty());
  for (pid_t pid : cores) ::kill(pid, SIGKILL);
  ASSERT_TRUE(corvane::testing::runUntil(
      [&] { return service.connectionState() == State::reconnecting; }, 10s));
  EXPECT_EQ(service.reconnectReason(), tesmir::VpnReconnectReason::coreEnded);
  EXPECT_FALSE(service.errorMessage().has_value());

  // The controller stops the plug-in's rest of that connection (system proxy, service state),
  // then starts one fresh core that serves, without a press.
  ASSERT_TRUE(corvane::testing::runUntil(
      [&] { return service.connectionState() == State::connected; }, 10s));
  EXPECT_EQ(platform->stops, 1);
  const std::vector<pid_t> fresh = childCores(server.pid());
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0], cores[0]);
  EXPECT_TRUE(canConnect(kSocksPort));
}

TEST_F(VpnServicePluginTest, ConnectWhileInitialisingStartsTheCoreOnce) {
  registerPlugin();
  VlessServer server;
  ASSERT_EQ(finish(service.importConfig(link(server.port()))).errorText(), "");
  auto first = corvane::testing::start(service.connect());
  ASSERT_EQ(service.connectionState(), State::initializing);
  auto second = corvane::testing::start(service.connect());
  ASSERT_TRUE(corvane::testing::runUntil([&] { return first->finished && second->finished; }, 20s));
  EXPECT_EQ(first->errorText() + second->errorText(), "");
  EXPECT_EQ(platform->starts, 1);
  EXPECT_EQ(service.connectionState(), State::connected);
  EXPECT_EQ(childCores(server.pid()).size(), 1u);
}

TEST_F(VpnServicePluginTest, AFailedStartShowsItsReasonEvenAfterADisconnectedReport) {
  registerPlugin();
  ASSERT_EQ(finish(service.importConfig(refusedLink(freePort()))).errorText(), "");
  // A "DISCONNECTED" report arrives while the start is on its way: sent from the plug-in's
  // end just before the start call, it is delivered first.
  platform->beforeStart = [this] { sendStatusFromPluginSide("DISCONNECTED"); };
  auto outcome = corvane::testing::start(service.connect());
  ASSERT_TRUE(corvane::testing::runUntil([&] { return outcome->finished; }, 20s));
  EXPECT_EQ(outcome->errorText().rfind("PlatformException(START_FAILED, ", 0), 0u)
      << outcome->errorText();
  EXPECT_EQ(service.connectionState(), State::error);
  EXPECT_EQ(service.errorMessage(), QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."));
}

TEST_F(VpnServicePluginTest, AFailedStartShowsItsReasonAndNoSecret) {
  registerPlugin();
  ASSERT_EQ(finish(service.importConfig(refusedLink(freePort()))).errorText(), "");
  auto outcome = finish(service.connect(), 20s);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.errorText().rfind("PlatformException(START_FAILED, ", 0), 0u)
      << outcome.errorText();
  // Whatever arrives afterwards, a failed start never shows as connected.
  corvane::testing::runFor(1500ms);
  EXPECT_NE(service.connectionState(), State::connected);
  ASSERT_EQ(service.connectionState(), State::error);
  // The status line reads the user's message; the reason is in the log, without the secrets.
  EXPECT_EQ(service.errorMessage(), QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."));
  const auto reason = std::find_if(loggedLines().begin(), loggedLines().end(), [](const auto& l) {
    return l.find("operation failed: PlatformException(START_FAILED, ") != std::string::npos;
  });
  EXPECT_NE(reason, loggedLines().end());
  EXPECT_TRUE(service.hasConfig());
  expectNoSecretLogged();
}

// A loopback web site that answers every request with 204.
class Site {
 public:
  Site() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
};

QCoro::Task<> measureDelay(corvane::Corvane& probe, std::string config, std::string url,
                           int& delay) {
  QCoro::Task<int> measured = probe.getServerDelay(std::move(config), std::move(url));
  delay = co_await std::move(measured);
}

// A Shadowsocks server of the real core, taken from a subscription of two entries: measured by
// the plug-in's delay probe, then connected and used.
TEST_F(VpnServicePluginTest, AShadowsocksServerFromASubscriptionIsMeasuredAndConnects) {
  registerPlugin();
  VlessServer server(QStringLiteral(
      R"("protocol": "shadowsocks", "settings": {"method": "aes-128-gcm", "password": "ss-pass"})"));
  Site site;
  const QString subscription =
      QStringLiteral("ss://%1@127.0.0.1:%2#Loopback%20SS\n%3\n")
          .arg(QString::fromLatin1(QByteArray("aes-128-gcm:ss-pass").toBase64()))
          .arg(server.port())
          .arg(link(server.port()));
  const auto entries =
      corvane::url::Corvane::parseMany(QByteArray(subscription.toUtf8()).toBase64().toStdString());
  ASSERT_EQ(entries.size(), 2u);
  const QString ssLink = QString::fromStdString(entries[0]->url());

  // The delay probe runs a throw-away core of the entry's own configuration; a site that does
  // not answer measures -1.
  corvane::Corvane probe(nullptr);
  int delay = -2;
  ASSERT_EQ(finish(measureDelay(probe, entries[0]->getFullConfiguration(), site.url().toStdString(),
                                delay),
                   20s)
                .errorText(),
            "");
  EXPECT_GE(delay, 0);
  int unanswered = -2;
  ASSERT_EQ(finish(measureDelay(probe, entries[0]->getFullConfiguration(), "http://127.0.0.1:1/",
                                unanswered),
                   20s)
                .errorText(),
            "");
  EXPECT_EQ(unanswered, -1);

  ASSERT_EQ(finish(service.importConfig(ssLink)).errorText(), "");
  EXPECT_EQ(service.activeRemark().value_or(QString()), QStringLiteral("Loopback SS"));
  ASSERT_EQ(finish(service.connect(), 20s).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::connected);
  // The site through the core's local proxy.
  QNetworkAccessManager network;
  network.setProxy(
      QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), kSocksPort));
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(site.url())));
  ASSERT_TRUE(corvane::testing::runUntil([&] { return reply->isFinished(); }, 10s));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204)
      << reply->errorString().toStdString();
  reply->deleteLater();
  ASSERT_EQ(finish(service.disconnect(), 20s).errorText(), "");
}

QCoro::Task<> askCoreVersion(corvane::Corvane& facade, std::string& version) {
  QCoro::Task<std::string> asked = facade.getCoreVersion();
  version = co_await std::move(asked);
}

// The version the support bundle names comes from the real core, through the plug-in.
TEST_F(VpnServicePluginTest, TheCoresVersionIsReadFromTheRealCore) {
  registerPlugin();
  corvane::Corvane facade(nullptr, platform);
  std::string version;
  ASSERT_EQ(finish(askCoreVersion(facade, version), 20s).errorText(), "");
  ASSERT_NE(version, "Unknown");
  QProcess core;
  core.start(xrayPath(), {QStringLiteral("-version")});
  ASSERT_TRUE(core.waitForFinished(10000));
  const QString printed = QString::fromUtf8(core.readAllStandardOutput());
  EXPECT_TRUE(printed.startsWith(QStringLiteral("Xray ") + QString::fromStdString(version) +
                                 QLatin1Char(' ')))
      << version << " / " << printed.toStdString();
}

}  // namespace
}  // namespace tesmir
