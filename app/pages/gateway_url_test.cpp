// The payment gateway address check: HTTPS on the configured host only; plain HTTP only for a
// loopback gateway; refused addresses are logged without their query.

#include "pages/gateway_url.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace tesmir::pages {
namespace {

// Shared by the tests in this file and filled by capture, so the logging test clears it before it
// installs the handler.
QString gLog;
// Has the signature qInstallMessageHandler expects; the message type and context are ignored and
// only the text is appended.
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { gLog += message; }

// One table row: the raw address, the configured gateway host, and whether checkedGatewayUrl must
// return a value.
struct GatewayCase {
  const char* url;
  const char* gatewayHost;
  bool accepted;
};

TEST(GatewayUrlTest, OnlyHttpsOnTheGatewayHostOrHttpOnALoopbackGateway) {
  const GatewayCase cases[] = {
      {"https://gateway.zibal.ir/start/123", "gateway.zibal.ir", true},
      {"  https://gateway.zibal.ir/start/123?x=1  ", "gateway.zibal.ir", true},
      {"HTTPS://Gateway.Zibal.IR/start/123", "gateway.zibal.ir", true},
      {"https://gateway.zibal.ir:8443/start/1", "Gateway.Zibal.ir", true},
      {"http://gateway.zibal.ir/start/123", "gateway.zibal.ir", false},
      {"https://evil.example/start/123", "gateway.zibal.ir", false},
      {"https://gateway.zibal.ir.evil.example/start/1", "gateway.zibal.ir", false},
      {"https://gateway.zibal.ir@evil.example/start/1", "gateway.zibal.ir", false},
      {"ftp://gateway.zibal.ir/start/1", "gateway.zibal.ir", false},
      {"javascript:alert(1)", "gateway.zibal.ir", false},
      {"/start/123", "gateway.zibal.ir", false},
      {"https://", "gateway.zibal.ir", false},
      {"https://gate way.zibal.ir/start", "gateway.zibal.ir", false},
      {"", "gateway.zibal.ir", false},
      {"https://gateway.zibal.ir/start/1", "", false},
      {"http://127.0.0.1:8787/start/1", "127.0.0.1", true},
      {"http://localhost:8787/start/1", "localhost", true},
      {"http://127.0.0.1:8787/start/1", "gateway.zibal.ir", false},
      {"http://10.0.0.1/start/1", "10.0.0.1", false},
  };
  for (const GatewayCase& c : cases) {
    const auto url = checkedGatewayUrl(QString::fromUtf8(c.url), QString::fromUtf8(c.gatewayHost));
    // The streamed address and host name the failing row in the output.
    EXPECT_EQ(url.has_value(), c.accepted) << c.url << " on " << c.gatewayHost;
  }
}

TEST(GatewayUrlTest, ARefusedAddressIsLoggedWithoutItsQueryOrFragment) {
  gLog.clear();
  // The previous handler is kept and restored right after the call, so later tests do not keep
  // writing into gLog.
  const QtMessageHandler previous = qInstallMessageHandler(capture);
  EXPECT_FALSE(
      checkedGatewayUrl(QStringLiteral("https://evil.example/start/42?trackId=secret-track#frag"),
                        QStringLiteral("gateway.zibal.ir")));
  qInstallMessageHandler(previous);
  // The path before the query must show up, which proves the refusal was logged at all; the query
  // value and the fragment must not.
  EXPECT_TRUE(gLog.contains(QStringLiteral("https://evil.example/start/42"))) << gLog.toStdString();
  EXPECT_FALSE(gLog.contains(QStringLiteral("secret-track"))) << gLog.toStdString();
  EXPECT_FALSE(gLog.contains(QStringLiteral("frag"))) << gLog.toStdString();
}

}  // namespace
}  // namespace tesmir::pages
