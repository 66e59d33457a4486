#include "tun_setup.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <thread>

#include "host_paths.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRecordHeader = "corvane-tun-record 1";
constexpr auto kPollInterval = 5ms;

// A bare file name: no folder part, so a record can only name files beside itself.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& TunSetup::DnsServers() {
  static const std::vector<std::string> servers{"8.8.8.8", "1.1.1.1"};
  return servers;
}

TunSetup::TunSetup(platform::TunNetwork& network, std::filesystem::path record_path, Log log)
    : network_(network), record_path_(std::move(record_path)), log_(std::move(log)) {}

TunSetup::~TunSetup() = default;

// Record format, one change per line after the header and the scope line:
//   route <destination> <prefix length> <gateway or -> <device or -> <metric>
//   dns <device>
//   file <file name in the record's folder>
std::string TunSetup::Serialize(const std::string& scope, const std::vector<Change>& changes) {
  std::ostringstream out;
  out << kRecordHeader << '\n' << "scope " << scope << '\n';
  for (const Change& change : changes) {
    if (change.kind == Change::Kind::kRoute) {
      const auto& r = change.route;
      out << "route " << r.destination << ' ' << r.prefix_length << ' '
          << (r.gateway.empty() ? "-" : r.gateway) << ' ' << (r.device.empty() ? "-" : r.device)
          << ' ' << r.metric << '\n';
    } else if (change.kind == Change::Kind::kDns) {
      out << "dns " << change.device << '\n';
    } else {
      out << "file " << change.file << '\n';
    }
  }
  return out.str();
}

// Strict: any line that is not exactly one of the forms above is skipped, and every
// address and name is checked again, since the values go to the system tools.
bool TunSetup::Parse(const std::string& text, std::string* scope, std::vector<Change>* changes) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kRecordHeader) return false;
  if (!std::getline(in, line) || line.rfind("scope ", 0) != 0) return false;
  *scope = line.substr(6);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    Change change{};
    std::string extra;
    if (kind == "route") {
      auto& r = change.route;
      change.kind = Change::Kind::kRoute;
      if (!(fields >> r.destination >> r.prefix_length >> r.gateway >> r.device >> r.metric) ||
          (fields >> extra)) {
        continue;
      }
      if (r.gateway == "-") r.gateway.clear();
      if (r.device == "-") r.device.clear();
      const bool v6 = platform::IsIpv6Address(r.destination);
      const bool gateway_ok = r.gateway.empty() ? !r.device.empty()
                              : v6              ? platform::IsIpv6Address(r.gateway)
                                                : platform::IsDottedQuad(r.gateway);
      if (!(v6 || platform::IsDottedQuad(r.destination)) || !gateway_ok || r.prefix_length < 0 ||
          r.prefix_length > (v6 ? 128 : 32) || r.metric < 0 ||
          (!r.device.empty() && !platform::IsSafeDeviceName(r.device))) {
        continue;
      }
    } else if (kind == "dns") {
      change.kind = Change::Kind::kDns;
      if (!(fields >> change.device) || (fields >> extra) ||
          !platform::IsSafeDeviceName(change.device)) {
        continue;
      }
    } else if (kind == "file") {
      change.kind = Change::Kind::kFile;
      if (!(fields >> change.file) || (fields >> extra) || !IsPlainFileName(change.file)) continue;
    } else {
      continue;
    }
    changes->push_back(change);
  }
  return true;
}

platform::PrivateFolder* TunSetup::Folder(std::string* error) {
  if (!folder_) folder_ = platform::PrivateFolder::Open(record_path_.parent_path(), error);
  return folder_.get();
}

bool TunSetup::WriteRecord(std::string* error) {
  std::string why;
  platform::PrivateFolder* folder = Folder(&why);
  // Written beside the record and renamed over it, so the record is never half-written.
  if (!folder || !folder->Replace(record_path_.filename().string(),
                                  Serialize(network_.Scope(), changes_), &why)) {
    if (error) *error = "cannot write the change record: " + why;
    return false;
  }
  return true;
}

bool TunSetup::Remember(const Change& change, std::string* error) {
  changes_.push_back(change);
  if (WriteRecord(error)) return true;
  changes_.pop_back();
  return false;
}

