#pragma once

// The settings of the backend access and the tunnel check, read from one INI file with environment
// overrides.
//
// The file is the one named by TESMIR_SETTINGS, else "tesmir.ini" beside the program (a commented
// sample: app/backend/tesmir.ini.example). Its keys,
// all in the group [backend]:
//   endpoint        the backend's API address, ending in /v1     env TESMIR_BACKEND_ENDPOINT
//   project_id      the backend project identifier                env TESMIR_BACKEND_PROJECT_ID
//   payment_host    host of the payment endpoint (or a base URL)  env TESMIR_PAYMENT_HOST
//   gateway_host    host of the payment gateway's pages           env TESMIR_GATEWAY_HOST
//   application_id  the application identifier                   env TESMIR_APPLICATION_ID
//   probe_url       what a check of the tunnel asks for through it env TESMIR_PROBE_URL
// A missing value keeps the production default below. Plain HTTP is accepted only when the host
// is a loopback address; every other address must use HTTPS, with certificate checks always on.

#include <QString>
#include <QUrl>

namespace tesmir {

struct BackendSettings {
  QString endpoint = QStringLiteral("https://backend.tesmir.example/v1");
  QString projectId = QStringLiteral("tesmir-vpn");
  QString paymentHost = QStringLiteral("pay.tesmir.example");
  QString gatewayHost = QStringLiteral("gateway.zibal.ir");
  QString applicationId = QStringLiteral("ir.tesmir.tesmir_vpn");  // must end in "tesmir_vpn"
  // Any answer counts; it carries nothing of the user's, so plain HTTP is fine here.
  QString probeUrl = QStringLiteral("https://www.gstatic.com/generate_204");

  // The payment endpoint's base address: https://<payment host>, or the URL given in full.
  QUrl paymentBaseUrl() const;
};

// Reads the settings file (if any) and then the environment overrides.
BackendSettings loadBackendSettings();
BackendSettings loadBackendSettings(const QString& iniPath);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const QString& host);

// HTTPS anywhere, plain HTTP only to a loopback host. Anything else (no host, another scheme,
// plain HTTP to a remote host) is refused, with the reason in *reason.
bool isAllowedBackendUrl(const QUrl& url, QString* reason = nullptr);

}  // namespace tesmir
