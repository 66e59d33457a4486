// The demo world's web site: a small page behind the VPN server that the client reaches only
// through the tunnel, and /bytes/<n> for traffic that shows in the usage counters.
//
//   demo_site ADDRESS PORT
//
// Plain HTTP/1.1, one request per connection.
#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

namespace {

// A request head must end within 16384 bytes, or the connection is aborted.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// Largest /bytes/<n> body served: 536,870,912 bytes.
constexpr qint64 kMaxBytes = 512LL * 1024 * 1024;

const char kPage[] =
    "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
    "<title>Tesmir demo site</title></head><body>"
    "<h1>سایت نمایشی تسمیر</h1>"
    "<p>Tesmir demo site: reached through the tunnel.</p></body></html>\n";

QByteArray response(int status, const QByteArray& type, const QByteArray& body) {
  // answer only produces 200, 404 and 400, so any other status would fall to "Bad Request".
  const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
  return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The answer to a request line such as "GET /bytes/1000 HTTP/1.1".
QByteArray answer(const QByteArray& requestLine) {
  // Anything but GET or HEAD, or a line with no path, gets 400.
  const QList<QByteArray> words = requestLine.split(' ');
  if (words.size() < 2 || (words[0] != "GET" && words[0] != "HEAD")) {
    return response(400, "text/plain", "bad request\n");
  }
  const QByteArray path = words[1];
  // At most 10 digits, so the number always fits a qint64 before the limit check; "/bytes/1000"
  // yields 1000 'x' bytes, while "/bytes/" and "/bytes/-1" fall through to 404.
  static const QRegularExpression kBytes(QStringLiteral("^/bytes/(\\d{1,10})$"));
  const auto match = kBytes.match(QString::fromLatin1(path));
  if (match.hasMatch()) {
    const qint64 count = match.captured(1).toLongLong();
    if (count > kMaxBytes) return response(400, "text/plain", "too many bytes\n");
    return response(200, "application/octet-stream", QByteArray(count, 'x'));
  }
  if (path == "/" || path == "/index.html") {
    return response(200, "text/html; charset=utf-8", QByteArray(kPage));
  }
  return response(404, "text/plain", "not found\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  const QHostAddress address(arguments.value(1));
  bool portOk = false;
  const quint16 port = static_cast<quint16>(arguments.value(2).toUInt(&portOk));
  if (address.isNull() || !portOk) {
    QTextStream(stderr) << "usage: demo_site ADDRESS PORT\n";
    return 2;
  }
  QTcpServer server;
  QObject::connect(&server, &QTcpServer::newConnection, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        // peek leaves the bytes in the socket, so a head split across several readyRead signals is
        // read again whole on the next one.
        const QByteArray head = socket->peek(kMaxRequestHead);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
          // A full 16384 bytes without the blank line ends the connection; a shorter head waits
          // for more data.
          if (head.size() >= kMaxRequestHead) socket->abort();
          return;
        }
        // Consumes the head and its blank line; any request body stays unread, since only the
        // request line is used.
        socket->read(end + 4);
        const QByteArray line = head.left(head.indexOf("\r\n"));
        QByteArray reply = answer(line);
        // HEAD keeps every header of the GET reply, Content-Length included, and loses the body
        // after the blank line.
        if (line.startsWith("HEAD ")) reply.truncate(reply.indexOf("\r\n\r\n") + 4);
        socket->write(reply);
        // Closes once the reply is written; the disconnected signal then deletes the socket.
        socket->disconnectFromHost();
      });
    }
  });
  if (!server.listen(address, port)) {
    QTextStream(stderr) << "demo_site: cannot listen: " << server.errorString() << "\n";
    return 1;
  }
  QTextStream(stdout) << "demo site on http://" << address.toString() << ":" << port << Qt::endl;
  return app.exec();
}
