/*
 * Provides the per-test backend fixture and a log collector. A global Qt environment is registered
 * once during static initialisation. Each BackendTest gets a fresh devserver, an in-memory
 * credential store and a client on it. LogCapture installs a Qt message handler that appends every
 * message to one mutex-guarded buffer, and that buffer is shared by all captures.
 */
#include "backend_fixture.h"

#include <mutex>

namespace tesmir::testing {

namespace {

std::mutex gLogMutex;
std::string gLog;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  const std::lock_guard<std::mutex> lock(gLogMutex);
  gLog += message.toStdString();
  gLog += '\n';
}

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

LogCapture::LogCapture() {
  {
    const std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.clear();
  }
  // The replaced handler is kept so the destructor can restore it; nested captures write to the
  // same buffer, and each new capture clears it.
  _previous = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture() { qInstallMessageHandler(_previous); }

std::string LogCapture::text() const {
  const std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

void BackendTest::SetUp() {
  server = std::make_unique<DevServerProcess>();
  credentials = std::make_shared<MemoryCredentialStore>();
  backend = std::make_unique<AppwriteConfig>(server->settings(), credentials);
}

std::unique_ptr<AppwriteConfig> BackendTest::restartClient() {
  return std::make_unique<AppwriteConfig>(server->settings(), credentials);
}

void BackendTest::signIn(const std::string& email, const std::string& password) {
  runTask(backend->account().createEmailPasswordSession(email, password));
}

}  // namespace tesmir::testing
