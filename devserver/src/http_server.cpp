/*
 * Accepts TCP connections on the loopback address and serves HTTP/1.1 on each through Boost.Beast,
 * one asynchronous step at a time on the io_context thread. HttpServer owns the acceptor and a
 * list of weak pointers. Each HttpConnection is kept alive only by the shared pointer captured in
 * its pending handler, so it is freed once its last operation ends. A connection loops through
 * waitForRequest, readHeader, onHeader, readBody, answer and write. A broken request goes to
 * refuse instead, which writes an error and drains the rest of the input before closing. When the
 * cap is reached, makeRoom closes the connection that has waited longest for a request.
 */
#include "http_server.h"

#include "request_log.h"
#include "router.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QUrl>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <optional>

namespace devserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::size_t connectionCapForDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  // Only the soft limit counts, and a failed query or an unlimited one gives 1024 directly.
  // Examples: a limit of 1024 gives 256; 20 gives 5, raised to 8; 10000 gives 2500, lowered to
  // 1024.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 8, 1024);
}

namespace {

using Response = http::response<http::string_body>;

// The request as the router sees it: the path percent-decoded, the query as sent.
HttpRequest toRouterRequest(const http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = QString::fromLatin1(message.method_string().data(),
                                       static_cast<qsizetype>(message.method_string().size()));
  // The target splits at its first '?'. With none, find gives npos, substr keeps the whole target
  // as the path, and rawQuery stays empty. Example: "/v1/a%20b?x=1" gives path "/v1/a b" and query
  // "x=1", still encoded.
  const std::string_view target(message.target().data(), message.target().size());
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  request.path =
      QUrl::fromPercentEncoding(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  if (question != std::string_view::npos) {
    const std::string_view query = target.substr(question + 1);
    request.rawQuery = QByteArray(query.data(), static_cast<qsizetype>(query.size()));
  }
  for (const auto& field : message) {
    request.headers.append(
        {QByteArray(field.name_string().data(), static_cast<qsizetype>(field.name_string().size())),
         QByteArray(field.value().data(), static_cast<qsizetype>(field.value().size()))});
  }
  request.body = QByteArray(message.body().data(), static_cast<qsizetype>(message.body().size()));
  return request;
}

// What a request that breaks the HTTP rules or the limits gets, before any route sees it.
struct Refusal {
  http::status status;
  QString message;
};

// Size and Content-Length errors get their own status. Any other error of Beast's HTTP category is
// a malformed request, except end_of_stream and partial_message, where the peer closed before or
// during a message. Timeouts and socket errors belong to other categories and get no answer.
// end_of_stream serves only to name the HTTP category.
std::optional<Refusal> refusalForReadError(const beast::error_code& error) {
  if (error == http::error::header_limit) {
    return Refusal{http::status::request_header_fields_too_large,
                   QStringLiteral("Request header fields too large")};
  }
  if (error == http::error::body_limit) {
    return Refusal{http::status::payload_too_large, QStringLiteral("Request body too large")};
  }
  if (error == http::error::bad_content_length) {
    return Refusal{http::status::bad_request, QStringLiteral("Invalid Content-Length")};
  }
  if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message) {
    return Refusal{http::status::bad_request, QStringLiteral("Malformed request")};
  }
  return std::nullopt;  // the peer went away or took too long: nothing to answer
}

// An IPv4 caller on a dual-stack socket reads as ::ffff:a.b.c.d; it is shown as a.b.c.d.
QString callerAddress(const tcp::socket& socket) {
  beast::error_code error;
  asio::ip::address peer = socket.remote_endpoint(error).address();
  if (error) return {};
  if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
    peer = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
  }
  return QString::fromStdString(peer.to_string());
}

}  // namespace

