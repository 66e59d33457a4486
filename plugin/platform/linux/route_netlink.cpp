/*
 * Builds rtnetlink requests in a fixed buffer, sends each on a fresh NETLINK_ROUTE socket and
 * reads the answer until an acknowledgement, an error or the end of a dump. Request lays out the
 * header, then one fixed body, then attributes. Exchange serves both kinds of caller: the dumps
 * (MainTableRoutes, DeviceAddresses) parse each message in a callback, while the changes to
 * routes, addresses and links ask for an acknowledgement and ignore everything else. Errors come
 * back as text that starts with what was being done.
 */
#include "route_netlink.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace corvane::platform::netlink {
namespace {

// The kernel answers at once; the bound only keeps a broken socket from stalling a run.
constexpr int kAnswerTimeoutSeconds = 5;

// One request: its header, the fixed message after it and its attributes.
class Request {
 public:
  // The zero-initialized buffer leaves every later body field zero. The length covers only the
  // header until Body is called, and NLM_F_REQUEST is always added to the caller's flags.
  Request(uint16_t type, uint16_t flags) {
    header()->nlmsg_len = NLMSG_LENGTH(0);
    header()->nlmsg_type = type;
    header()->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  }
  nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buffer_); }
  // The fixed message (rtmsg, ifaddrmsg, ifinfomsg), zeroed; added once, first.
  template <typename T>
  T* Body() {
    // The length is set, not added to, so Body must come before any Attribute; a later call would
    // drop the attributes already written.
    header()->nlmsg_len = NLMSG_LENGTH(sizeof(T));
    return reinterpret_cast<T*>(NLMSG_DATA(header()));
  }
  void Attribute(uint16_t type, const void* data, std::size_t length) {
    // Each attribute goes at the aligned end of the message. For example, a header of 16 and an
    // rtmsg of 12 give 28; an IPv4 RTA_DST has RTA_LENGTH(4) = 8, so nlmsg_len becomes 36.
    auto* attribute = reinterpret_cast<rtattr*>(buffer_ + NLMSG_ALIGN(header()->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<uint16_t>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
    header()->nlmsg_len = NLMSG_ALIGN(header()->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
  }
  void Attribute32(uint16_t type, uint32_t value) { Attribute(type, &value, sizeof value); }

 private:
  // Aligned for nlmsghdr so the header and body casts are valid; the whole request must fit in
  // these 512 bytes.
  alignas(nlmsghdr) char buffer_[512] = {};
};

std::string Failure(const std::string& what, int error_number) {
  return what + " failed: " + std::strerror(error_number);
}

// Sends `request` and reads the answer to its end: each message of a dump goes to
// `on_message`; an acknowledgement or the end of the dump ends it. False with `error` (which
// starts with `what`) when the kernel refused or the socket failed.
bool Exchange(Request& request, const std::string& what,
              const std::function<void(const nlmsghdr&)>& on_message, std::string* error) {
  // A new socket for each exchange, so no answer from an earlier request can be read by a later
  // one.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    if (error) *error = Failure(what, errno);
    return false;
  }
  // If nothing arrives within the timeout, recv fails and its errno is reported as the failure.
  const timeval timeout{kAnswerTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // Only answers carrying this sequence number are handled by the loop below; any others are
  // skipped.
  request.header()->nlmsg_seq = 1;
  bool done = false;
  int refused = 0;
  if (::sendto(fd, request.header(), request.header()->nlmsg_len, 0,
               reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    // A failed send skips the receive loop and reports send's errno.
    refused = errno;
    done = true;
  }
  // Room for the largest part of a dump the kernel sends at once.
  std::vector<nlmsghdr> buffer((1 << 16) / sizeof(nlmsghdr));
  // The vector holds nlmsghdr rather than char so the received bytes are aligned for the header
  // casts; it holds 64 KiB.
  char* const answer = reinterpret_cast<char*>(buffer.data());
  while (!done) {
    const ssize_t n = ::recv(fd, answer, buffer.size() * sizeof(nlmsghdr), 0);
    // A signal interrupting recv is not a failure; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-length read ends the exchange as EPROTO, because no acknowledgement or end of dump
      // came.
      refused = n < 0 ? errno : EPROTO;
      break;
    }
    // NLMSG_NEXT lowers `length` by each message it passes, so NLMSG_OK stops at the end of this
    // batch; a dump may take several recv calls before NLMSG_DONE.
    auto length = static_cast<unsigned int>(n);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
      if (message->nlmsg_seq != 1) continue;
      if (message->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* ack = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // The kernel sends a negated errno, and 0 for a plain acknowledgement. For example, adding
        // an existing route with NLM_F_EXCL gives -EEXIST, so refused becomes EEXIST.
        refused = -ack->error;
        done = true;
        break;
      }
      // Only ordinary messages reach the callback; the done and error markers never do.
      on_message(*message);
    }
  }
  ::close(fd);
  if (refused != 0 && error) *error = Failure(what, refused);
  return refused == 0;
}

// The family of an IP literal and its bytes; AF_UNSPEC when it is none.
int ParseAddress(const std::string& text, unsigned char (&bytes)[16]) {
  // `bytes` has room for 16; an IPv4 literal fills only the first 4.
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return AF_INET;
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) return AF_INET6;
  return AF_UNSPEC;
}

