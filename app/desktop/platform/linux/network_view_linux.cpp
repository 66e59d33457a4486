// Linux: the route lookups and the report come from iproute2's `ip` (the kernel's own answer,
// policy rules included), the DNS servers from resolv.conf.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include "desktop/network_view.h"

namespace tesmir::desktop {
namespace {

// Fixed locations are tried first, then a search of PATH. An empty result makes lookUpRoute answer
// not found and networkReport print "(ip not found)".
QString ipTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (QFile::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
  }
  return QStandardPaths::findExecutable(QStringLiteral("ip"));
}

struct ToolOutput {
  bool ok = false;
  QString text;
};

// Output and errors are merged into one text. After 5 s the process is killed and "(no answer)"
// returned. ok needs a normal exit with code 0, but the text is returned either way for the
// report.
ToolOutput run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(1000);
    return {false, QStringLiteral("(no answer)")};
  }
  const QString text = QString::fromUtf8(process.readAll());
  return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, text};
}

QList<QHostAddress> nameserversIn(const QString& path) {
  QFile file(path);
  QList<QHostAddress> servers;
  if (!file.open(QIODevice::ReadOnly)) return servers;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QList<QByteArray> words = raw.simplified().split(' ');
    if (words.size() < 2 || words[0] != "nameserver") continue;
    // A link-local IPv6 server may carry its device ("fe80::1%eth0").
    const QHostAddress address(QString::fromLatin1(words[1]));
    if (!address.isNull()) servers.append(address);
  }
  return servers;
}

}  // namespace

RouteAnswer lookUpRoute(const QHostAddress& destination) {
  const QString ip = ipTool();
  if (ip.isEmpty()) return {};
  const ToolOutput output = run(ip, {QStringLiteral("-o"), QStringLiteral("route"),
                                     QStringLiteral("get"), destination.toString()});
  if (!output.ok) return {};
  static const QRegularExpression kDevice(QStringLiteral("\\bdev\\s+(\\S+)"));
  const QRegularExpressionMatch match = kDevice.match(output.text);
  if (!match.hasMatch()) return {};
  return {true, match.captured(1)};
}

QList<QHostAddress> systemDnsServers() {
  // The upstream list replaces this one only when the list is non-empty and every entry is
  // loopback. An empty resolv.conf therefore stays empty.
  QList<QHostAddress> servers = nameserversIn(QStringLiteral("/etc/resolv.conf"));
  // systemd-resolved's stub (127.0.0.53) forwards to the servers it lists here.
  const bool onlyStub = !servers.isEmpty() && std::all_of(servers.begin(), servers.end(),
                                                          [](const QHostAddress& address) {
                                                            return address.isLoopback();
                                                          });
  if (onlyStub) {
    const QList<QHostAddress> upstream =
        nameserversIn(QStringLiteral("/run/systemd/resolve/resolv.conf"));
    // When the resolved file is missing or lists nothing, the stub addresses are returned as they
    // are.
    if (!upstream.isEmpty()) return upstream;
  }
  return servers;
}

// Four ip commands, each headed by a "$ ip ..." line, followed by whichever resolv.conf files can
// be read. A failing command still adds its text.
QString networkReport() {
  QString report;
  const QString ip = ipTool();
  const QList<QStringList> commands = {
      {QStringLiteral("address"), QStringLiteral("show")},
      {QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
       QStringLiteral("all")},
      {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"),
       QStringLiteral("table"), QStringLiteral("all")},
      {QStringLiteral("rule"), QStringLiteral("show")},
  };
  for (const QStringList& arguments : commands) {
    report += QStringLiteral("$ ip ") + arguments.join(QLatin1Char(' ')) + QLatin1Char('\n');
    report += ip.isEmpty() ? QStringLiteral("(ip not found)\n") : run(ip, arguments).text;
    report += QLatin1Char('\n');
  }
  for (const char* path : {"/etc/resolv.conf", "/run/systemd/resolve/resolv.conf"}) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) continue;
    report += QStringLiteral("$ cat ") + QString::fromLatin1(path) + QLatin1Char('\n');
    report += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
  }
  return report;
}

}  // namespace tesmir::desktop
