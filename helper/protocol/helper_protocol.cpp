/*
 * Converts requests and replies to and from the helper's line-based text, and wraps them in
 * length-prefixed frames. A message is the protocol line, then a kind or verdict line, then "key
 * value" field lines. SplitLines rejects anything that is not single-spaced printable ASCII before
 * any key is read. ParseRequest picks ParseHoldFields or ParseOpenFields by kind, and these fill a
 * Request through AddCapped and AddCheckedAddress. FormatRequest writes the fixed device, hold,
 * address and route lines those parsers demand, so its open requests pass ParseRequest's shape
 * checks.
 */
#include "helper_protocol.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "ip_literal.h"

namespace tesmir::helper {
namespace {

// Longest reply message FormatReply keeps, counted in raw bytes before cleaning, so the cut may
// fall mid-word.
constexpr std::size_t kMaxMessageLine = 400;

struct KindName {
  RequestKind kind;
  std::string_view name;
};
// Both FormatRequest and ParseRequest walk this table, so a kind missing here can be neither sent
// nor parsed.
constexpr KindName kKinds[] = {{RequestKind::kOpen, "open"},
                               {RequestKind::kStatus, "status"},
                               {RequestKind::kClose, "close"},
                               {RequestKind::kHold, "hold"},
                               {RequestKind::kRelease, "release"}};

struct RefusalName {
  Refusal refusal;
  std::string_view code;
};
// RefusalCode and ParseReply translate through this table in both directions.
constexpr RefusalName kRefusals[] = {
    {Refusal::kBadRequest, "bad-request"}, {Refusal::kTooLarge, "too-large"},
    {Refusal::kNotAllowed, "not-allowed"}, {Refusal::kBusy, "busy"},
    {Refusal::kNotOwner, "not-owner"},     {Refusal::kNoTunnel, "no-tunnel"},
    {Refusal::kFailed, "failed"}};

// The message's lines, each of printable ASCII words separated by single spaces; nullopt
// for anything else (no empty line, no missing final line break, no tabs or NULs).
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text) {
  // Because the text must end with '\n', every line, the last included, has its own break, and
  // find below never returns npos. For example, "a\nb\n" gives two lines, while "a\n\nb\n" fails
  // on the empty line.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    // Refusing leading, trailing or doubled spaces leaves exactly one way to split each line, so
    // SplitKey's first-space split is unambiguous.
    if (line.empty() || line.front() == ' ' || line.back() == ' ' ||
        line.find("  ") != std::string_view::npos) {
      return std::nullopt;
    }
    for (const char c : line) {
      // Where char is signed, bytes of 0x80 and above are negative and fail the first test.
      if (c < 0x20 || c > 0x7e) return std::nullopt;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// "key a b" gives ("key", "a b"). A line without a space gives the whole line as key and an empty
// value.
std::pair<std::string_view, std::string_view> SplitKey(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

// Always false, so callers can write "return Refuse(...)"; `why` may be null.
bool Refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// "127.0.0.1:PORT", PORT 1..65535 in decimal without leading zeros: only this machine's
// loopback, never another address.
bool ParseSocks(std::string_view value, uint16_t* port, std::string* why) {
  constexpr std::string_view kLoopback = "127.0.0.1:";
  // min keeps substr in range when the value is shorter than the prefix; the prefix itself is
  // compared below.
  const std::string_view digits = value.substr(std::min(value.size(), kLoopback.size()));
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (value.substr(0, kLoopback.size()) != kLoopback || digits.empty() || digits.front() == '0' ||
      error != std::errc() || end != digits.data() + digits.size() || number > 65535) {
    return Refuse(why, "socks must be 127.0.0.1 and a port");
  }
  *port = static_cast<uint16_t>(number);
  return true;
}

// "USER PASSWORD": two words of 1..kMaxSocksLoginSize lower-case letters and digits, which
// go into tun2socks' proxy address as they are.
bool ParseSocksLogin(std::string_view value, Request* request, std::string* why) {
  // Only the first space splits, so a third word ends up in the password and fails there.
  const auto [user, password] = SplitKey(value);
  auto plain = [](std::string_view word) {
    return !word.empty() && word.size() <= kMaxSocksLoginSize &&
           std::all_of(word.begin(), word.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  };
  if (!plain(user) || !plain(password)) {
    return Refuse(why, "socks-login must be a user and a password of letters and digits");
  }
  request->socks_user = std::string(user);
  request->socks_password = std::string(password);
  return true;
}

// Appends to `list` unless it holds `cap` addresses already.
bool AddCapped(std::string_view value, std::string_view what, std::size_t cap,
               std::vector<std::string>* list, std::string* why) {
  // The count is checked before the address, so one entry past the cap is refused for the count
  // even when it is malformed.
  if (list->size() == cap) {
    return Refuse(why, "more than " + std::to_string(cap) + " of " + std::string(what));
  }
  return AddCheckedAddress(value, what, list, why);
}

// server: 1..kMaxServerAddresses; service: 0..kMaxServiceAddresses; nothing else.
bool ParseHoldFields(const std::vector<std::string_view>& fields, Request* request,
                     std::string* why) {
  // Server and service lines may come in any order; AddCheckedAddress catches repeats within each
  // list.
  for (const std::string_view line : fields) {
    const auto [key, value] = SplitKey(line);
    if (key == "server") {
      if (!AddCapped(value, "server", kMaxServerAddresses, &request->servers, why)) return false;
    } else if (key == "service") {
      if (!AddCapped(value, "service", kMaxServiceAddresses, &request->services, why)) {
        return false;
      }
    } else {
      return Refuse(why, "unknown key in a hold request");
    }
  }
  // Service addresses may be absent; at least one server is required.
  if (request->servers.empty()) return Refuse(why, "no server address");
  return true;
}

bool ParseOpenFields(const std::vector<std::string_view>& fields, Request* request,
                     std::string* why) {
  // Each of these three lines must appear exactly once with its fixed value; nothing from them is
  // stored.
  bool device = false;
  bool hold = false;
  bool address = false;
  std::vector<std::string_view> routes;
  for (const std::string_view line : fields) {
    const auto [key, value] = SplitKey(line);
    if (key == "device" || key == "hold" || key == "address") {
      // The reference selects the flag for this key, so the twice-named check below covers all
      // three.
      bool& seen = key == "device" ? device : key == "hold" ? hold : address;
      const std::string_view expected = key == "device" ? kTunnelDevice
                                        : key == "hold" ? kHoldDevice
                                                        : kTunnelAddress;
      if (seen) return Refuse(why, std::string(key) + " is named twice");
      if (value != expected) {
        return Refuse(why, std::string(key) + " must be " + std::string(expected));
      }
      seen = true;
    } else if (key == "route") {
      // A route line is "route PREFIX DEVICE". A missing device gives an empty string, which is
      // refused.
      const auto [prefix, route_device] = SplitKey(value);
      if (route_device != kTunnelDevice) {
        return Refuse(why, "a route must go through " + std::string(kTunnelDevice));
      }
      if (std::find(std::begin(kTunnelRoutes), std::end(kTunnelRoutes), prefix) ==
          std::end(kTunnelRoutes)) {
        return Refuse(why, "route " + std::string(prefix) + " is not one of the tunnel's");
      }
      // With this repeat check and the count check after the loop, every tunnel route must be
      // named exactly once.
      if (std::find(routes.begin(), routes.end(), prefix) != routes.end()) {
        return Refuse(why, "route " + std::string(prefix) + " is named twice");
      }
      routes.push_back(prefix);
    } else if (key == "server") {
      if (!AddCapped(value, "server", kMaxServerAddresses, &request->servers, why)) return false;
    } else if (key == "socks") {
      // Port 0 means unset, because ParseSocks never stores 0, so a nonzero port marks a repeated
      // line.
      if (request->socks_port != 0) return Refuse(why, "socks is named twice");
      if (!ParseSocks(value, &request->socks_port, why)) return false;
    } else if (key == "socks-login") {
      // ParseSocksLogin never stores an empty user, so a non-empty user marks a repeat.
      if (!request->socks_user.empty()) return Refuse(why, "socks-login is named twice");
      if (!ParseSocksLogin(value, request, why)) return false;
    } else if (key == "dns") {
      if (!AddCapped(value, "DNS server", kMaxDnsServers, &request->dns_servers, why)) {
        return false;
      }
    } else {
      return Refuse(why, "unknown key in an open request");
    }
  }
  if (!device || !hold || !address) return Refuse(why, "device, hold and address are required");
  if (routes.size() != std::size(kTunnelRoutes)) {
    return Refuse(why, "the open request must name every route of the tunnel");
  }
  if (request->servers.empty()) return Refuse(why, "no server address");
  if (request->dns_servers.empty()) return Refuse(why, "no DNS server");
  // This is checked after the loop, so socks-login may come before or after socks.
  if (!request->socks_user.empty() && request->socks_port == 0) {
    return Refuse(why, "socks-login without socks");
  }
  return true;
}

}  // namespace

bool AddCheckedAddress(std::string_view value, std::string_view what,
                       std::vector<std::string>* list, std::string* why) {
  const auto address = ParseIpLiteral(value);
  if (!address) return Refuse(why, std::string(what) + " is not an IP address literal");
  if (IsSpecialPurpose(*address)) {
    return Refuse(why, std::string(what) +
                           " is a loopback, unspecified, multicast or link-local"
                           " address");
  }
  // Only IPv4 addresses are compared against the tunnel's own range.
  if (!address->v6 && address->bytes[0] == 10 && address->bytes[1] == 0 &&
      address->bytes[2] == 85) {
    return Refuse(why, std::string(what) + " lies in the tunnel's own range");
  }
  // Duplicates are compared in ToString's rendering, which is also the form stored.
  std::string text = address->ToString();
  if (std::find(list->begin(), list->end(), text) != list->end()) {
    return Refuse(why, std::string(what) + " " + text + " is named twice");
  }
  list->push_back(std::move(text));
  return true;
}

// Only kind and the lists are set, so FormatRequest writes no socks lines for such a request.
Request HoldRequest(std::vector<std::string> servers, std::vector<std::string> services) {
  Request request;
  request.kind = RequestKind::kHold;
  request.servers = std::move(servers);
  request.services = std::move(services);
  return request;
}

Request OpenRequest(std::vector<std::string> servers, std::vector<std::string> dns_servers) {
  Request request;
  request.kind = RequestKind::kOpen;
  request.servers = std::move(servers);
  request.dns_servers = std::move(dns_servers);
  return request;
}

std::string FormatRequest(const Request& request) {
  std::string text(kProtocolLine);
  text += '\n';
  for (const auto& [kind, name] : kKinds) {
    if (kind == request.kind) text.append(name).append("\n");
  }
  if (request.kind == RequestKind::kHold) {
    for (const auto& server : request.servers) text += "server " + server + "\n";
    for (const auto& service : request.services) text += "service " + service + "\n";
    return text;
  }
  // Status, close and release are written as bare kind lines, as ParseRequest demands.
  if (request.kind != RequestKind::kOpen) return text;
  text.append("device ").append(kTunnelDevice).append("\n");
  text.append("hold ").append(kHoldDevice).append("\n");
  text.append("address ").append(kTunnelAddress).append("\n");
  for (const std::string_view route : kTunnelRoutes) {
    text.append("route ").append(route).append(" ").append(kTunnelDevice).append("\n");
  }
  for (const auto& server : request.servers) text += "server " + server + "\n";
  for (const auto& dns : request.dns_servers) text += "dns " + dns + "\n";
  if (request.socks_port != 0)
    text += "socks 127.0.0.1:" + std::to_string(request.socks_port) + "\n";
  // A login is written only together with a port, matching the parser's socks-login rule.
  if (request.socks_port != 0 && !request.socks_user.empty()) {
    text += "socks-login " + request.socks_user + " " + request.socks_password + "\n";
  }
  return text;
}

std::optional<Request> ParseRequest(std::string_view text, std::string* why) {
  // The size is checked before splitting, which bounds the parsing work.
  if (text.size() > kMaxMessageSize) {
    Refuse(why, "the request is too large");
    return std::nullopt;
  }
  const auto lines = SplitLines(text);
  // The protocol line and the kind line are both required.
  if (!lines || lines->size() < 2 || (*lines)[0] != kProtocolLine) {
    Refuse(why, "not a request of this protocol");
    return std::nullopt;
  }
  Request request;
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [&](const KindName& k) { return k.name == (*lines)[1]; });
  if (kind == std::end(kKinds)) {
    Refuse(why, "unknown request");
    return std::nullopt;
  }
  request.kind = kind->kind;
  const std::vector<std::string_view> fields(lines->begin() + 2, lines->end());
  if (request.kind == RequestKind::kHold) {
    if (!ParseHoldFields(fields, &request, why)) return std::nullopt;
    return request;
  }
  // Status, close and release must carry no fields.
  if (request.kind != RequestKind::kOpen) {
    if (!fields.empty()) {
      Refuse(why, "this request takes no fields");
      return std::nullopt;
    }
    return request;
  }
  if (!ParseOpenFields(fields, &request, why)) return std::nullopt;
  return request;
}

std::string_view RefusalCode(Refusal refusal) {
  for (const auto& [known, code] : kRefusals) {
    if (known == refusal) return code;
  }
  return "ok";
}

std::string FormatReply(const Reply& reply) {
  std::string text(kProtocolLine);
  text += '\n';
  text += reply.ok() ? std::string("ok") : "refused " + std::string(RefusalCode(reply.refusal));
  text += '\n';
  // One line of printable text, whatever the message held.
  std::string message;
  // Cleaning collapses each run of non-printable bytes or spaces into one space and trims the
  // ends. For example, "a\t\tb " becomes "a b". This keeps the message on its own line, so it
  // cannot add a field line.
  for (const char c : reply.message.substr(0, kMaxMessageLine)) {
    const bool printable = c >= 0x20 && c <= 0x7e;
    if (!printable || (c == ' ' && (message.empty() || message.back() == ' '))) {
      if (!message.empty() && message.back() != ' ') message += ' ';
      continue;
    }
    message += c;
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (!message.empty()) text += "message " + message + "\n";
  if (reply.tunnel_open) {
    text += "tunnel open " + std::to_string(reply.owner) + "\n";
  } else {
    text += "tunnel closed\n";
  }
  text += reply.held ? "hold on\n" : "hold off\n";
  return text;
}

std::optional<Reply> ParseReply(std::string_view text) {
  const auto lines = SplitLines(text);
  if (!lines || lines->size() < 2 || (*lines)[0] != kProtocolLine) return std::nullopt;
  Reply reply;
  const auto [verdict, refusal_code] = SplitKey((*lines)[1]);
  const std::string_view code = refusal_code;  // a lambda may not capture a binding (clang)
  if (verdict == "refused") {
    const auto known = std::find_if(std::begin(kRefusals), std::end(kRefusals),
                                    [&](const RefusalName& r) { return r.code == code; });
    // A code this side does not know yet still is a refusal.
    reply.refusal = known == std::end(kRefusals) ? Refusal::kFailed : known->refusal;
  } else if (verdict != "ok" || !code.empty()) {
    return std::nullopt;
  }
  for (std::size_t i = 2; i < lines->size(); ++i) {
    const auto [key, value] = SplitKey((*lines)[i]);
    if (key == "message") {
      reply.message = std::string(value);
    } else if (key == "tunnel" && value == "closed") {
      reply.tunnel_open = false;
    } else if (key == "tunnel" && value.substr(0, 5) == "open ") {
      const std::string_view uid = value.substr(5);
      const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), reply.owner);
      if (error != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
      reply.tunnel_open = true;
    } else if (key == "hold") {
      // Any hold value other than "on" reads as off. A repeated key overwrites the earlier one.
      reply.held = value == "on";
    }
    // Other keys are left for later versions of the helper.
  }
  return reply;
}

std::string EncodeFrame(std::string_view payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  std::string frame;
  frame.reserve(kFrameHeaderSize + payload.size());
  // The length goes first, most significant byte first: a 300-byte payload gets the header 00 00
  // 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift & 0xff);
  frame.append(payload);
  return frame;
}

std::optional<std::size_t> DecodeFrameLength(const unsigned char (&header)[kFrameHeaderSize]) {
  std::size_t size = 0;
  // Reads the header back in the same big-endian order; lengths over kMaxMessageSize are rejected.
  for (const unsigned char byte : header) size = size << 8 | byte;
  if (size > kMaxMessageSize) return std::nullopt;
  return size;
}

// Returns nullopt both when more bytes are needed and when the length is too large; `too_large`
// tells the two apart. The buffer is untouched unless a whole payload is taken.
std::optional<std::string> TakeFrame(std::string* buffer, bool* too_large) {
  *too_large = false;
  if (buffer->size() < kFrameHeaderSize) return std::nullopt;
  unsigned char header[kFrameHeaderSize];
  std::copy(buffer->begin(), buffer->begin() + kFrameHeaderSize, header);
  const auto size = DecodeFrameLength(header);
  if (!size) {
    *too_large = true;
    return std::nullopt;
  }
  if (buffer->size() < kFrameHeaderSize + *size) return std::nullopt;
  std::string payload = buffer->substr(kFrameHeaderSize, *size);
  // The header and payload are erased together, so the next call starts at the following frame.
  buffer->erase(0, kFrameHeaderSize + *size);
  return payload;
}

}  // namespace tesmir::helper