std::string AddressText(int family, const void* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  // Empty when inet_ntop fails.
  return ::inet_ntop(family, bytes, text, sizeof text) ? text : "";
}

std::string RouteText(const std::string& destination, int prefix_length, const std::string& gateway,
                      const std::string& device, int metric) {
  return destination + "/" + std::to_string(prefix_length) +
         (gateway.empty() ? "" : " via " + gateway) + (device.empty() ? "" : " dev " + device) +
         " metric " + std::to_string(metric);
}

bool ChangeRoute(bool add, const std::string& destination, int prefix_length,
                 const std::string& gateway, const std::string& device, int metric,
                 std::string* error) {
  const std::string what = std::string(add ? "adding" : "deleting") + " the route " +
                           RouteText(destination, prefix_length, gateway, device, metric);
  unsigned char destination_bytes[16] = {};
  unsigned char gateway_bytes[16] = {};
  const int family = ParseAddress(destination, destination_bytes);
  const std::size_t size = family == AF_INET ? 4 : 16;
  // A gateway must be of the destination's family, so an IPv6 gateway for an IPv4 route fails
  // here, before any request is sent.
  if (family == AF_UNSPEC || (!gateway.empty() && ParseAddress(gateway, gateway_bytes) != family)) {
    if (error) *error = what + " failed: a malformed address";
    return false;
  }
  // Index 0 means no RTA_OIF attribute is sent.
  const unsigned int index = device.empty() ? 0 : ::if_nametoindex(device.c_str());
  if (!device.empty() && index == 0) {
    if (error) *error = what + " failed: no device " + device;
    return false;
  }
  Request request(add ? RTM_NEWROUTE : RTM_DELROUTE,
                  add ? NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL : NLM_F_ACK);
  auto* route = request.Body<rtmsg>();
  route->rtm_family = static_cast<unsigned char>(family);
  route->rtm_dst_len = static_cast<unsigned char>(prefix_length);
  route->rtm_table = RT_TABLE_MAIN;
  if (add) {
    // As "ip route add" makes it: an IPv4 route without a gateway reaches only the link.
    route->rtm_protocol = RTPROT_BOOT;
    route->rtm_type = RTN_UNICAST;
    route->rtm_scope = family == AF_INET && gateway.empty() ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
  } else {
    // Any scope, protocol and type: the route is named by its prefix, way and metric.
    route->rtm_scope = RT_SCOPE_NOWHERE;
  }
  // A default route (prefix 0) carries no RTA_DST; rtm_dst_len 0 alone names it.
  if (prefix_length > 0) request.Attribute(RTA_DST, destination_bytes, size);
  if (!gateway.empty()) request.Attribute(RTA_GATEWAY, gateway_bytes, size);
  if (index != 0) request.Attribute32(RTA_OIF, index);
  // The metric is always sent, so a delete matches only the route with that exact metric,
  // including 0.
  request.Attribute32(RTA_PRIORITY, static_cast<uint32_t>(metric));
  return Exchange(
      request, what, [](const nlmsghdr&) {}, error);
}

