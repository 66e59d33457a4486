// The kernel's route and link announcements, read on the UI thread as they come (a socket
// notifier; no thread of its own). Only the machine's own way out counts: routes and links of
// the tunnel's devices ("corvane_...") and routes more specific than a default route (the
// tunnel's host and half routes) change with every start and stop of the tunnel itself.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "backend/debug_log.h"
#include "desktop/network_watch.h"

namespace tesmir::desktop {
namespace {

// A burst of announcements (a link down takes its routes with it) is told once, this long
// after its last one.
constexpr std::chrono::milliseconds kSettle{400};

// The driver's "carrier up" flag (IFF_LOWER_UP of <linux/if.h>, which clashes with <net/if.h>).
constexpr unsigned kCarrierUp = 1u << 16;

bool isTunnelDevice(const std::string& name) { return name.rfind("corvane_", 0) == 0; }

std::string deviceName(int index) {
  std::array<char, IF_NAMESIZE> name{};
  return if_indextoname(static_cast<unsigned>(index), name.data()) ? std::string(name.data())
                                                                   : std::string();
}

class NetlinkNetworkWatch : public NetworkWatch {
  Q_OBJECT

 public:
  NetlinkNetworkWatch() {
    _settle.setSingleShot(true);
    _settle.setInterval(kSettle);
    connect(&_settle, &QTimer::timeout, this, [this] {
      logEvent("NetworkWatch", "The network changed.");
      emit changed();
    });
    _socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (_socket < 0 ||
        ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      logEvent("NetworkWatch", std::string("No netlink socket: ") + std::strerror(errno));
      return;
    }
    _notifier = std::make_unique<QSocketNotifier>(_socket, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { _read(); });
    _askForLinks();
  }
  ~NetlinkNetworkWatch() override {
    _notifier.reset();
    if (_socket >= 0) ::close(_socket);
  }

 private:
  // The links there are now: their answers arrive as ordinary link announcements.
  void _askForLinks() {
    struct {
      nlmsghdr header;
      ifinfomsg link;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.link.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(_socket, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
      logEvent("NetworkWatch", std::string("Could not list the links: ") + std::strerror(errno));
    }
  }

  void _read() {
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
      const ssize_t length = ::recv(_socket, buffer.data(), buffer.size(), 0);
      if (length <= 0) return;  // drained (EAGAIN), or an overrun the next read recovers from
      int left = static_cast<int>(length);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
           header = NLMSG_NEXT(header, left)) {
        if (_matters(*header)) _settle.start();
      }
    }
  }

  bool _matters(const nlmsghdr& header) {
    switch (header.nlmsg_type) {
      case RTM_NEWROUTE:
      case RTM_DELROUTE:
        return _defaultRouteChanged(header);
      case RTM_NEWLINK:
      case RTM_DELLINK:
        return _linkChanged(header);
      default:
        return false;
    }
  }

  static bool _defaultRouteChanged(const nlmsghdr& header) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&header));
    if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN) return false;
    int length = static_cast<int>(RTM_PAYLOAD(&header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == RTA_OIF) {
        return !isTunnelDevice(deviceName(*static_cast<const int*>(RTA_DATA(attribute))));
      }
    }
    return true;  // a default route without a device of its own (e.g. multipath)
  }

  // A link of the machine's own whose "up and carrying" changed, or that went away.
  bool _linkChanged(const nlmsghdr& header) {
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
    std::string name;
    int length = static_cast<int>(IFLA_PAYLOAD(&header));
    for (const rtattr* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == IFLA_IFNAME) {
        name = static_cast<const char*>(RTA_DATA(attribute));
      }
    }
    if (isTunnelDevice(name) || (link->ifi_flags & IFF_LOOPBACK) != 0) return false;
    const bool up = header.nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP) != 0 &&
                    (link->ifi_flags & kCarrierUp) != 0;
    // A link first seen (in the dump at the start, or just made) changes nothing yet.
    const auto known = _linksUp.find(link->ifi_index);
    const bool changed = known != _linksUp.end() && known->second != up;
    if (header.nlmsg_type == RTM_DELLINK) {
      _linksUp.erase(link->ifi_index);
    } else {
      _linksUp[link->ifi_index] = up;
    }
    return changed;
  }

  int _socket = -1;
  std::unique_ptr<QSocketNotifier> _notifier;
  QTimer _settle;
  // Whether each link seen so far is up and carrying.
  std::map<int, bool> _linksUp;
};

}  // namespace

std::unique_ptr<NetworkWatch> makeSystemNetworkWatch() {
  return std::make_unique<NetlinkNetworkWatch>();
}

}  // namespace tesmir::desktop

#include "netlink_network_watch.moc"