void TunSetup::Forget() {
  changes_.pop_back();
  std::string error;
  if (!WriteRecord(&error)) log_("WARNING - " + error);
}

void TunSetup::RecoverFromCrash() {
  UndoRecordedChanges();
  // A device of ours can only be left from a run whose tun2socks outlived its program.
  if (network_.DeviceExists(kDevice)) {
    log_("Removing the device " + std::string(kDevice) + " left by an earlier run");
    std::string error;
    if (!network_.DeleteDevice(kDevice, &error)) log_("WARNING - " + error);
  }
}

bool TunSetup::OfTheTunnelsShape(const Change& change) {
  switch (change.kind) {
    case Change::Kind::kRoute: {
      const auto& r = change.route;
      if (r.device == kDevice || r.device == kBlockDevice) return true;
      // A bypass route: a host route to one address with the tunnel's metric, through a
      // gateway. Never a wider route through another device (the machine's default route).
      const bool v6 = platform::IsIpv6Address(r.destination);
      return !r.gateway.empty() && r.metric == kRouteMetric && r.prefix_length == (v6 ? 128 : 32);
    }
    case Change::Kind::kDns:
      return change.device == kDevice;
    case Change::Kind::kFile:
      return true;  // a plain name: only ever a file in the record's own folder
  }
  return false;
}

void TunSetup::UndoRecordedChanges() {
  std::string why;
  platform::PrivateFolder* folder = Folder(&why);
  if (!folder) {
    log_("WARNING - ignoring the change record of an earlier run: " + why);
    return;
  }
  const std::string name = record_path_.filename().string();
  if (!folder->Contains(name)) return;
  std::string text;
  std::string scope;
  std::vector<Change> left;
  if (!folder->Read(name, &text, &why) || !Parse(text, &scope, &left)) {
    log_("WARNING - ignoring an unreadable change record of an earlier run");
  } else if (!network_.SameScope(scope)) {
    log_(
        "Change record of an earlier run belongs to another boot or namespace;"
        " ignoring it");
  } else {
    const auto foreign = std::remove_if(left.begin(), left.end(),
                                        [](const Change& c) { return !OfTheTunnelsShape(c); });
    if (foreign != left.end()) {
      log_("WARNING - ignoring " + std::to_string(left.end() - foreign) +
           " entries of the change record that are not the tunnel's own");
      left.erase(foreign, left.end());
    }
    if (!left.empty()) {
      log_("Undoing " + std::to_string(left.size()) +
           " network changes left by an earlier run that did not stop cleanly");
      KeepOnRecord(Undo(left));
      return;
    }
  }
  folder->Remove(name, &why);
}