// Every asynchronous handler captures shared_from_this(), and the server keeps only weak pointers,
// so the object lives while an operation is pending on it. reading_ and waitingSince_ tell
// makeRoom whether closing it would drop an answer, and for how long it has waited.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(HttpServer& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {}

  void start() { waitForRequest(); }

  // Idle, or partway through reading a request: closing it loses no answer.
  bool waitingForRequest() const { return reading_; }
  // Since when it has waited for the request it is reading.
  std::chrono::steady_clock::time_point waitingSince() const { return waitingSince_; }

  // Closing cancels any pending read or write. Its handler then gets an error and calls close
  // again, and the errors of both calls are discarded.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  const HttpLimits& limits() const { return server_.limits_; }

  // Each request gets a fresh parser, because a Beast parser reads one message only. The header
  // and body limits are applied to that parser. reading_ and waitingSince_ are set first, so from
  // this point makeRoom may choose this connection.
  void waitForRequest() {
    reading_ = true;
    waitingSince_ = std::chrono::steady_clock::now();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
    parser_->body_limit(limits().maxBodyBytes);
    if (buffer_.size() > 0) {
      readHeader();  // the next request arrived with the last one
      return;
    }
    // An empty buffer means the connection is idle. The first bytes are awaited under the idle
    // timeout, and the shorter header timeout starts only in readHeader once they arrive. Any
    // error here, the timeout included, closes without an answer.
    stream_.expires_after(limits().idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code error, std::size_t n) {
                              if (error) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    stream_.expires_after(limits().headerTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) return self->onReadError(error);
                              self->onHeader();
                            });
  }

  void onHeader() {
    const auto& message = parser_->get();
    if (message.target().size() > limits().maxTargetBytes) {
      return refuse({http::status::uri_too_long, QStringLiteral("Request URI too long")});
    }
    // A Transfer-Encoding that does not end in chunked leaves the body's length unknown.
    if (message.count(http::field::transfer_encoding) > 0 && !parser_->chunked()) {
      return refuse({http::status::bad_request, QStringLiteral("Unsupported Transfer-Encoding")});
    }
    if (parser_->is_done()) return answer();
    // A client that asked to wait gets an interim 100 Continue before its body is read. going is
    // captured so that this response outlives the write.
    if (beast::iequals(message[http::field::expect], "100-continue")) {
      auto going = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                      message.version());
      stream_.expires_after(limits().bodyTimeout);
      http::async_write(stream_, *going,
                        [self = shared_from_this(), going](beast::error_code error, std::size_t) {
                          if (error) return self->close();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    stream_.expires_after(limits().bodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->onReadError(error);
                       self->answer();
                     });
  }

  void onReadError(const beast::error_code& error) {
    if (const std::optional<Refusal> refusal = refusalForReadError(error)) return refuse(*refusal);
    close();
  }

  // reading_ is cleared first, so makeRoom will not close this connection while its answer is made
  // and written. The router runs synchronously, so nothing else runs on this thread until it
  // returns.
  void answer() {
    reading_ = false;
    QElapsedTimer timer;
    timer.start();
    const http::request<http::string_body>& message = parser_->get();
    HttpRequest input = toRouterRequest(message);
    input.peerAddress = callerAddress(stream_.socket());
    const HttpResponse output = routeRequest(server_.context_, input);

    auto response = std::make_shared<Response>();
    response->version(message.version());
    response->result(static_cast<unsigned>(output.status));
    // insert, unlike set, adds a field even when the name is already present, so repeated headers
    // such as several Set-Cookie all reach the client.
    for (const auto& [name, value] : output.headers) {
      response->insert(
          beast::string_view(name.constData(), static_cast<std::size_t>(name.size())),
          beast::string_view(value.constData(), static_cast<std::size_t>(value.size())));
    }
    response->content_length(static_cast<std::uint64_t>(output.body.size()));
    // A HEAD answer tells the body's length but carries no body.
    if (message.method() != http::verb::head) response->body() = output.body.toStdString();
    // This mirrors the request: HTTP/1.0 without keep-alive, or Connection: close, ends the
    // connection after this write.
    response->keep_alive(message.keep_alive());
    logRequest(input.method, input.path, output.status, timer.nsecsElapsed());
    write(std::move(response));
  }

  // Answers in the backend's error shape and closes: what follows a broken request cannot be
  // trusted to start where the next request starts.
  void refuse(const Refusal& refusal) {
    reading_ = false;
    const int status = static_cast<int>(refusal.status);
    const HttpResponse error =
        HttpResponse::json(status, QJsonObject{{"message", refusal.message},
                                               {"code", status},
                                               {"type", QStringLiteral("general_bad_request")},
                                               {"version", kProtocolVersion}});
    // The reply is HTTP/1.1 (11) whatever the request carried. prepare_payload sets Content-Length
    // from the JSON body. The log shows dashes and zero time because method and path may be
    // unknown here.
    auto response = std::make_shared<Response>(refusal.status, 11);
    response->set(http::field::content_type, "application/json");
    response->body() = error.body.toStdString();
    response->prepare_payload();
    response->keep_alive(false);
    logRequest(QStringLiteral("-"), QStringLiteral("-"), status, 0);
    write(std::move(response), /*lingerBeforeClosing=*/true);
  }

  // The response is captured in the handler so it outlives the asynchronous write. After writing,
  // keep-alive goes on to the next request, a refusal drains before closing, and anything else
  // closes at once. Every refusal has keep_alive false, so it always reaches the drain.
  void write(std::shared_ptr<Response> response, bool lingerBeforeClosing = false) {
    stream_.expires_after(limits().bodyTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, lingerBeforeClosing](
                          beast::error_code error, std::size_t) {
                        if (error) return self->close();
                        if (response->keep_alive()) return self->waitForRequest();
                        if (lingerBeforeClosing) return self->lingerAndClose();
                        self->close();
                      });
  }

  // Closing a socket with unread bytes resets the connection, and the reset may throw away the
  // answer before the client read it. So after a refusal the rest of what the client sends is
  // read and dropped (for a short while and up to a bound) before the socket closes.
  void lingerAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // One deadline covers the whole drain: drain does not reset the timer, so draining stops at
    // most two seconds after this.
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16384),
                            [self = shared_from_this()](beast::error_code error, std::size_t n) {
                              // The count is raised before the check, so the read that crosses the
                              // bound is included. Example: once 4 MiB plus one byte have been
                              // dropped in total, the socket closes. End of stream, the deadline
                              // or any error also close it.
                              self->drained_ += n;
                              if (error || self->drained_ > kMaxDrainedBytes) return self->close();
                              self->drain();
                            });
  }

  HttpServer& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // This is true from construction until answer or refuse. makeRoom closes only connections where
  // it is true.
  bool reading_ = true;
  std::chrono::steady_clock::time_point waitingSince_;
  std::size_t drained_ = 0;
  static constexpr std::size_t kMaxDrainedBytes = 4 * 1024 * 1024;
};

