// The helper's socket: every connection's peer read from the kernel, requests answered one
// by one, one tunnel at a time. The tunnel belongs to the connection that opened it: when
// that connection closes, for whatever reason, the tunnel is undone. The kill switch's hold
// belongs to no connection: it stays until its setter (or root) releases it, or the machine
// restarts, so a program that died leaves nothing leaking.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "peer_policy.h"
#include "tun_network.h"
#include "tunnel.h"

namespace tesmir::helper {

class HelperServer {
 public:
  // `listener` is a listening Unix stream socket; `stop_fd` a descriptor that turns readable
  // when the helper is to end (a signalfd). Neither is owned; `network` (the kill switch's
  // hold) outlives this object.
  HelperServer(int listener, int stop_fd, Tunnel& tunnel, corvane::platform::TunNetwork& network,
               PeerPolicy policy);
  ~HelperServer();
  HelperServer(const HelperServer&) = delete;
  HelperServer& operator=(const HelperServer&) = delete;

  // Serves until `stop_fd` turns readable; undoes an open tunnel before it returns.
  void Run();

 private:
  struct Connection {
    Peer peer;
    std::string input;
    std::chrono::steady_clock::time_point last_heard;
  };

  void Accept();
  // Reads what the connection sent and answers each whole request; false when it is to go.
  bool Serve(int fd, Connection& connection);
  Reply Answer(int fd, const Connection& connection, const std::string& payload, int* pass_fd);
  Reply AnswerHold(const Connection& connection, const Request& request);
  void Drop(int fd);
  void DropSilent();
  void Log(const std::string& line) const;

  int listener_;
  int stop_fd_;
  Tunnel& tunnel_;
  corvane::platform::TunNetwork& network_;
  PeerPolicy policy_;
  std::map<int, Connection> connections_;
  int owner_fd_ = -1;  // the connection whose tunnel is open
  uid_t owner_uid_ = 0;
  // Who set the kill switch's hold; unknown for a hold from before this helper's start, which
  // anyone allowed may then replace or release.
  std::optional<uid_t> hold_owner_uid_;
  bool held_;  // the hold stands, as last seen (every status looks again)
};

}  // namespace tesmir::helper
