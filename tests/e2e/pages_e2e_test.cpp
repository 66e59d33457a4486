// The import page, the settings page and "am I protected?" with the real plug-in, the real Xray
// core and tun2socks in the lab's client namespace (root only): a Shadowsocks server taken from a
// pasted subscription carries the tunnel, the check judges the system's own routes, the kill
// switch's hold and the address the backend sees, and the system-proxy mode chosen on the
// settings page sets the desktop's proxy and gives the user's own setting back at disconnect.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <utility>

#include "backend/appwrite_client.h"
#include "controller_lab_test.h"
#include "corvane/corvane.h"
#include "desktop/autostart.h"
#include "desktop/network_view.h"
#include "desktop/protection_check.h"
#include "devserver_child.h"
#include "pages/diagnostics_model.h"
#include "pages/import_config_model.h"
#include "pages/settings_model.h"
#include "test_support.h"
#include "ui/testing/ui_doubles.h"

namespace e2e {
namespace {

using corvane::testing::finish;
using corvane::testing::runUntil;
using State = tesmir::VpnConnectionState;
namespace fs = std::filesystem;

// The lab's Shadowsocks server shares the VPN server's address.
constexpr int kShadowsocksPort = 8445;
constexpr const char* kShadowsocksMethod = "aes-128-gcm";
constexpr const char* kShadowsocksPassword = "lab-ss-password";
// The backend as the internet has it: an address no namespace owns. The Shadowsocks server
// hands connections for it to a TLS front on its own loopback (kBackendTlsPort), whose plain
// hop (kBackendPlainPort) passes them on to devserver from the server's own address, as a real
// server's traffic leaves. So the backend is reached only through the tunnel and sees the VPN
// server's address.
constexpr const char* kBackendAddress = "10.201.0.9";
constexpr int kBackendTlsPort = 8446;
constexpr int kBackendPlainPort = 8447;

// For the whole test process, set before any thread exists: the desktop's proxy settings in a
// key file of the process's own, and /etc/resolv.conf naming the lab's resolver, as
// `ip netns exec` shows it to the lab's programs (the plug-in and the protection check read it).
class LabProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gsettings_ = std::make_unique<corvane::testing::IsolatedGSettings>();
    if (::geteuid() != 0) return;  // the tests skip themselves
    resolv_conf_ = fs::temp_directory_path() / ("pages-e2e-resolv-" + std::to_string(::getpid()));
    std::ofstream(resolv_conf_) << "nameserver " << LabAddresses::kResolver
                                << "\noptions timeout:1 attempts:1\n";
    // A mount namespace of this process's own, which takes the machine's mounts but gives it
    // none of its own: the lab's namespaces are made and removed inside it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
        ::mount(resolv_conf_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      failure_ = std::string("a private /etc/resolv.conf: ") + std::strerror(errno);
    }
  }
  void TearDown() override {
    gsettings_.reset();
    std::error_code ignored;
    if (!resolv_conf_.empty()) fs::remove(resolv_conf_, ignored);
  }
  const std::string& failure() const { return failure_; }

 private:
  std::unique_ptr<corvane::testing::IsolatedGSettings> gsettings_;
  fs::path resolv_conf_;
  std::string failure_;
};

LabProcessEnvironment* const kEnvironment = static_cast<LabProcessEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new LabProcessEnvironment));