unsigned int LinkIndex(const std::string& device, const std::string& what, std::string* error) {
  const unsigned int index = ::if_nametoindex(device.c_str());
  if (index == 0 && error) *error = what + " failed: no device " + device;
  return index;
}

bool ChangeLink(uint16_t type, const std::string& device, const std::string& what,
                std::string* error) {
  const unsigned int index = LinkIndex(device, what, error);
  if (index == 0) return false;
  Request request(type, NLM_F_ACK);
  auto* link = request.Body<ifinfomsg>();
  link->ifi_family = AF_UNSPEC;
  link->ifi_index = static_cast<int>(index);
  // IFF_UP in both the flags and the change mask alters only the up bit; RTM_DELLINK sends just
  // the index.
  if (type == RTM_NEWLINK) link->ifi_flags = link->ifi_change = IFF_UP;
  return Exchange(
      request, what, [](const nlmsghdr&) {}, error);
}

}  // namespace

std::optional<std::vector<Route>> MainTableRoutes(int family, std::string* error) {
  Request request(RTM_GETROUTE, NLM_F_DUMP);
  // The request asks for one family, and the callback checks the family again on each message.
  request.Body<rtmsg>()->rtm_family = static_cast<unsigned char>(family);
  std::vector<Route> routes;
  const auto take = [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWROUTE) return;
    const auto* header = static_cast<const rtmsg*>(NLMSG_DATA(&message));
    // Cached copies of routes are no routes of the table.
    if (header->rtm_family != family || (header->rtm_flags & RTM_F_CLONED) != 0) return;
    // rtm_table holds only 8 bits; an RTA_TABLE attribute, when present, replaces it with the full
    // table id.
    uint32_t table = header->rtm_table;
    Route route;
    route.prefix_length = header->rtm_dst_len;
    route.unicast = header->rtm_type == RTN_UNICAST;
    const unsigned char any[16] = {};
    route.destination = AddressText(family, any);
    int length = static_cast<int>(RTM_PAYLOAD(&message));
    for (auto* attribute = RTM_RTA(header); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      const void* data = RTA_DATA(attribute);
      const std::size_t size = RTA_PAYLOAD(attribute);
      const std::size_t address_size = family == AF_INET ? 4 : 16;
      uint32_t value = 0;
      // Only 4-byte payloads fill `value`; for other sizes it stays 0, which leaves the metric 0
      // and skips RTA_OIF.
      if (size == sizeof value) std::memcpy(&value, data, sizeof value);
      switch (attribute->rta_type) {
        case RTA_TABLE:
          table = value;
          break;
        case RTA_DST:
          if (size == address_size) route.destination = AddressText(family, data);
          break;
        case RTA_GATEWAY:
          // Attributes not listed here, multipath next hops among them, fall to the default case
          // and leave the gateway empty.
          if (size == address_size) route.gateway = AddressText(family, data);
          break;
        case RTA_OIF: {
          char name[IF_NAMESIZE] = {};
          // An index that no longer names a device leaves `device` empty.
          if (value != 0 && ::if_indextoname(value, name)) route.device = name;
          break;
        }
        case RTA_PRIORITY:
          route.metric = value;
          break;
        default:
          break;
      }
    }
    // The table is decided only after all attributes, because RTA_TABLE may change it.
    if (table == RT_TABLE_MAIN) routes.push_back(std::move(route));
  };
  if (!Exchange(request, "reading the routing table", take, error)) return std::nullopt;
  return routes;
}

