// Who is at the other end of a connection, and whether they may open a tunnel.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tesmir::helper {

// What the kernel says about the peer of a Unix socket when it connected (SO_PEERCRED,
// SO_PEERGROUPS): nothing the peer itself claims.
struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// False when the kernel does not tell (the connection is then refused).
bool ReadPeer(int socket, Peer* peer);

struct PeerPolicy {
  std::string group = "tesmir-vpn";  // the members may open a tunnel where polkit is absent
  bool polkit = true;                // ask polkit where it runs
};

// Root may; where polkit runs (pkcheck and the system bus are there), polkit decides for the
// action kPolkitAction; elsewhere members of the policy's group may. False with one line in
// `why` otherwise.
bool MayOpenTunnel(const PeerPolicy& policy, const Peer& peer, std::string* why);

inline constexpr const char* kPolkitAction = "org.tesmir.vpn.tunnel";

}  // namespace tesmir::helper