// devserver on the server namespace's loopback and a real Xray server in that namespace: the
// Shadowsocks server on the VPN server's address, and the way to the backend described above.
class LabShadowsocksServer {
 public:
  LabShadowsocksServer(const NetnsLab& lab, const fs::path& work) {
    fs::create_directories(work / "devserver");
    std::string address;
    devserver_ = StartDevserver(lab, lab.server(),
                                {E2E_DEVSERVER, "--port", "0", "--data-dir",
                                 (work / "devserver").string(), "--password-iterations", "1000"},
                                &address);
    const std::string devserverPort = address.substr(address.rfind(':') + 1);

    certificate_ = (work / "backend.pem").string();
    const std::string key = (work / "backend.key").string();
    const RunResult made = e2e::Run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", certificate_, "-days", "2", "-subj", "/CN=lab-backend",
         "-addext", std::string("subjectAltName=IP:") + kBackendAddress});
    if (made.exit_code != 0) throw std::runtime_error("openssl: " + made.output);

    using nlohmann::json;
    const json tls = {
        {"security", "tls"},
        {"tlsSettings",
         {{"alpn", {"http/1.1"}},
          {"certificates", {{{"certificateFile", certificate_}, {"keyFile", key}}}}}}};
    const json config = {
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         {{{"tag", "shadowsocks"},
           {"listen", LabAddresses::kServer},
           {"port", kShadowsocksPort},
           {"protocol", "shadowsocks"},
           {"settings",
            {{"method", kShadowsocksMethod},
             {"password", kShadowsocksPassword},
             {"network", "tcp,udp"}}}},
          // The TLS front: what is not VLESS (all of it) falls back to the plain hop below.
          {{"tag", "backend-tls"},
           {"listen", "127.0.0.1"},
           {"port", kBackendTlsPort},
           {"protocol", "vless"},
           {"settings",
            {{"clients", {{{"id", kUserId}}}},
             {"decryption", "none"},
             {"fallbacks", {{{"dest", kBackendPlainPort}}}}}},
           {"streamSettings", tls}},
          {{"tag", "backend"},
           {"listen", "127.0.0.1"},
           {"port", kBackendPlainPort},
           {"protocol", "dokodemo-door"},
           {"settings",
            {{"address", "127.0.0.1"}, {"port", std::stoi(devserverPort)}, {"network", "tcp"}}}}}},
        {"outbounds",
         {{{"tag", "direct"}, {"protocol", "freedom"}},
          {{"tag", "to-backend"},
           {"protocol", "freedom"},
           {"settings", {{"redirect", "127.0.0.1:" + std::to_string(kBackendTlsPort)}}}},
          {{"tag", "from-server"},
           {"protocol", "freedom"},
           {"sendThrough", LabAddresses::kServer}}}},
        {"routing",
         {{"rules",
           {{{"type", "field"},
             {"inboundTag", {"shadowsocks"}},
             {"ip", {kBackendAddress}},
             {"outboundTag", "to-backend"}},
            {{"type", "field"}, {"inboundTag", {"backend"}}, {"outboundTag", "from-server"}}}}}}};
    const fs::path config_path = work / "shadowsocks-server.json";
    std::ofstream(config_path) << config.dump(2);
    core_ = std::make_unique<TestChild>(
        lab.InNamespace(lab.server(), {(ToolsDirectory() / "bin" / "xray").string(), "run", "-c",
                                       config_path.string()}),
        std::map<std::string, std::string>{}, /*quiet=*/true);
    lab.WaitUntilListening(lab.server(), LabAddresses::kServer, kShadowsocksPort);
    lab.WaitUntilListening(lab.server(), "127.0.0.1", kBackendTlsPort);
  }

  // The self-signed certificate the backend's TLS front shows.
  const std::string& certificate() const { return certificate_; }

  static QString Link(const QString& remark) {
    return QStringLiteral("ss://%1@%2:%3#%4")
        .arg(
            QString::fromLatin1(
                QByteArray(kShadowsocksMethod).append(':').append(kShadowsocksPassword).toBase64()),
            QString::fromLatin1(LabAddresses::kServer))
        .arg(kShadowsocksPort)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(remark)));
  }

 private:
  std::unique_ptr<TestChild> devserver_;
  std::unique_ptr<TestChild> core_;
  std::string certificate_;
};

// The protection check's lines as (verdict, text), in UTF-8 so a failure prints them readably.
using Lines = std::vector<std::pair<std::string, std::string>>;

class PagesE2eTest : public ControllerLabTest {
 protected:
  void SetUp() override {
    ControllerLabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(kEnvironment->failure(), "");
  }

  fs::path Work() const { return work_.path().toStdString(); }

