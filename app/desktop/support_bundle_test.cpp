// The support bundle: every kind of secret planted in the logs, the settings, the state history
// and the network report is gone from the archive, which unzip reads back whole.
#include "desktop/support_bundle.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tesmir::desktop {
namespace {

struct Secret {
  const char* kind;
  QString value;  // what must not appear in the archive
  QString line;   // how it is written where it is planted
};

QString unzip(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("unzip"), arguments);
  if (!process.waitForFinished(20000) || process.exitCode() != 0) {
    ADD_FAILURE() << "unzip " << arguments.join(' ').toStdString()
                  << " failed: " << process.readAllStandardError().toStdString();
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(SupportBundleTest, NoPlantedSecretReachesTheArchive) {
  const QString uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
  const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJ1MSJ9.c2lnbmF0dXJl");
  const Secret secrets[] = {
      {"password", QStringLiteral("hunter2-pass"), QStringLiteral("login password: hunter2-pass")},
      {"session header", QStringLiteral("sess-abcdef123456"),
       QStringLiteral("X-Appwrite-Session: sess-abcdef123456")},
      {"session cookie", QStringLiteral("cookieval987654"),
       QStringLiteral("Set-Cookie: a_session_tesmir=cookieval987654; HttpOnly")},
      {"jwt", jwt, QStringLiteral("sent ") + jwt + QStringLiteral(" to the function")},
      {"vless link", QStringLiteral("vless://") + uuid + QStringLiteral("@203.0.113.7:443"),
       QStringLiteral("importing vless://") + uuid + QStringLiteral("@203.0.113.7:443#x")},
      {"trojan link", QStringLiteral("trojan-secret-pw"),
       QStringLiteral("trojan://trojan-secret-pw@t.example:443#t")},
      {"shadowsocks link", QStringLiteral("YWVzLTI1Ni1nY206c3NwYXNz"),
       QStringLiteral("ss://YWVzLTI1Ni1nY206c3NwYXNz@s.example:8388#s")},
      {"bare uuid", uuid, QStringLiteral("client id ") + uuid},
      {"device id", QStringLiteral("tesmir-m4x9k2-1a2b3c"),
       QStringLiteral("device tesmir-m4x9k2-1a2b3c provisioned")},
      {"subscription address", QStringLiteral("subtoken777"),
       QStringLiteral("fetching https://sub.example/get?token2=subtoken777")},
  };
  QStringList planted;
  for (const Secret& secret : secrets) planted << secret.line;

  QTemporaryDir work;
  const QString logs = work.filePath(QStringLiteral("logs"));
  ASSERT_TRUE(QDir().mkpath(logs));
  for (const char* name : {"tesmir_vpn.log", "tesmir_vpn.log.1"}) {
    QFile log(logs + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write((QStringLiteral("[Xray] core started\n") + planted.join('\n')).toUtf8());
  }
  SupportBundleInputs inputs;
  inputs.logsFolder = logs;
  inputs.versions = {QStringLiteral("Tesmir VPN 1.1.3+5"), QStringLiteral("Xray 26.3.27")};
  inputs.stateHistory = {QStringLiteral("2026-12-17T21:00:00Z connecting"),
                         QStringLiteral("2026-12-17T21:00:01Z error: ") + planted.join(' ')};
  inputs.networkReport =
      QStringLiteral("default dev corvane_tun scope link\n") + planted.join('\n');
  inputs.settings = {
      {QStringLiteral("connection/mode"), QStringLiteral("tunnel")},
      {QStringLiteral("tesmir_vpn_device_id"), QStringLiteral("tesmir-m4x9k2-1a2b3c")},
      {QStringLiteral("note"), planted.join(' ')}};

  const QString path = work.filePath(QStringLiteral("bundle.zip"));
  QString reason;
  ASSERT_TRUE(writeSupportBundle(path, inputs, &reason)) << reason.toStdString();

  // unzip checks every entry's CRC and reads every file.
  const QString listing = unzip({QStringLiteral("-t"), path});
  EXPECT_TRUE(listing.contains(QStringLiteral("No errors detected"))) << listing.toStdString();
  const QString content = unzip({QStringLiteral("-p"), path});
  for (const char* file : {"versions.txt", "connection-states.txt", "network.txt", "settings.txt",
                           "logs/tesmir_vpn.log", "logs/tesmir_vpn.log.1"}) {
    EXPECT_TRUE(listing.contains(QLatin1String(file))) << file;
  }
  for (const Secret& secret : secrets) {
    EXPECT_FALSE(content.contains(secret.value)) << secret.kind;
  }
  // What support needs stays readable.
  for (const char* kept : {"Tesmir VPN 1.1.3+5", "default dev corvane_tun", "[Xray] core started",
                           "connection/mode = tunnel", "trojan://[REDACTED_CONFIG]",
                           "https://sub.example/get?[REDACTED]"}) {
    EXPECT_TRUE(content.contains(QLatin1String(kept))) << kept;
  }
}

TEST(SupportBundleTest, TheChecksumIsTheStandardOne) {
  EXPECT_EQ(crc32Of(QByteArray("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32Of(QByteArray()), 0u);
}

}  // namespace
}  // namespace tesmir::desktop