bool TunSetup::WaitForDevice(std::chrono::milliseconds timeout,
                             const std::function<bool()>& keep_waiting) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (network_.DeviceExists(kDevice)) return true;
    if (!keep_waiting() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TunSetup::AddressDevice(std::string* error) {
  // The address goes away with the device, so there is nothing to undo.
  return network_.AddressDevice(kDevice, kDeviceAddress, kDevicePrefixLength, error);
}

bool TunSetup::AddRouteStep(const platform::TunRoute& route, std::string* error) {
  // A route that is already there is not ours: it stays, and stays after the run too.
  // Routes through our own devices cannot be there before us (each look costs a run of
  // the system's tool).
  const bool ours = route.device == kDevice || route.device == kBlockDevice;
  if (!ours && network_.RouteExists(route)) return true;
  if (!Remember({Change::Kind::kRoute, route, {}, {}}, error)) return false;
  if (network_.AddRoute(route, error)) return true;
  Forget();
  return false;
}

bool TunSetup::AddBypassRoutes(const std::vector<std::string>& addresses, std::string* error) {
  const platform::DefaultGateway gateway4 = network_.FindDefaultGateway(kDevice);
  const platform::DefaultGateway gateway6 = network_.FindDefaultGateway6(kDevice);
  std::vector<std::string> done;
  std::vector<std::string> without_way;
  bool any_routed = false;
  for (const std::string& address : addresses) {
    if (address.empty() || std::find(done.begin(), done.end(), address) != done.end()) continue;
    done.push_back(address);
    const bool v6 = platform::IsIpv6Address(address);
    const platform::DefaultGateway& gateway = v6 ? gateway6 : gateway4;
    if (gateway.address.empty()) {
      // IPv6 goes into the tunnel only where the machine has an IPv6 gateway: without one,
      // an IPv6 address of the server is left as it was. IPv4 always goes in.
      if (!v6) without_way.push_back(address);
      continue;
    }
    const platform::TunRoute route{address, v6 ? 128 : 32, gateway.address, gateway.device,
                                   kRouteMetric};
    log_("Adding bypass route: " + address + "/" + std::to_string(route.prefix_length) + " via " +
         gateway.address + (gateway.device.empty() ? "" : " (" + gateway.device + ")"));
    if (!AddRouteStep(route, error)) return false;
    any_routed = true;
  }
  if (!any_routed && without_way.empty()) without_way = done;
  if (!without_way.empty()) {
    // Without its bypass route the server's own traffic would enter the tunnel it carries
    // (or the server could not be reached at all).
    std::string list;
    for (const auto& address : without_way) list += (list.empty() ? "" : ", ") + address;
    if (error) {
      *error = "no default gateway (through a router) to keep the VPN server " + list +
               " outside the tunnel";
    }
    return false;
  }
  return true;
}

bool TunSetup::HasIpv6() { return !network_.FindDefaultGateway6(kDevice).address.empty(); }

std::vector<platform::TunRoute> TunSetup::BlockRoutes(const std::vector<std::string>& resolvers,
                                                      bool ipv6) {
  std::vector<platform::TunRoute> routes{{"0.0.0.0", 1, "", kBlockDevice, kBlockMetric},
                                         {"128.0.0.0", 1, "", kBlockDevice, kBlockMetric}};
  if (ipv6) {
    routes.push_back({"::", 1, "", kBlockDevice, kBlockMetric});
    routes.push_back({"8000::", 1, "", kBlockDevice, kBlockMetric});
  }
  for (const auto& resolver : resolvers) {
    const bool v6 = platform::IsIpv6Address(resolver);
    if (!v6 || ipv6) routes.push_back({resolver, v6 ? 128 : 32, "", kBlockDevice, kBlockMetric});
  }
  return routes;
}

bool TunSetup::BlockOutsideTraffic(const std::vector<std::string>& server_addresses,
                                   const std::vector<std::string>& resolvers, std::string* warning,
                                   std::string* error) {
  std::string why;
  // The filter, where the system has one, lives in the system's filtering engine and goes
  // with the program: nothing of it is put on record.
  if (network_.OpenTrafficFilter(server_addresses, &why)) return true;
  if (!why.empty() || !network_.OpenBlockDevice(kBlockDevice, &why)) {
    if (warning) *warning = why + "; traffic is not held back while the tunnel is down";
    return true;
  }
  for (const auto& route : BlockRoutes(resolvers, HasIpv6())) {
    if (!AddRouteStep(route, error)) return false;
  }
  return true;
}

bool TunSetup::AddTunnelRoutes(const std::vector<std::string>& resolvers,
                               std::chrono::milliseconds timeout, std::string* error) {
  if (!network_.AllowThroughFilter(kDevice, error)) return false;
  auto routes = network_.TunnelRoutes(kDevice, kNextHop, kRouteMetric);
  // IPv6 goes into the tunnel too, where the machine has a way out for it at all.
  const bool ipv6 = HasIpv6();
  if (ipv6) {
    for (auto& route : network_.TunnelRoutes6(kDevice, kRouteMetric)) routes.push_back(route);
  }
  // The system's own DNS servers may sit on the local network, whose route is more
  // specific than the tunnel's: a host route takes their queries into the tunnel too.
  for (const auto& resolver : resolvers) {
    if (platform::IsDottedQuad(resolver)) {
      routes.push_back({resolver, 32, kNextHop, kDevice, kRouteMetric});
    } else if (ipv6) {
      routes.push_back({resolver, 128, "", kDevice, kRouteMetric});
    }
  }
  for (const auto& route : routes) {
    log_("Adding default route: " + route.destination + "/" + std::to_string(route.prefix_length) +
         " via " + kNextHop + " on " + kDevice + " metric " + std::to_string(kRouteMetric));
    if (!AddRouteStep(route, error)) return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool all = true;
    for (const auto& route : routes) all = all && network_.RouteExists(route);
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (error) *error = "the default route through the tunnel did not appear in the routing table";
  return false;
}

bool TunSetup::SetDns(const std::vector<std::string>& servers, std::string* warning,
                      std::string* error) {
  std::string why;
  if (!network_.CanSetDeviceDns(&why)) {
    if (warning) {
      *warning = "DNS servers not set for " + std::string(kDevice) + ": " + why +
                 "; names are resolved by the system's own resolver";
    }
    return true;
  }
  if (!Remember({Change::Kind::kDns, {}, kDevice, {}}, error)) return false;
  if (network_.SetDeviceDns(kDevice, servers, error)) return true;
  // A partial setting may be left: undo it now rather than keep it on record.
  std::string ignored;
  network_.ClearDeviceDns(kDevice, &ignored);
  Forget();
  return false;
}

std::vector<TunSetup::Change> TunSetup::Undo(const std::vector<Change>& changes) {
  std::vector<Change> failed;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    std::string error;
    bool undone = true;
    if (it->kind == Change::Kind::kRoute) {
      // Routes on the device vanish with it; only what is still there is removed.
      undone = !network_.RouteExists(it->route) || network_.DeleteRoute(it->route, &error);
    } else if (it->kind == Change::Kind::kDns) {
      undone = !network_.DeviceExists(it->device) || network_.ClearDeviceDns(it->device, &error);
    } else {
      platform::PrivateFolder* folder = Folder(&error);
      undone = folder && folder->Remove(it->file, &error);
    }
    if (!undone) {
      log_("WARNING - " + error);
      failed.insert(failed.begin(), *it);
    }
  }
  return failed;
}

void TunSetup::KeepOnRecord(std::vector<Change> changes) {
  changes_ = std::move(changes);
  std::string error;
  if (changes_.empty()) {
    platform::PrivateFolder* folder = Folder(&error);
    if (folder && !folder->Remove(record_path_.filename().string(), &error)) {
      log_("WARNING - " + error);
    }
    return;
  }
  // What could not be undone stays on record, so the next start tries again.
  if (!WriteRecord(&error)) log_("WARNING - " + error);
}

std::optional<std::filesystem::path> TunSetup::CreateRunFile(const std::string& prefix,
                                                             const std::string& bytes,
                                                             std::string* error) {
  platform::PrivateFolder* folder = Folder(error);
  if (!folder) return std::nullopt;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Two files of the same millisecond take the next number.
  for (long long stamp = now; stamp < now + 1000; ++stamp) {
    const std::string name = prefix + std::to_string(stamp) + ".json";
    if (!IsPlainFileName(name)) break;
    if (folder->Contains(name)) continue;
    // On record first: a crash right after the write must not leave the file behind.
    if (!Remember({Change::Kind::kFile, {}, {}, name}, error)) return std::nullopt;
    if (folder->Create(name, bytes, error)) return folder->path() / name;
    Forget();
    return std::nullopt;
  }
  if (error) *error = "no free name for a file of this run";
  return std::nullopt;
}

std::optional<std::filesystem::path> TunSetup::ReserveRunFile(const std::string& name,
                                                              std::string* error) {
  platform::PrivateFolder* folder = Folder(error);
  if (!folder) return std::nullopt;
  if (!IsPlainFileName(name) || folder->Contains(name)) {
    if (error) *error = "no free name for a file of this run";
    return std::nullopt;
  }
  if (!Remember({Change::Kind::kFile, {}, {}, name}, error)) return std::nullopt;
  return folder->path() / name;
}

void TunSetup::TearDown() {
  KeepOnRecord(Undo(changes_));
  // Its routes are gone by now; the device goes with its handle.
  network_.CloseBlockDevice();
  network_.CloseTrafficFilter();
}

}  // namespace corvane
