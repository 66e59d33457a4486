// The messages between the tunnel helper (the one privileged part) and its clients.
//
// A message is a frame: its length as four bytes, most significant first, then that many
// bytes of text. The text is lines ended by "\n": the protocol line, the request or reply
// kind, then "key value" lines. Every request gets exactly one reply. The helper checks a
// request against the tunnel's fixed shape before it does anything: our two device names,
// our address, the routes that split the address space, host routes only for the server
// addresses the client names (IP literals, never special-purpose ones or our own range),
// DNS servers as IP literals. helper/README.md shows the format with examples.
//
// Standard library only: the Linux helper, the Windows service and the plug-in's client
// side share this code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmir::helper {

inline constexpr std::string_view kProtocolLine = "tesmir-vpn-helper 1";
inline constexpr std::size_t kFrameHeaderSize = 4;
// Far above what the largest valid request needs (about 1 KiB), far below harm.
inline constexpr std::size_t kMaxMessageSize = 16 * 1024;
inline constexpr std::size_t kMaxServerAddresses = 16;
inline constexpr std::size_t kMaxDnsServers = 4;
// The kill switch's hosts beside the VPN server (the backend's API host and the payment
// gateway's host, each possibly several addresses).
inline constexpr std::size_t kMaxServiceAddresses = 16;
inline constexpr std::size_t kMaxSocksLoginSize = 64;

// The tunnel's fixed shape.
inline constexpr std::string_view kTunnelDevice = "corvane_tun";
inline constexpr std::string_view kHoldDevice = "corvane_block";
inline constexpr std::string_view kTunnelAddress = "10.0.85.2/24";
inline constexpr int kTunnelMtu = 65520;
// Every route of the tunnel, all through kTunnelDevice: the default route, and the halves
// of both address spaces that win over other default routes whatever their metrics.
inline constexpr std::string_view kTunnelRoutes[] = {"0.0.0.0/0", "0.0.0.0/1", "128.0.0.0/1",
                                                     "::/1", "8000::/1"};

enum class RequestKind {
  kOpen,     // build the tunnel; the reply carries the tunnel device's descriptor
  kStatus,   // is a tunnel open, and whose
  kClose,    // undo the tunnel, newest change first
  kHold,     // the kill switch: hold every packet that does not leave through the tunnel
  kRelease,  // end the kill switch's hold
};

struct Request {
  RequestKind kind = RequestKind::kStatus;
  // Each in canonical text form, without duplicates.
  std::vector<std::string> servers;      // kOpen, kHold: 1..kMaxServerAddresses
  std::vector<std::string> dns_servers;  // kOpen: 1..kMaxDnsServers, in order of preference
  // kHold: 0..kMaxServiceAddresses, what stays reachable beside the servers.
  std::vector<std::string> services;
  // The client's SOCKS inbound on 127.0.0.1 ("socks 127.0.0.1:PORT"), where the Windows
  // service points the tun2socks it starts; 0: none (on Linux tun2socks runs as the user).
  uint16_t socks_port = 0;
  // The run's login for that inbound ("socks-login USER PASSWORD", only beside "socks"), so
  // that no other local user can use it: each 1..kMaxSocksLoginSize lower-case letters and
  // digits; both empty: none.
  std::string socks_user;
  std::string socks_password;
};

// Why a request was refused; the client turns the code into words for its user.
enum class Refusal {
  kNone,
  kBadRequest,  // not a well-formed request, or outside the tunnel's shape
  kTooLarge,    // the frame announced more than kMaxMessageSize
  kNotAllowed,  // the peer may not open a tunnel (policy)
  kBusy,        // another client's tunnel is open
  kNotOwner,    // the tunnel belongs to someone else
  kNoTunnel,    // close or change without an open tunnel
  kFailed,      // a system step failed; everything done so far was undone
};

struct Reply {
  Refusal refusal = Refusal::kNone;  // kNone: done
  std::string message;               // one line for the log (never shown to users)
  bool tunnel_open = false;          // status replies
  uint32_t owner = 0;                // status replies of an open tunnel: the opener's uid
  bool held = false;                 // the kill switch's hold stands (after the request)
  bool ok() const { return refusal == Refusal::kNone; }
};

// The open request for `servers` and `dns_servers`, in the tunnel's full shape.
Request OpenRequest(std::vector<std::string> servers, std::vector<std::string> dns_servers);

// The hold request that keeps `servers` and `services` (IP literals) reachable.
Request HoldRequest(std::vector<std::string> servers, std::vector<std::string> services);

// Appends `value` to `list` in canonical form when it is an IP literal a tunnel may name (a
// server, a DNS server, a host the kill switch lets through): not special-purpose, not in the
// tunnel's own range, not in `list` already. Otherwise false with one line in `why` (`what`
// names the value there).
bool AddCheckedAddress(std::string_view value, std::string_view what,
                       std::vector<std::string>* list, std::string* why);

std::string FormatRequest(const Request& request);
// nullopt with one line in `why` when the text is not exactly a request of the tunnel's
// shape: unknown or repeated keys, values outside the shape, stray spaces or characters.
std::optional<Request> ParseRequest(std::string_view text, std::string* why);

std::string FormatReply(const Reply& reply);
std::optional<Reply> ParseReply(std::string_view text);

std::string_view RefusalCode(Refusal refusal);

// The frame of `payload` (which must not exceed kMaxMessageSize).
std::string EncodeFrame(std::string_view payload);
// The payload length a frame header announces; nullopt above kMaxMessageSize.
std::optional<std::size_t> DecodeFrameLength(const unsigned char (&header)[kFrameHeaderSize]);
// Takes the first whole frame off the front of `buffer` and gives its payload; nullopt while
// the frame is incomplete, or with `too_large` set when it announces more than
// kMaxMessageSize.
std::optional<std::string> TakeFrame(std::string* buffer, bool* too_large);

}  // namespace tesmir::helper
