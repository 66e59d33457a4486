// Transport failures on loopback: a server that never answers, and a server whose certificate is
// self-signed. Both become a BackendError without a code whose message names the failure.

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "backend/backend_error.h"
#include "backend_fixture.h"
#include "services/auth_service.h"

namespace tesmir::testing {
namespace {

// The server listens on a free port but never writes anything, so only the 300 ms request timeout
// ends the call.
TEST(TransportTest, AServerThatNeverAnswersTimesOut) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  BackendSettings settings;
  settings.endpoint = QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort());
  AppwriteConfig backend(settings, std::make_shared<MemoryCredentialStore>());
  backend.client().setRequestTimeout(std::chrono::milliseconds(300));

  const auto error = runTaskExpecting<BackendError>(backend.account().get());
  ASSERT_TRUE(error);
  // A transport failure has no HTTP status, so the error carries no code; only its message names
  // the cause.
  EXPECT_EQ(error->code(), std::nullopt);
  EXPECT_NE(error->message().value_or("").find("timeout"), std::string::npos)
      << error->message().value_or("");
  // The auth service turns the same transport failure into its own localized message for the user.
  const auto login = runTaskExpecting<AuthException>(
      AuthService(backend.account()).login("a@b.test", "password1"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->message(),
            "ارتباط با سرور Appwrite برقرار نشد. Endpoint و اینترنت/VPN را بررسی کنید.");
}

TEST(TransportTest, ASelfSignedCertificateIsRefused) {
  QTemporaryDir dir;
  const QString keyPath = dir.filePath("key.pem");
  const QString certPath = dir.filePath("cert.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                            keyPath, "-out", certPath});
  // Generating the RSA key can be slow, hence the 60 s wait.
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

  QFile keyFile(keyPath);
  QFile certFile(certPath);
  ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
  tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
  QSslServer server;
  server.setSslConfiguration(tls);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // The flag shows the TLS handshake really began. The refusal therefore comes from the
  // certificate and not from a failed connection.
  bool handshakeStarted = false;
  QObject::connect(&server, &QSslServer::startedEncryptionHandshake, &server,
                   [&handshakeStarted](QSslSocket*) { handshakeStarted = true; });

  BackendSettings settings;
  settings.endpoint = QStringLiteral("https://127.0.0.1:%1/v1").arg(server.serverPort());
  AppwriteConfig backend(settings, std::make_shared<MemoryCredentialStore>());
  const auto error = runTaskExpecting<BackendError>(backend.account().get());
  ASSERT_TRUE(error);
  EXPECT_TRUE(handshakeStarted);
  EXPECT_EQ(error->code(), std::nullopt);
  EXPECT_NE(error->message().value_or("").find("certificate refused"), std::string::npos)
      << error->message().value_or("");
}

}  // namespace
}  // namespace tesmir::testing
