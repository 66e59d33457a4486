/*
 * Runs a single-threaded poll loop for the helper's clients. Run waits on the stop descriptor, the
 * listener and every connection. Serve answers each whole frame through Answer and stamps each
 * reply with the tunnel state, its owner and the hold. The connection that opened the tunnel is
 * remembered; dropping it closes the tunnel, and other connections silent past kIdleLimit are
 * dropped. On stop, every connection is dropped and the tunnel closed.
 */
#include "helper_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame_socket.h"

namespace tesmir::helper {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One user's connections beyond this are closed at once, so no user can crowd out the
// others; the whole is bounded by the descriptors the helper may open.
constexpr std::size_t kMaxConnectionsPerUser = 16;
constexpr std::size_t kMaxConnections = 512;
// A connection that is silent this long (and holds no tunnel) is closed.
constexpr auto kIdleLimit = 30s;

Reply Refused(Refusal refusal, std::string message) {
  Reply reply;
  reply.refusal = refusal;
  reply.message = std::move(message);
  return reply;
}

}  // namespace

// held_ starts from what the network reports, so a hold left by an earlier run shows in replies;
// hold_owner_uid_ starts empty, so no one owns that hold.
HelperServer::HelperServer(int listener, int stop_fd, Tunnel& tunnel,
                           corvane::platform::TunNetwork& network, PeerPolicy policy)
    : listener_(listener),
      stop_fd_(stop_fd),
      tunnel_(tunnel),
      network_(network),
      policy_(std::move(policy)),
      held_(network_.TrafficHeld()) {}

// Drop closes each descriptor, and for the owner's connection also the tunnel.
HelperServer::~HelperServer() {
  while (!connections_.empty()) Drop(connections_.begin()->first);
}

void HelperServer::Log(const std::string& line) const {
  std::fprintf(stderr, "tesmir-vpn-helper: %s\n", line.c_str());
  std::fflush(stderr);
}

void HelperServer::Run() {
  for (;;) {
    // Rebuilt each turn because connections come and go: index 0 is the stop descriptor, 1 the
    // listener, connections from 2.
    std::vector<pollfd> waits{{stop_fd_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& [fd, connection] : connections_) waits.push_back({fd, POLLIN, 0});
    // The one-second timeout lets the idle check below run at least once a second even with no
    // traffic.
    const int ready = ::poll(waits.data(), waits.size(), 1000);
    if (ready < 0 && errno != EINTR) {
      Log(std::string("poll failed: ") + std::strerror(errno));
      break;
    }
    // Stop is checked first, so requests waiting in the same round go unanswered.
    if (ready > 0 && waits[0].revents != 0) break;
    for (std::size_t i = 2; ready > 0 && i < waits.size(); ++i) {
      if (waits[i].revents == 0) continue;
      const auto found = connections_.find(waits[i].fd);
      if (found != connections_.end() && !Serve(found->first, found->second)) Drop(found->first);
    }
    // New connections are accepted after serving, so they are first polled on the next turn.
    if (ready > 0 && waits[1].revents != 0) Accept();
    DropSilent();
  }
  while (!connections_.empty()) Drop(connections_.begin()->first);
  tunnel_.Close();
}

void HelperServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing more waiting (or out of descriptors: try again later)
    Connection connection;
    connection.last_heard = Clock::now();
    // A connection whose peer cannot be read is closed at once.
    if (!ReadPeer(fd, &connection.peer)) {
      ::close(fd);
      continue;
    }
    std::size_t same_user = 0;
    for (const auto& [other, known] : connections_)
      same_user += known.peer.uid == connection.peer.uid;
    // Counted before insertion: with 16 connections already open for a uid, the 17th is closed.
    if (same_user >= kMaxConnectionsPerUser || connections_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    connections_.emplace(fd, std::move(connection));
  }
}

bool HelperServer::Serve(int fd, Connection& connection) {
  // Frames already buffered are answered even at end of stream; the connection is then dropped,
  // because open is returned only after the loop.
  const bool open = ReceiveAvailable(fd, &connection.input);
  connection.last_heard = Clock::now();
  for (;;) {
    bool too_large = false;
    const auto payload = TakeFrame(&connection.input, &too_large);
    if (too_large) {
      SendFrame(fd, FormatReply(Refused(Refusal::kTooLarge, "the request is too large")), -1,
                nullptr);
      return false;
    }
    if (!payload) break;
    int pass_fd = -1;
    // Only a successful open sets pass_fd, so the tunnel's device descriptor travels with that
    // reply.
    Reply reply = Answer(fd, connection, *payload, &pass_fd);
    reply.tunnel_open = tunnel_.is_open();
    reply.owner = owner_uid_;
    reply.held = held_;
    std::string error;
    if (!SendFrame(fd, FormatReply(reply), pass_fd, &error)) {
      Log("reply to uid " + std::to_string(connection.peer.uid) + " lost: " + error);
      return false;
    }
  }
  return open;
}