  static QString SiteUrl() {
    return QStringLiteral("http://%1:%2/")
        .arg(QString::fromLatin1(LabAddresses::kSite))
        .arg(LabAddresses::kSitePort);
  }

  QString DelayState(const tesmir::pages::ImportConfigModel& page, int row) const {
    const auto& entries = page.entryList();
    return entries.data(entries.index(row), tesmir::pages::ImportEntryList::DelayStateRole)
        .toString();
  }

  // "Am I protected?" as the settings page runs it, with the backend at kBackendAddress.
  Lines CheckProtection(const std::string& certificate) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(certificate)));
    QSslConfiguration::setDefaultConfiguration(tls);
    tesmir::BackendSettings settings;
    settings.endpoint = QStringLiteral("https://%1/v1").arg(QString::fromLatin1(kBackendAddress));
    settings.projectId = QStringLiteral("tesmir");
    tesmir::AppwriteClient backend(settings, nullptr);
    tesmir::pages::DiagnosticsModel page(
        ui_.services(), [&] { return tesmir::desktop::gatherProtectionFacts(backend, service_); },
        nullptr, nullptr);
    EXPECT_EQ(finish(page._check(), 30s).errorText(), "");
    Lines lines;
    for (const QVariant& line : page.protectionLines()) {
      const QVariantMap map = line.toMap();
      lines.emplace_back(map.value(QStringLiteral("verdict")).toString().toStdString(),
                         map.value(QStringLiteral("text")).toString().toStdString());
    }
    return lines;
  }

  // The desktop's proxy settings as `gsettings` reads them from the key file.
  static std::string DesktopProxy() {
    std::string all;
    for (const char* schema : {"org.gnome.system.proxy", "org.gnome.system.proxy.socks",
                               "org.gnome.system.proxy.http"}) {
      all += e2e::Run({"gsettings", "list-recursively", schema}).output;
    }
    return all;
  }
  static std::string Gsettings(const std::string& schema, const std::string& key) {
    std::string value = e2e::Run({"gsettings", "get", schema, key}).output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // The settings page as the user opens it, its settings kept in the test's work folder.
  std::unique_ptr<tesmir::pages::SettingsModel> OpenSettings() {
    return std::make_unique<tesmir::pages::SettingsModel>(
        ui_.services(), &service_, &store_,
        tesmir::desktop::makeSystemAutostart(QStringLiteral("/usr/bin/tesmir_vpn")));
  }

  tesmir::ui::testing::UiDoubles ui_;
  QSettings store_{work_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
};

// A line of the check that passed: `what` goes into the tunnel.
std::pair<std::string, std::string> IntoTheTunnel(const std::string& what) {
  return {"passed", what + ": از تونل VPN می‌گذرد."};
}

// The kill switch's line: the plug-in says the hold stands, or that it does not.
std::pair<std::string, std::string> Hold(bool held) {
  const std::string name = "قطع اینترنت هنگام قطع وی‌پی‌ان";
  return held ? std::pair<std::string,
                          std::string>{"passed",
                                       name +
                                           ": روشن است؛ سیستم ترافیک "
                                           "بیرون از تونل را نگه می‌دارد."}
              : std::pair<std::string, std::string>{"failed",
                                                    name +
                                                        ": روشن است، اما سیستم ترافیک بیرون از "
                                                        "تونل را نگه نمی‌دارد."};
}

QCoro::Task<> ReleaseBehindTheControllersBack() {
  corvane::Corvane facade(nullptr);
  QCoro::Task<> released = facade.releaseTraffic();
  co_await std::move(released);
}

TEST_F(PagesE2eTest,
       AShadowsocksServerFromAPastedSubscriptionCarriesTheTunnelAndIsCheckedProtected) {
  std::unique_ptr<LabShadowsocksServer> server;
  try {
    server = std::make_unique<LabShadowsocksServer>(*lab_, Work());
  } catch (const std::exception& e) {
    FAIL() << "the Shadowsocks server did not come up: " << e.what();
  }
  // A subscription of two servers, as a provider hands it out (Base64 of one link a line).
  const QString subscription = QString::fromLatin1(
      QStringLiteral("%1\n%2\n")
          .arg(LabShadowsocksServer::Link(QStringLiteral("Lab Shadowsocks")),
               QString(Link()).replace(QStringLiteral("#lab"), QStringLiteral("#Lab%20VLESS")))
          .toUtf8()
          .toBase64());
  OpenSettings()->setKillSwitch(true);
  tesmir::pages::ImportConfigModel importPage(ui_.services(), &service_, SiteUrl());
  importPage.setLinkText(subscription);
  ASSERT_EQ(finish(importPage._import()).errorText(), "");
  ASSERT_TRUE(importPage.choosing()) << "the page did not list the subscription's servers";
  ASSERT_EQ(importPage.entryList().rowCount(), 2);
  EXPECT_EQ(importPage.entryList().at(0)->protocol, QStringLiteral("Shadowsocks"));
  EXPECT_EQ(importPage.entryList().at(1)->protocol, QStringLiteral("VLESS"));
  // Each server's delay test reaches the site through that server's real core.
  ASSERT_TRUE(runUntil(
      [&] {
        return DelayState(importPage, 0) != "waiting" && DelayState(importPage, 0) != "measuring" &&
               DelayState(importPage, 1) != "waiting" && DelayState(importPage, 1) != "measuring";
      },
      30s));
  EXPECT_EQ(DelayState(importPage, 0), "measured");
  EXPECT_EQ(DelayState(importPage, 1), "measured");

  ASSERT_EQ(finish(importPage._choose(0)).errorText(), "");
  EXPECT_EQ(ui_.navigator->pops, std::vector<QVariant>{QVariant(true)});
  EXPECT_EQ(service_.activeRemark().value_or(QString()), QStringLiteral("Lab Shadowsocks"));
  ASSERT_FALSE(SiteReachable()) << "the site must be out of the client's reach on its own";
  ASSERT_EQ(finish(service_.connect(), 30s).errorText(), "");
  ASSERT_EQ(service_.connectionState(), State::connected);
  EXPECT_TRUE(SiteReachable());

  const std::string resolver = std::string("سرور DNS ") + LabAddresses::kResolver;
  const std::pair<std::string, std::string> seen{
      "passed",
      std::string("اینترنت شما را با نشانی سرور VPN می‌بیند: ") +
          LabAddresses::kServer + "؛ نشانی سرور: " + LabAddresses::kServer + "."};
  EXPECT_EQ(CheckProtection(server->certificate()),
            (Lines{IntoTheTunnel("IPv4"), IntoTheTunnel("IPv6"), IntoTheTunnel(resolver),
                   Hold(true), seen}));

  // The resolver's queries now leave by the bare link, beside the tunnel (a rule ahead of the
  // main table, so the plug-in's own routes stay as they are).
  const std::vector<std::vector<std::string>> outside = {
      {"ip", "route", "add", LabAddresses::kResolver, "dev", "eth-c", "table", "77"},
      {"ip", "rule", "add", "to", LabAddresses::kResolver, "lookup", "77", "priority", "77"}};
  for (const auto& argv : outside) ASSERT_EQ(e2e::Run(argv).exit_code, 0);
  EXPECT_EQ(CheckProtection(server->certificate()),
            (Lines{IntoTheTunnel("IPv4"),
                   IntoTheTunnel("IPv6"),
                   {"failed", resolver + ": بیرون از تونل، از eth-c می‌رود."},
                   Hold(true),
                   seen}));
  EXPECT_EQ(e2e::Run({"ip", "rule", "del", "priority", "77"}).exit_code, 0);
  EXPECT_EQ(e2e::Run({"ip", "route", "flush", "table", "77"}).exit_code, 0);

  // The hold gone behind the controller's back: the check asks the system, not the controller.
  ASSERT_EQ(finish(ReleaseBehindTheControllersBack()).errorText(), "");
  EXPECT_TRUE(service_.trafficHeld());
  EXPECT_EQ(CheckProtection(server->certificate()),
            (Lines{IntoTheTunnel("IPv4"), IntoTheTunnel("IPv6"), IntoTheTunnel(resolver),
                   Hold(false), seen}));

  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  ExpectNothingLeft();
}

TEST_F(PagesE2eTest, ProxyModeChosenInSettingsSetsTheDesktopsProxyAndDisconnectGivesTheUsersBack) {
  // The user's own proxy, set before the program ever ran.
  for (const auto& [schema, key, value] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"org.gnome.system.proxy.http", "host", "proxy.office.test"},
           {"org.gnome.system.proxy.http", "port", "3128"},
           {"org.gnome.system.proxy", "mode", "manual"}}) {
    ASSERT_EQ(e2e::Run({"gsettings", "set", schema, key, value}).exit_code, 0);
  }
  const std::string users = DesktopProxy();
  ASSERT_NE(users.find("proxy.office.test"), std::string::npos) << users;

  OpenSettings()->setProxyMode(true);
  ASSERT_EQ(finish(service_.importConfig(Link())).errorText(), "");
  ASSERT_EQ(finish(service_.connect(), 30s).errorText(), "");
  ASSERT_EQ(service_.connectionState(), State::connected);
  EXPECT_EQ(service_.startedMode(), tesmir::ConnectionMode::systemProxy);
  const auto devices = lab_->Devices(lab_->client());
  EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_tun"), 0)
      << "no tunnel in proxy mode";
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);

  // The desktop's proxy is the core's SOCKS port, and the site is reached through it.
  EXPECT_EQ(Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_EQ(Gsettings("org.gnome.system.proxy.http", "host"), "''");
  EXPECT_EQ(Gsettings("org.gnome.system.proxy.socks", "host"), "'localhost'");
  const std::string port = Gsettings("org.gnome.system.proxy.socks", "port");
  const RunResult fetched = e2e::Run({"curl", "-s", "--max-time", "5", "--socks5-hostname",
                                      "127.0.0.1:" + port, SiteUrl().toStdString()});
  EXPECT_EQ(fetched.output, kSiteBody);
  EXPECT_FALSE(SiteReachable()) << "only programs that follow the proxy go through the VPN";

  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  EXPECT_EQ(DesktopProxy(), users);
  ExpectNothingLeft();
}

