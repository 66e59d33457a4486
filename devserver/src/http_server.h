#pragma once

#include "http_limits.h"
#include "server_context.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <list>
#include <memory>

namespace devserver {

class HttpConnection;

// The HTTP front, on Boost.Beast: reads each request within the limits (body, header block,
// target length, a valid Content-Length, time-outs), lets the router answer it and writes the
// reply with every header the router set (several Set-Cookie included). Keep-alive, HTTP/1.0 and
// "Connection: close" are honoured. At most `maxConnections` are open; a new one pushes out the
// connection that has waited longest for a request.
//
// One line per request goes to the log: method, path, status and time; never a header or a body,
// so no password, session, ticket or token reaches the log.
//
// Everything runs on the thread that runs the io_context, one request at a time, as the store
// expects.
class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, ServerContext& context, HttpLimits limits);
  ~HttpServer();

  // Listens on 127.0.0.1; returns the port, or 0 when it cannot.
  std::uint16_t listen(std::uint16_t port);

 private:
  friend class HttpConnection;

  void accept();
  void onAccepted(boost::asio::ip::tcp::socket socket);
  // Makes room for one more connection: closes the one that has waited longest for a request.
  void makeRoom();

  boost::asio::io_context& io_;
  ServerContext& context_;
  HttpLimits limits_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  std::list<std::weak_ptr<HttpConnection>> connections_;
};

}  // namespace devserver
