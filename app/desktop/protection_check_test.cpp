// "Am I protected?": what the check says for what it found, line by line.
#include "desktop/protection_check.h"

#include <gtest/gtest.h>

namespace tesmir::desktop {
namespace {

using Verdict = ProtectionLine::Verdict;

const RouteAnswer kTunnel{true, QStringLiteral("corvane_tun")};
const RouteAnswer kEthernet{true, QStringLiteral("eth0")};

// Connected in the tunnel mode, everything into the tunnel, the backend sees the server.
ProtectionFacts allGreen() {
  ProtectionFacts facts;
  facts.connected = true;
  facts.ipv4 = kTunnel;
  facts.ipv6 = kTunnel;
  facts.dnsServers = {{QHostAddress(QStringLiteral("192.168.1.1")), kTunnel}};
  facts.seenAddress = QStringLiteral("203.0.113.7");
  facts.seenCountry = QStringLiteral("DE");
  facts.serverName = QStringLiteral("vpn.example");
  facts.serverAddresses = {QStringLiteral("203.0.113.7")};
  return facts;
}

QList<Verdict> verdicts(const QList<ProtectionLine>& lines) {
  QList<Verdict> result;
  for (const ProtectionLine& line : lines) result.append(line.verdict);
  return result;
}

TEST(ProtectionCheckTest, EachFindingGivesItsLine) {
  struct Case {
    const char* name;
    std::function<void(ProtectionFacts&)> change;
    QList<Verdict> verdicts;
    QString changedLine;  // the line that differs from the all-green result ("" for none)
  };
  const Case cases[] = {
      {"all green",
       [](ProtectionFacts&) {},
       {Verdict::passed, Verdict::passed, Verdict::passed, Verdict::passed},
       QString()},
      {"dns outside",
       [](ProtectionFacts& f) { f.dnsServers[0].second = kEthernet; },
       {Verdict::passed, Verdict::passed, Verdict::failed, Verdict::passed},
       QStringLiteral(
           "سرور DNS 192.168.1.1: بیرون از تونل، از eth0 می‌رود.")},
      {"no ipv6 here",
       [](ProtectionFacts& f) { f.ipv6 = RouteAnswer{}; },
       {Verdict::passed, Verdict::passed, Verdict::passed, Verdict::passed},
       QStringLiteral("IPv6: این رایانه راهی به IPv6 ندارد، پس چیزی از آن بیرون "
                      "نمی‌رود.")},
      {"ipv6 outside",
       [](ProtectionFacts& f) { f.ipv6 = kEthernet; },
       {Verdict::passed, Verdict::failed, Verdict::passed, Verdict::passed},
       QStringLiteral("IPv6: بیرون از تونل، از eth0 می‌رود.")},
      {"ipv4 without a route",
       [](ProtectionFacts& f) { f.ipv4 = RouteAnswer{}; },
       {Verdict::failed, Verdict::passed, Verdict::passed, Verdict::passed},
       QStringLiteral("IPv4: سیستم راهی برایش نمی‌شناسد.")},
      {"seen as someone else",
       [](ProtectionFacts& f) { f.seenAddress = QStringLiteral("198.51.100.9"); },
       {Verdict::passed, Verdict::passed, Verdict::passed, Verdict::failed},
       QStringLiteral("اینترنت شما را با 198.51.100.9 (DE) می‌بیند، نه با "
                      "نشانی "
                      "سرور "
                      "VPN "
                      "(203.0.113.7).")},
      {"backend unreachable",
       [](ProtectionFacts& f) {
         f.seenAddress.reset();
         f.localeError = QStringLiteral("Connection refused");
       },
       {Verdict::passed, Verdict::passed, Verdict::passed, Verdict::failed},
       QStringLiteral("نشانی شما در اینترنت خوانده نشد: Connection refused")},
  };
  const QList<ProtectionLine> green = judgeProtection(allGreen());
  EXPECT_EQ(green[0].text, QStringLiteral("IPv4: از تونل VPN می‌گذرد."));
  EXPECT_EQ(
      green[3].text,
      QStringLiteral(
          "اینترنت شما را با نشانی سرور VPN می‌بیند: 203.0.113.7 "
          "(DE)؛ نشانی سرور: 203.0.113.7."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtectionFacts facts = allGreen();
    c.change(facts);
    const QList<ProtectionLine> lines = judgeProtection(facts);
    EXPECT_EQ(verdicts(lines), c.verdicts);
    QString changed;
    for (qsizetype i = 0; i < lines.size() && i < green.size(); ++i) {
      if (lines[i].text != green[i].text) changed = lines[i].text;
    }
    EXPECT_EQ(changed, c.changedLine);
  }
}

// With the kill switch on, the plug-in's answer about the hold is a line of its own after the
// DNS servers; with it off there is no such line.
TEST(ProtectionCheckTest, TheKillSwitchsHoldIsALineOnlyWhenTheKillSwitchIsOn) {
  const QString name = QStringLiteral("قطع اینترنت هنگام قطع وی‌پی‌ان");
  struct Case {
    const char* name;
    bool killSwitch;
    std::optional<bool> held;
    QString holdLine;  // "" for none
    Verdict verdict;
  };
  const Case cases[] = {
      {"off", false, std::nullopt, QString(), Verdict::passed},
      {"held", true, true,
       name + QStringLiteral(": روشن است؛ سیستم ترافیک بیرون از تونل را نگه "
                             "می‌دارد."),
       Verdict::passed},
      {"not held", true, false,
       name + QStringLiteral(": روشن است، اما سیستم ترافیک بیرون از تونل را نگه "
                             "نمی‌دارد."),
       Verdict::failed},
      {"not asked", true, std::nullopt,
       name + QStringLiteral(": وضعیتش از سیستم خوانده نشد: no helper"), Verdict::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtectionFacts facts = allGreen();
    facts.killSwitch = c.killSwitch;
    facts.trafficHeld = c.held;
    facts.holdError = QStringLiteral("no helper");
    const QList<ProtectionLine> lines = judgeProtection(facts);
    if (c.holdLine.isEmpty()) {
      EXPECT_EQ(lines.size(), 4);
      continue;
    }
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], (ProtectionLine{c.verdict, c.holdLine}));
  }
}

TEST(ProtectionCheckTest, DisconnectedAndProxyModeSayWhatWasNotChecked) {
  ProtectionFacts off;
  ASSERT_EQ(judgeProtection(off).size(), 1);
  EXPECT_EQ(judgeProtection(off)[0].verdict, Verdict::failed);

  ProtectionFacts proxy = allGreen();
  proxy.proxyMode = true;
  const QList<ProtectionLine> lines = judgeProtection(proxy);
  EXPECT_EQ(verdicts(lines), (QList<Verdict>{Verdict::info, Verdict::passed}));
}

}  // namespace
}  // namespace tesmir::desktop