// The system's own route lookup, in a network namespace of a thread of this test with a table
// the test makes: a destination with a route names the device it leaves by, one without says
// there is none (as IPv6 on a computer without it).
TEST(RouteLookupTest, NamesTheDeviceOfTheRouteOrSaysThereIsNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace";
  using tesmir::desktop::lookUpRoute;
  tesmir::desktop::RouteAnswer routed, local, unrouted;
  std::string failure;
  std::thread([&] {
    // This thread and the `ip` it runs only.
    if (::unshare(CLONE_NEWNET) != 0) {
      failure = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "lookup0", "type", "veth", "peer", "name", "lookup1"},
             {"ip", "link", "set", "lookup1", "up"},
             {"ip", "link", "set", "lookup0", "up"},
             {"ip", "address", "add", "192.0.2.1/24", "dev", "lookup0"},
             {"ip", "route", "add", "198.51.100.0/24", "via", "192.0.2.2"}}) {
      const RunResult done = e2e::Run(argv);
      if (done.exit_code != 0) failure += done.output;
    }
    routed = lookUpRoute(QHostAddress(QStringLiteral("198.51.100.7")));
    local = lookUpRoute(QHostAddress(QStringLiteral("192.0.2.9")));
    unrouted = lookUpRoute(QHostAddress(QStringLiteral("2001:db8::9")));
  }).join();
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(routed.found);
  EXPECT_EQ(routed.device, QStringLiteral("lookup0"));
  EXPECT_TRUE(local.found);
  EXPECT_EQ(local.device, QStringLiteral("lookup0"));
  EXPECT_FALSE(unrouted.found);
  EXPECT_EQ(unrouted.device, QString());
}

}  // namespace
}  // namespace e2e