std::optional<std::vector<DeviceAddress>> DeviceAddresses(std::string* error) {
  Request request(RTM_GETADDR, NLM_F_DUMP);
  // AF_UNSPEC dumps both families; the callback keeps only IPv4 and IPv6 entries.
  request.Body<ifaddrmsg>()->ifa_family = AF_UNSPEC;
  std::vector<std::pair<unsigned int, DeviceAddress>> found;
  const auto take = [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWADDR) return;
    const auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    const int family = header->ifa_family;
    if (family != AF_INET && family != AF_INET6) return;
    const std::size_t address_size = family == AF_INET ? 4 : 16;
    std::string local;
    std::string address;
    int length = static_cast<int>(IFA_PAYLOAD(&message));
    for (auto* attribute = IFA_RTA(header); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      // An attribute whose payload is not the size of an address of this family is ignored.
      if (RTA_PAYLOAD(attribute) != address_size) continue;
      if (attribute->rta_type == IFA_LOCAL) local = AddressText(family, RTA_DATA(attribute));
      if (attribute->rta_type == IFA_ADDRESS) address = AddressText(family, RTA_DATA(attribute));
    }
    char name[IF_NAMESIZE] = {};
    // An address whose device has already gone is dropped.
    if (::if_indextoname(header->ifa_index, name) == nullptr) return;
    // The device's own end: on a point-to-point link the other address is the peer's.
    found.push_back({header->ifa_index,
                     {name, local.empty() ? address : local, header->ifa_prefixlen,
                      header->ifa_scope == RT_SCOPE_UNIVERSE}});
  };
  if (!Exchange(request, "reading the devices' addresses", take, error)) return std::nullopt;
  // The stable sort groups addresses by device index while keeping the kernel's order within each
  // device.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DeviceAddress> addresses;
  for (auto& entry : found) {
    // Entries with neither IFA_LOCAL nor IFA_ADDRESS are dropped here.
    if (!entry.second.address.empty()) addresses.push_back(std::move(entry.second));
  }
  return addresses;
}

bool AddRoute(const std::string& destination, int prefix_length, const std::string& gateway,
              const std::string& device, int metric, std::string* error) {
  return ChangeRoute(true, destination, prefix_length, gateway, device, metric, error);
}

bool DeleteRoute(const std::string& destination, int prefix_length, const std::string& gateway,
                 const std::string& device, int metric, std::string* error) {
  return ChangeRoute(false, destination, prefix_length, gateway, device, metric, error);
}

bool AddAddress(const std::string& device, const std::string& address, int prefix_length,
                std::string* error) {
  const std::string what =
      "adding the address " + address + "/" + std::to_string(prefix_length) + " to " + device;
  unsigned char bytes[16] = {};
  // Only IPv4 is taken, since the body and attributes below are built for AF_INET.
  if (ParseAddress(address, bytes) != AF_INET) {
    if (error) *error = what + " failed: a malformed address";
    return false;
  }
  const unsigned int index = LinkIndex(device, what, error);
  if (index == 0) return false;
  // NLM_F_EXCL makes giving a device an address it already has fail.
  Request request(RTM_NEWADDR, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
  auto* header = request.Body<ifaddrmsg>();
  header->ifa_family = AF_INET;
  header->ifa_prefixlen = static_cast<unsigned char>(prefix_length);
  header->ifa_scope = RT_SCOPE_UNIVERSE;
  header->ifa_index = index;
  // IFA_LOCAL and IFA_ADDRESS carry the same bytes, so the address has no peer.
  request.Attribute(IFA_LOCAL, bytes, 4);
  request.Attribute(IFA_ADDRESS, bytes, 4);
  return Exchange(
      request, what, [](const nlmsghdr&) {}, error);
}

bool SetLinkUp(const std::string& device, std::string* error) {
  // Sets the link up, leaving its other flags as they are.
  return ChangeLink(RTM_NEWLINK, device, "bringing " + device + " up", error);
}

bool DeleteLink(const std::string& device, std::string* error) {
  return ChangeLink(RTM_DELLINK, device, "deleting the device " + device, error);
}

}  // namespace corvane::platform::netlink
