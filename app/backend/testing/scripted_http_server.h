#pragma once

// A loopback HTTP/1.1 server for tests of the backend client. Each request is answered with what
// the test's route gives; while held, answers wait until release(), so a test can let a request
// end after its caller is gone. An answer may also stream its body a piece at a time (a huge
// reply, a slow drip) until the client hangs up.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace tesmir::testing {

class ScriptedHttpServer {
 public:
  struct Request {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
      for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
      }
      return {};
    }
  };
  struct Answer {
    Answer(int status = 200, QByteArray body = {},
           QList<QPair<QByteArray, QByteArray>> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}

    int status;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // Content-Length is added
    // After the body: `pieces` times `piece`, each as soon as the client took the one before, or
    // one every `pieceEveryMs`. Content-Length counts them all, or is left out when
    // `announceLength` is false (the body then ends when the connection closes).
    QByteArray piece;
    qint64 pieces = 0;
    int pieceEveryMs = 0;
    bool announceLength = true;
  };
  using Route = std::function<Answer(const Request&)>;

  explicit ScriptedHttpServer(Route route) : _route(std::move(route)) {
    QObject::connect(&_server, &QTcpServer::newConnection, [this] { _accept(); });
  }

  bool listen() { return _server.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return _server.serverPort(); }
  // http://127.0.0.1:<port>
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

  void hold() { _held = true; }
  // Answers every request that waits, and the later ones at once.
  void release() {
    _held = false;
    auto waiting = std::move(_waiting);
    _waiting.clear();
    for (const auto& [socket, request] : waiting) {
      if (socket) _answer(socket, request);
    }
  }

  const QList<Request>& requests() const { return _requests; }
  int connections() const { return _connections; }
  // Body bytes of streamed answers written so far.
  qint64 streamedBytes() const { return _streamedBytes; }

  // Runs the event loop until `count` requests arrived (false after `ms`).
  bool waitForRequests(qsizetype count, int ms = 10000) {
    return runUntil([&] { return _requests.size() >= count; }, ms);
  }

  static bool runUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

 private:
  void _accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      ++_connections;
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        _readRequests(socket, *buffer);
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void _readRequests(QTcpSocket* socket, QByteArray& buffer) {
    for (;;) {
      const qsizetype end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      Request request;
      const QList<QByteArray> lines = buffer.left(end).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.target = first.value(1);
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
      }
      if (buffer.size() < end + 4 + length) return;
      request.body = buffer.mid(end + 4, length);
      buffer.remove(0, end + 4 + length);
      _requests.append(request);
      if (_held) {
        _waiting.append({QPointer<QTcpSocket>(socket), request});
      } else {
        _answer(socket, request);
      }
    }
  }

  void _answer(QTcpSocket* socket, const Request& request) {
    const Answer answer = _route(request);
    QByteArray text = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
    for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
    if (answer.announceLength) {
      const qint64 length = answer.body.size() + answer.piece.size() * answer.pieces;
      text += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    } else {
      text += "Connection: close\r\n\r\n";
    }
    text += answer.body;
    socket->write(text);
    if (answer.pieces > 0) _stream(socket, answer);
  }

  // Writes the pieces while the client reads them; stops when it hangs up.
  void _stream(QTcpSocket* socket, const Answer& answer) {
    auto left = std::make_shared<qint64>(answer.pieces);
    const QByteArray piece = answer.piece;
    const bool closeAtEnd = !answer.announceLength;
    auto writeOne = [this, socket, left, piece, closeAtEnd] {
      if (*left <= 0 || socket->state() != QAbstractSocket::ConnectedState) return false;
      socket->write(piece);
      _streamedBytes += piece.size();
      if (--*left == 0 && closeAtEnd) socket->disconnectFromHost();
      return true;
    };
    if (answer.pieceEveryMs > 0) {
      auto* timer = new QTimer(socket);
      QObject::connect(timer, &QTimer::timeout, socket, [timer, writeOne] {
        if (!writeOne()) timer->stop();
      });
      timer->start(answer.pieceEveryMs);
      return;
    }
    // Keeps about one piece waiting in the socket, so the pace is the client's.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, writeOne, piece] {
      if (socket->bytesToWrite() < piece.size()) writeOne();
    });
    writeOne();
  }

  Route _route;
  QTcpServer _server;
  bool _held = false;
  QList<QPair<QPointer<QTcpSocket>, Request>> _waiting;
  QList<Request> _requests;
  int _connections = 0;
  qint64 _streamedBytes = 0;
};

}  // namespace tesmir::testing
