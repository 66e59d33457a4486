/*
 * Keeps session secrets in the OS credential store through QtKeychain, with one job per operation
 * built from the service name and the key. Each operation starts its job through runJob, waits for
 * the finished signal, reads the job's error and data, and then schedules the job for deletion. A
 * missing entry counts as an ordinary outcome and is not logged. Other failures are logged with
 * the keychain's error text only, never with the secret.
 */
#include "backend/credential_store.h"
#include "backend/debug_log.h"

#include <QDebug>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace tesmir {

namespace {

// Runs a keychain job to its end. The job is deleted later, never inside its own signal.
template <typename JobT>
QCoro::Task<void> runJob(JobT* job) {
  // Auto-delete is off so the job still exists after finished fires, letting the caller read
  // error() and textData(); each caller then calls deleteLater itself.
  job->setAutoDelete(false);
  // With the fallback off, a platform without a credential store makes the job fail rather than
  // keep the secret in a plain file.
  job->setInsecureFallback(false);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString serviceName)
    : _serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
  auto* job = new QKeychain::ReadPasswordJob(_serviceName);
  job->setKey(key);
  co_await runJob(job);
  std::optional<QString> secret;
  if (job->error() == QKeychain::NoError) {
    secret = job->textData();
  } else if (job->error() != QKeychain::EntryNotFound) {
    logEvent("CredentialStore", "Could not read the saved session: " + job->errorString());
  }
  job->deleteLater();
  co_return secret;
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString secret) {
  auto* job = new QKeychain::WritePasswordJob(_serviceName);
  job->setKey(key);
  job->setTextData(secret);
  co_await runJob(job);
  // On failure the secret is not kept anywhere, so the session only lasts for this run.
  const bool stored = job->error() == QKeychain::NoError;
  if (!stored) {
    logEvent("CredentialStore",
             "No credential store; the session is not kept: " + job->errorString());
  }
  job->deleteLater();
  co_return stored;
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
  auto* job = new QKeychain::DeletePasswordJob(_serviceName);
  job->setKey(key);
  co_await runJob(job);
  // Removing a key that is not there counts as done, so a sign-out without a saved session logs
  // nothing.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    logEvent("CredentialStore", "Could not remove the saved session: " + job->errorString());
  }
  job->deleteLater();
}

}  // namespace tesmir
