// Starts the real program off screen, with no session kept and the backend unreachable on
// loopback (so the gate shows the login screen at once), and prints:
//   - the cold start to the first frame of the login screen, median of 10 starts (target ≤ 800 ms);
//   - the resident memory after 10 s idle on the login screen (target ≤ 150 MB).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kStarts = 10;
constexpr int kIdleSeconds = 10;

QProcessEnvironment benchEnvironment(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("TESMIR_INSTANCE_KEY"),
                     QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  // Nothing listens on the discard port: the session check answers "signed out" at once.
  environment.insert(QStringLiteral("TESMIR_BACKEND_ENDPOINT"),
                     QStringLiteral("http://127.0.0.1:9/v1"));
  // A fresh home: no settings and no session from an earlier run.
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  return environment;
}

// Starts the program and waits for its login screen; the elapsed milliseconds, or nothing.
std::optional<qint64> startToLoginScreen(QProcess& program, const QString& home) {
  program.setProcessEnvironment(benchEnvironment(home));
  program.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer elapsed;
  elapsed.start();
  program.start(QStringLiteral(TESMIR_HOST_PROGRAM), {QStringLiteral("--report-startup")});
  QByteArray output;
  while (!output.contains("first frame of the login screen")) {
    if (elapsed.elapsed() > 30000 || !program.waitForReadyRead(30000)) {
      std::fprintf(stderr, "no login screen; output:\n%s\n", output.constData());
      return std::nullopt;
    }
    output += program.readAll();
  }
  return elapsed.elapsed();
}

void stop(QProcess& program) {
  program.terminate();
  if (!program.waitForFinished(5000)) program.kill();
  program.waitForFinished(2000);
}

qint64 residentKilobytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QTemporaryDir home;

  std::vector<qint64> starts;
  for (int run = 0; run < kStarts; ++run) {
    QProcess program;
    const auto millis = startToLoginScreen(program, home.path());
    stop(program);
    if (!millis) return 1;
    starts.push_back(*millis);
  }
  std::sort(starts.begin(), starts.end());
  const double median = (starts[kStarts / 2 - 1] + starts[kStarts / 2]) / 2.0;
  std::printf(
      "startup: first frame of the login screen, median of %d: %.0f ms (min %lld, max %lld; target "
      "<= 800 ms)\n",
      kStarts, median, static_cast<long long>(starts.front()),
      static_cast<long long>(starts.back()));

  QProcess program;
  if (!startToLoginScreen(program, home.path())) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const qint64 kilobytes = residentKilobytes(program.processId());
  stop(program);
  std::printf(
      "startup: resident memory after %d s idle on the login screen: %.1f MB (target <= 150 MB)\n",
      kIdleSeconds, kilobytes / 1024.0);
  return 0;
}
