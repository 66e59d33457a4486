// Keeps a running Xray VLESS server in step with devserver, for the demo world:
//
//  - every active device that devserver provisions becomes a client of the server's VLESS
//    inbound (its uuid, with the uuid as the statistics name), and a revoked one is removed,
//    through the core's own API ("xray api adu" / "rmu");
//  - the traffic the server counts per client is read and reset ("xray api statsquery -reset")
//    and added to that device's usage in devserver.
//
// It talks to devserver's test endpoints (/__test/vless-clients, /__test/device-usage), so
// devserver runs with --test-endpoints. Its log never names a uuid.
//
//   xray_user_sync --devserver http://127.0.0.1:PORT --xray PATH --api 127.0.0.1:PORT
//                  --tag INBOUND [--netns NAME] [--interval-ms N] [--once]
//
// --netns runs the xray commands inside that network namespace (where the server runs).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>
#include <optional>

namespace {

struct Options {
  QString devserver;
  QString xray;
  QString api;
  QString tag;
  QString netns;
  int intervalMs = 500;
};

void log(const QString& line) { QTextStream(stderr) << "[xray_user_sync] " << line << Qt::endl; }

class Sync {
 public:
  explicit Sync(Options options) : options_(std::move(options)) {}

  // One round: users first (so a new device is served at once), then usage. False when
  // devserver or the core could not be reached this time.
  bool round() {
    const bool users = syncUsers();
    const bool usage = reportUsage();
    return users && usage;
  }

 private:
  // Runs an "xray api" command; its output (which names uuids) stays here.
  std::optional<QByteArray> xrayApi(const QStringList& arguments) {
    QStringList argv{options_.xray, QStringLiteral("api")};
    argv += arguments;
    argv.insert(3, QStringLiteral("--server=") + options_.api);
    if (!options_.netns.isEmpty()) {
      argv = QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"),
                         options_.netns} +
             argv;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
      process.kill();
      process.waitForFinished(1000);
      log(QStringLiteral("xray api %1 failed").arg(arguments.value(0)));
      return std::nullopt;
    }
    return process.readAllStandardOutput();
  }

  std::optional<QJsonObject> request(const QByteArray& method, const QString& path,
                                     const QByteArray& body = {}) {
    QNetworkRequest request(QUrl(options_.devserver + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Devserver-Test", "1");  // what the test endpoints ask for
    request.setTransferTimeout(5000);
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
      log(QStringLiteral("devserver %1 answered %2").arg(path).arg(status));
      return std::nullopt;
    }
    return QJsonDocument::fromJson(reply->readAll()).object();
  }

  bool syncUsers() {
    const std::optional<QJsonObject> listed =
        request("GET", QStringLiteral("/__test/vless-clients"));
    if (!listed) return false;
    QSet<QString> wanted;
    for (const QJsonValue& client : listed->value("clients").toArray()) {
      const QString id = client.toObject().value("id").toString();
      if (!id.isEmpty()) wanted.insert(id);
    }
    const QSet<QString> toAdd = wanted - served_;
    const QSet<QString> toRemove = served_ - wanted;
    bool ok = true;
    if (!toAdd.isEmpty()) {
      QJsonArray clients;
      for (const QString& id : toAdd) clients.append(QJsonObject{{"id", id}, {"email", id}});
      // "adu" reads users from an inbound description; its port is required but not used.
      const QJsonObject inbound{
          {"tag", options_.tag},
          {"port", 1},
          {"protocol", "vless"},
          {"settings", QJsonObject{{"clients", clients}, {"decryption", "none"}}}};
      QTemporaryFile file;
      file.open();
      file.write(QJsonDocument(QJsonObject{{"inbounds", QJsonArray{inbound}}}).toJson());
      file.flush();
      if (xrayApi({QStringLiteral("adu"), file.fileName()})) {
        served_ += toAdd;
        log(QStringLiteral("added %1 device(s); serving %2").arg(toAdd.size()).arg(served_.size()));
      } else {
        ok = false;
      }
    }
    if (!toRemove.isEmpty()) {
      QStringList arguments{QStringLiteral("rmu"), QStringLiteral("-tag=") + options_.tag};
      arguments += QStringList(toRemove.begin(), toRemove.end());
      if (xrayApi(arguments)) {
        served_ -= toRemove;
        log(QStringLiteral("removed %1 device(s); serving %2")
                .arg(toRemove.size())
                .arg(served_.size()));
      } else {
        ok = false;
      }
    }
    return ok;
  }

  bool reportUsage() {
    const std::optional<QByteArray> output =
        xrayApi({QStringLiteral("statsquery"), QStringLiteral("-pattern"),
                 QStringLiteral("user>>>"), QStringLiteral("-reset")});
    if (!output) return false;
    // {"stat": [{"name": "user>>><uuid>>>>traffic>>>uplink", "value": N}, ...]}
    QHash<QString, QPair<qint64, qint64>> byUuid;
    for (const QJsonValue& stat :
         QJsonDocument::fromJson(*output).object().value("stat").toArray()) {
      const QStringList parts =
          stat.toObject().value("name").toString().split(QStringLiteral(">>>"));
      const qint64 value = static_cast<qint64>(stat.toObject().value("value").toDouble());
      if (parts.size() != 4 || value <= 0) continue;
      if (parts[3] == QLatin1String("uplink")) byUuid[parts[1]].first += value;
      if (parts[3] == QLatin1String("downlink")) byUuid[parts[1]].second += value;
    }
    if (byUuid.isEmpty()) return true;
    QJsonArray usage;
    qint64 total = 0;
    for (auto it = byUuid.constBegin(); it != byUuid.constEnd(); ++it) {
      usage.append(QJsonObject{{"vlessUuid", it.key()},
                               {"uplink", static_cast<double>(it->first)},
                               {"downlink", static_cast<double>(it->second)}});
      total += it->first + it->second;
    }
    const QByteArray body = QJsonDocument(QJsonObject{{"usage", usage}}).toJson();
    if (!request("POST", QStringLiteral("/__test/device-usage"), body)) return false;
    log(QStringLiteral("reported %1 bytes of %2 device(s)").arg(total).arg(byUuid.size()));
    return true;
  }

  Options options_;
  QNetworkAccessManager network_;
  QSet<QString> served_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption devserver("devserver", "devserver's base URL", "url");
  const QCommandLineOption xray("xray", "the xray program", "path");
  const QCommandLineOption api("api", "the server's API address", "host:port");
  const QCommandLineOption tag("tag", "the VLESS inbound's tag", "tag");
  const QCommandLineOption netns("netns", "run xray commands in this namespace", "name");
  const QCommandLineOption interval("interval-ms", "time between rounds", "ms", "500");
  const QCommandLineOption once("once", "one round, then exit (status 1 when it failed)");
  parser.addOptions({devserver, xray, api, tag, netns, interval, once});
  parser.process(app);
  Options options{parser.value(devserver), parser.value(xray),  parser.value(api),
                  parser.value(tag),       parser.value(netns), parser.value(interval).toInt()};
  if (options.devserver.isEmpty() || options.xray.isEmpty() || options.api.isEmpty() ||
      options.tag.isEmpty() || options.intervalMs <= 0) {
    parser.showHelp(2);
  }
  Sync sync(options);
  if (parser.isSet(once)) return sync.round() ? 0 : 1;

  // SIGINT and SIGTERM end it as they find it: it keeps no state of its own.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    sync.round();
    timer.start(options.intervalMs);
  });
  timer.start(0);
  log(QStringLiteral("following devserver every %1 ms").arg(options.intervalMs));
  return app.exec();
}