Reply HelperServer::Answer(int fd, const Connection& connection, const std::string& payload,
                           int* pass_fd) {
  const uid_t uid = connection.peer.uid;
  std::string why;
  const auto request = ParseRequest(payload, &why);
  if (!request) {
    Log("refused a malformed request from uid " + std::to_string(uid) + ": " + why);
    return Refused(Refusal::kBadRequest, why);
  }
  switch (request->kind) {
    case RequestKind::kStatus:
      // The hold may have been removed by hand (nft): a status tells what stands now.
      held_ = network_.TrafficHeld();
      return {};
    case RequestKind::kOpen: {
      if (!MayOpenTunnel(policy_, connection.peer, &why)) {
        Log("refused to open a tunnel: " + why);
        return Refused(Refusal::kNotAllowed, why);
      }
      if (tunnel_.is_open()) {
        return Refused(Refusal::kBusy,
                       "a tunnel is open already (uid " + std::to_string(owner_uid_) + ")");
      }
      Log("opening the tunnel for uid " + std::to_string(uid));
      if (!tunnel_.Open(*request, &why)) return Refused(Refusal::kFailed, why);
      // Ties the tunnel's life to this connection: Drop closes the tunnel when the connection
      // goes.
      owner_fd_ = fd;
      owner_uid_ = uid;
      *pass_fd = tunnel_.device_fd();
      return {};
    }
    case RequestKind::kClose:
      if (!tunnel_.is_open()) return Refused(Refusal::kNoTunnel, "no tunnel is open");
      // Root may close any tunnel; any other user may close only the tunnel it opened.
      if (uid != 0 && uid != owner_uid_) {
        Log("refused uid " + std::to_string(uid) + " closing the tunnel of uid " +
            std::to_string(owner_uid_));
        return Refused(Refusal::kNotOwner, "the tunnel belongs to another user");
      }
      Log("closing the tunnel at the request of uid " + std::to_string(uid));
      tunnel_.Close();
      owner_fd_ = -1;
      // 0 is also root's uid, so a reply's owner field alone cannot tell "no tunnel" from "root's
      // tunnel"; tunnel_open tells them apart.
      owner_uid_ = 0;
      return {};
    case RequestKind::kHold:
    case RequestKind::kRelease:
      return AnswerHold(connection, *request);
  }
  return Refused(Refusal::kBadRequest, "unknown request");
}

Reply HelperServer::AnswerHold(const Connection& connection, const Request& request) {
  const uid_t uid = connection.peer.uid;
  std::string why;
  // Holding traffic back or letting it go changes the whole machine, like a tunnel does.
  if (!MayOpenTunnel(policy_, connection.peer, &why)) {
    Log("refused the kill switch to uid " + std::to_string(uid) + ": " + why);
    return Refused(Refusal::kNotAllowed, why);
  }
  // The owner check applies only while traffic is held and an owner is recorded: after a release,
  // or for a hold found at start, any permitted user may act, and root always may.
  if (hold_owner_uid_ && uid != 0 && uid != *hold_owner_uid_ && held_) {
    Log("refused uid " + std::to_string(uid) + " changing the kill switch of uid " +
        std::to_string(*hold_owner_uid_));
    return Refused(Refusal::kNotOwner, "the kill switch belongs to another user");
  }
  if (request.kind == RequestKind::kHold) {
    Log("holding traffic outside the tunnel for uid " + std::to_string(uid));
    if (!network_.HoldTraffic(request.servers, request.services, &why)) {
      Log("the kill switch failed: " + why);
      return Refused(Refusal::kFailed, why);
    }
    hold_owner_uid_ = uid;
    held_ = true;
    return {};
  }
  Log("releasing the kill switch at the request of uid " + std::to_string(uid));
  if (!network_.ReleaseTraffic(&why)) {
    Log("releasing the kill switch failed: " + why);
    return Refused(Refusal::kFailed, why);
  }
  hold_owner_uid_.reset();
  held_ = false;
  return {};
}

void HelperServer::Drop(int fd) {
  if (fd == owner_fd_) {
    Log("the client of the tunnel (uid " + std::to_string(owner_uid_) +
        ") is gone; closing the tunnel");
    tunnel_.Close();
    owner_fd_ = -1;
    owner_uid_ = 0;
  }
  connections_.erase(fd);
  ::close(fd);
}

void HelperServer::DropSilent() {
  const auto now = Clock::now();
  std::vector<int> silent;
  for (const auto& [fd, connection] : connections_) {
    // The tunnel owner's connection never idles out. Descriptors are collected first because Drop
    // erases from connections_, which is being iterated.
    if (fd != owner_fd_ && now - connection.last_heard > kIdleLimit) silent.push_back(fd);
  }
  for (const int fd : silent) Drop(fd);
}

}  // namespace tesmir::helper