HttpServer::HttpServer(asio::io_context& io, ServerContext& context, HttpLimits limits)
    : io_(io), context_(context), limits_(limits), acceptor_(io), acceptPause_(io) {}

// Closing the acceptor makes the pending accept finish with operation_aborted, which ends the
// accept loop. Live connections are closed through whichever weak pointers still lock.
HttpServer::~HttpServer() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  for (const auto& weak : connections_) {
    if (auto connection = weak.lock()) connection->close();
  }
}

std::uint16_t HttpServer::listen(std::uint16_t port) {
  beast::error_code error;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return 0;
  accept();
  // The bound port is read back, so a request for port 0 returns the port the system picked.
  return acceptor_.local_endpoint().port();
}

void HttpServer::accept() {
  acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors (or another passing failure): free one and try again a little later
      // instead of spinning on a listening socket that stays readable.
      if (error == asio::error::no_descriptors) makeRoom();
      // The 50 ms pause keeps an error that persists from becoming a busy loop. A cancelled timer
      // does not restart accepting.
      acceptPause_.expires_after(std::chrono::milliseconds(50));
      acceptPause_.async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    onAccepted(std::move(socket));
    accept();
  });
}

void HttpServer::onAccepted(tcp::socket socket) {
  connections_.remove_if([](const std::weak_ptr<HttpConnection>& weak) { return weak.expired(); });
  // When the server is full, the connection that has waited longest for a request gives way. If
  // every connection is answering, makeRoom frees nothing and the second check closes the new
  // socket.
  if (connections_.size() >= limits_.maxConnections) makeRoom();
  if (connections_.size() >= limits_.maxConnections) {
    beast::error_code ignored;
    socket.close(ignored);  // every connection is being answered: this one waits for none
    return;
  }
  auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
  connections_.push_back(connection);
  connection->start();
}

void HttpServer::makeRoom() {
  // Expired entries and connections that are answering or writing are skipped. On a tie the
  // earlier entry stays, because only a strictly older waitingSince replaces it. The iterator is
  // kept so that the entry can be erased without a second search.
  auto longest = connections_.end();
  std::shared_ptr<HttpConnection> chosen;
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    auto connection = it->lock();
    if (!connection || !connection->waitingForRequest()) continue;
    if (!chosen || connection->waitingSince() < chosen->waitingSince()) {
      chosen = std::move(connection);
      longest = it;
    }
  }
  if (!chosen) return;
  chosen->close();
  connections_.erase(longest);
}

}  // namespace devserver
