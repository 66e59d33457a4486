/*
 * Builds and tears down a three-namespace test network by running the `ip`, `sysctl` and `ss`
 * tools through Run and reading their text or JSON output. The constructor creates the namespaces,
 * veth links, addresses, default routes and a resolv.conf for the client, and waits for the links
 * to settle. It then starts the site, Xray and resolver daemons as TestChild processes and polls
 * until each one listens. Any throw during setup runs Destroy, which kills the daemons, then every
 * process left in each namespace, and deletes the namespaces. Namespace names carry the test's
 * pid, which RemoveLeftovers reads to skip the namespaces of runs still alive.
 */
#include "netns_lab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e_constants.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Every namespace of these tests is named "cve2e-<pid of the test>-<role>".
constexpr const char* kPrefix = "cve2e-";

// Lists every name that `ip -j netns list` reports; parsing without exceptions turns empty or
// malformed output into a non-array value, which gives an empty list.
std::vector<std::string> NamespaceNames() {
  std::vector<std::string> names;
  const RunResult listed = Run({"ip", "-j", "netns", "list"});
  const auto json = nlohmann::json::parse(listed.output, nullptr, false);
  if (!json.is_array()) return names;
  for (const auto& entry : json) {
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) {
      names.push_back(entry["name"]);
    }
  }
  return names;
}

// Sends SIGKILL to each process listed in the namespace and rechecks every 20 ms for up to 50
// rounds (about one second), then deletes the namespace whether or not processes remain; the
// results of `ip` are not checked.
void KillAndDelete(const std::string& ns) {
  // A namespace lives on while processes are in it: end them first.
  for (int round = 0; round < 50; ++round) {
    std::istringstream pids(Run({"ip", "netns", "pids", ns}).output);
    bool any = false;
    // Reads whitespace-separated pids until the stream ends or meets something that is not an
    // integer.
    for (int pid; pids >> pid;) {
      ::kill(pid, SIGKILL);
      any = true;
    }
    if (!any) break;
    std::this_thread::sleep_for(20ms);
  }
  Run({"ip", "netns", "delete", ns});
}

// Xray configuration with two VLESS inbounds on the server address, one plain TCP and one
// WebSocket under kWsPath, both accepting the same two client ids; the freedom outbound sends
// decoded traffic straight out.
std::string ServerConfig() {
  const std::string clients = R"([{"id": ")" + std::string(kUserId) + R"("}, {"id": ")" +
                              std::string(kSeededDeviceUserId) + R"("}])";
  std::ostringstream config;
  config << R"({
  "log": {"loglevel": "warning"},
  "inbounds": [
    {"listen": ")"
         << LabAddresses::kServer << R"(", "port": )" << LabAddresses::kVlessTcpPort
         << R"(, "protocol": "vless",
     "settings": {"clients": )"
         << clients << R"(, "decryption": "none"},
     "streamSettings": {"network": "tcp"}},
    {"listen": ")"
         << LabAddresses::kServer << R"(", "port": )" << LabAddresses::kVlessWsPort
         << R"(, "protocol": "vless",
     "settings": {"clients": )"
         << clients << R"(, "decryption": "none"},
     "streamSettings": {"network": "ws", "wsSettings": {"path": ")"
         << LabAddresses::kWsPath << R"("}}}
  ],
  "outbounds": [{"protocol": "freedom"}]
})";
  return config.str();
}

}  // namespace

// Makes /dev/net/tun where it is missing; false with the reason when the kernel has no TUN.
bool EnsureTunDevice(std::string* why) {
  // The node is made only when it is absent; the open below is what shows the kernel has TUN,
  // since a node can exist with no driver behind it.
  if (!std::filesystem::exists("/dev/net/tun")) {
    std::error_code ignored;
    std::filesystem::create_directories("/dev/net", ignored);
    if (::mknod("/dev/net/tun", S_IFCHR | 0600, makedev(10, 200)) != 0) {
      *why = "cannot create /dev/net/tun: " + std::string(std::strerror(errno));
      return false;
    }
  }
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *why =
        "the kernel has no TUN support (/dev/net/tun: " + std::string(std::strerror(errno)) + ")";
    return false;
  }
  ::close(fd);
  return true;
}

void NetnsLab::RemoveLeftovers() {
  for (const std::string& name : NamespaceNames()) {
    // rfind with position 0 is a prefix test, so only names starting with kPrefix are considered.
    if (name.rfind(kPrefix, 0) != 0) continue;
    // Only those of test runs that are gone: another run may be going on right now.
    const std::string rest = name.substr(std::string(kPrefix).size());
    // For "cve2e-4321-client", rest is "4321-client" and pid is 4321; a part that is not numeric
    // makes atoi return 0, so such a namespace is removed.
    const int pid = std::atoi(rest.substr(0, rest.find('-')).c_str());
    if (pid > 0 && ::kill(pid, 0) == 0) continue;
    KillAndDelete(name);
    std::error_code ignored;
    // Also drops the resolv.conf folder that the constructor creates for a client namespace.
    std::filesystem::remove_all(std::filesystem::path("/etc/netns") / name, ignored);
  }
}

NetnsLab::NetnsLab(const std::filesystem::path& tools_dir,
                   const std::filesystem::path& site_program,
                   const std::filesystem::path& resolver_program,
                   const std::filesystem::path& work_dir, bool quiet) {
  // Without the core the server never listens, and the lab would only say so after its wait.
  const std::filesystem::path xray = tools_dir / "bin" / "xray";
  if (!std::filesystem::exists(xray)) {
    throw std::runtime_error("no Xray core at " + xray.string() +
                             " (scripts/setup builds it into tools/bin; a git worktree needs its "
                             "tools link, or TESMIR_TOOLS_DIR)");
  }
  // With pid 4321 the namespaces become cve2e-4321-client, cve2e-4321-server and cve2e-4321-site.
  const std::string base = kPrefix + std::to_string(::getpid()) + "-";
  client_ = base + "client";
  server_ = base + "server";
  site_ = base + "site";
  // The names are set before this block, so Destroy always has all three to clean up, including
  // any that were never created.
  try {
    for (const auto& ns : {client_, server_, site_}) {
      Ip({"netns", "add", ns});
      // No duplicate-address detection: link-local addresses (and their routes) appear at
      // once, so the routing table is settled before the tests take its picture.
      Exec(ns, {"sysctl", "-q", "-w", "net.ipv6.conf.all.accept_dad=0"});
      Exec(ns, {"sysctl", "-q", "-w", "net.ipv6.conf.default.accept_dad=0"});
      Ip({"-n", ns, "link", "set", "lo", "up"});
    }
    // Each veth pair is created from one namespace with its peer placed directly in the other,
    // linking client to server and server to site.
    Ip({"-n", client_, "link", "add", "eth-c", "type", "veth", "peer", "name", "eth-s", "netns",
        server_});
    Ip({"-n", server_, "link", "add", "eth-w", "type", "veth", "peer", "name", "eth-x", "netns",
        site_});
    Ip({"-n", client_, "address", "add", "10.200.0.2/24", "dev", "eth-c"});
    Ip({"-n", server_, "address", "add", "10.200.0.1/24", "dev", "eth-s"});
    Ip({"-n", server_, "address", "add", "10.201.0.1/24", "dev", "eth-w"});
    // The VPN server's address sits on the server's loopback as a /32, so the client reaches it
    // only through its default route via 10.200.0.1.
    Ip({"-n", server_, "address", "add", std::string(LabAddresses::kServer) + "/32", "dev", "lo"});
    Ip({"-n", client_, "-6", "address", "add", "fd00:200::2/64", "dev", "eth-c", "nodad"});
    Ip({"-n", server_, "-6", "address", "add", "fd00:200::1/64", "dev", "eth-s", "nodad"});
    Ip({"-n", server_, "-6", "address", "add", std::string(LabAddresses::kServer6) + "/128", "dev",
        "lo"});
    Ip({"-n", site_, "address", "add", "10.201.0.2/24", "dev", "eth-x"});
    Ip({"-n", client_, "link", "set", "eth-c", "up"});
    Ip({"-n", server_, "link", "set", "eth-s", "up"});
    Ip({"-n", server_, "link", "set", "eth-w", "up"});
    Ip({"-n", site_, "link", "set", "eth-x", "up"});
    // Metric 0, as Linux makes a default route unless told otherwise.
    Ip({"-n", client_, "route", "add", "default", "via", "10.200.0.1"});
    Ip({"-n", client_, "-6", "route", "add", "default", "via", "fd00:200::1", "dev", "eth-c"});
    // "ip netns exec" shows the namespace this file as its /etc/resolv.conf. Short time-outs:
    // a query that goes nowhere must not hold a test up.
    resolv_dir_ = std::filesystem::path("/etc/netns") / client_;
    std::filesystem::create_directories(resolv_dir_);
    std::ofstream(resolv_dir_ / "resolv.conf")
        << "nameserver " << LabAddresses::kResolver << "\noptions timeout:1 attempts:1\n";
    // The kernel reports a link's carrier late (up to a second after "up", batched) and
    // only then gives it its IPv6 link-local address and routes: the tests take their
    // picture of the routing table only once that has happened.
    WaitUntilLinkSettled(client_, "eth-c");
    WaitUntilLinkSettled(server_, "eth-s");
    // ip_forward prints 0 when forwarding is off; output with no '0' in it, such as "1", means the
    // server would forward packets and the site would be reachable from the client.
    const RunResult forwarding = Exec(server_, {"sysctl", "-n", "net.ipv4.ip_forward"});
    if (forwarding.output.find('0') == std::string::npos) {
      throw std::runtime_error("the server namespace forwards packets: " + forwarding.output);
    }

    const std::map<std::string, std::string> no_environment;
    // The daemons start in the order site, Xray core, resolver, and Destroy kills them in that
    // same order.
    daemons_.push_back(
        std::make_unique<TestChild>(InNamespace(site_, {site_program.string(), LabAddresses::kSite,
                                                        std::to_string(LabAddresses::kSitePort)}),
                                    no_environment, quiet));
    const auto config_path = work_dir / "server.json";
    std::ofstream(config_path) << ServerConfig();
    daemons_.push_back(std::make_unique<TestChild>(
        InNamespace(server_,
                    {(tools_dir / "bin" / "xray").string(), "run", "-c", config_path.string()}),
        no_environment, quiet));
    daemons_.push_back(std::make_unique<TestChild>(
        InNamespace(server_, {resolver_program.string(), LabAddresses::kResolver,
                              std::string(LabAddresses::kVpnName) + "=" + LabAddresses::kServer,
                              std::string(LabAddresses::kVpnName) + "=" + LabAddresses::kServer6,
                              std::string(LabAddresses::kSiteName) + "=" + LabAddresses::kSite}),
        no_environment, quiet));
    // The lab is ready only once all four sockets listen: the site on TCP, the resolver on UDP
    // port 53, and both VLESS ports.
    WaitUntilListening(site_, LabAddresses::kSite, LabAddresses::kSitePort);
    WaitUntilListening(server_, LabAddresses::kResolver, 53, /*udp=*/true);
    WaitUntilListening(server_, LabAddresses::kServer, LabAddresses::kVlessTcpPort);
    WaitUntilListening(server_, LabAddresses::kServer, LabAddresses::kVlessWsPort);
  } catch (...) {
    // A constructor that throws never runs the destructor, so this is the only cleanup for a
    // half-built lab.
    Destroy();
    throw;
  }
}

NetnsLab::~NetnsLab() { Destroy(); }

// The daemons go first, then any other process still inside a namespace; a namespace that was
// never created only makes `ip` calls whose results are not checked.
void NetnsLab::Destroy() {
  for (auto& daemon : daemons_) daemon->Kill();
  daemons_.clear();
  for (const auto& ns : {client_, server_, site_}) KillAndDelete(ns);
  std::error_code ignored;
  if (!resolv_dir_.empty()) std::filesystem::remove_all(resolv_dir_, ignored);
}

// Prefixes "ip" and, on a non-zero exit, throws with the whole command line and its output so the
// failing step is named.
void NetnsLab::Ip(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const RunResult result = Run(argv);
  if (result.exit_code != 0) {
    std::string command;
    for (const auto& a : argv) command += a + " ";
    throw std::runtime_error(command + "failed: " + result.output);
  }
}

// For ns "cve2e-4321-site" and {"prog", "a"} the result is ip netns exec cve2e-4321-site prog a.
std::vector<std::string> NetnsLab::InNamespace(const std::string& ns,
                                               const std::vector<std::string>& argv) const {
  std::vector<std::string> full{"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

RunResult NetnsLab::Exec(const std::string& ns, const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout) const {
  return Run(InNamespace(ns, argv), timeout);
}

// Polls `ss` up to 200 times at 25 ms, about five seconds in all; -H drops the header, -l lists
// listeners and -n keeps addresses numeric, so the text "address:port" can be matched.
void NetnsLab::WaitUntilListening(const std::string& ns, const std::string& address, int port,
                                  bool udp) const {
  // "ss" lists listening sockets without connecting to them.
  const std::string wanted = address + ":" + std::to_string(port);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const RunResult listening = Exec(ns, {"ss", udp ? "-Hlun" : "-Hltn"});
    if (listening.output.find(wanted) != std::string::npos) return;
    std::this_thread::sleep_for(25ms);
  }
  throw std::runtime_error("nothing listens on " + wanted + " in " + ns);
}

// Waits up to about five seconds for both the link's operstate UP and its fe80:: local route, the
// sign that the kernel has finished setting up IPv6 on that link.
void NetnsLab::WaitUntilLinkSettled(const std::string& ns, const std::string& device) const {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto link = nlohmann::json::parse(
        Run({"ip", "-n", ns, "-j", "link", "show", "dev", device}).output, nullptr, false);
    // Missing or unparseable JSON counts as not up rather than throwing.
    const bool up = link.is_array() && !link.empty() && link[0].value("operstate", "") == "UP";
    // The link-local address's own route, in the local table.
    const std::string local = Run({"ip", "-n", ns, "-6", "route", "show", "table", "local", "dev",
                                   device, "type", "local"})
                                  .output;
    if (up && local.find("local fe80::") != std::string::npos) return;
    std::this_thread::sleep_for(25ms);
  }
  throw std::runtime_error(device + " in " + ns + " did not come up");
}

// Reads `ip netns pids` the same way KillAndDelete does, without killing anything; output that is
// not integers ends the list.
std::vector<int> NetnsLab::Pids(const std::string& ns) const {
  std::vector<int> pids;
  std::istringstream listed(Run({"ip", "netns", "pids", ns}).output);
  for (int pid; listed >> pid;) pids.push_back(pid);
  return pids;
}

// IPv4 routes come first, then IPv6, so the same routing state always gives the same string for
// tests to compare.
std::string NetnsLab::Routes(const std::string& ns) const {
  return Run({"ip", "-n", ns, "-4", "route", "show", "table", "all"}).output +
         Run({"ip", "-n", ns, "-6", "route", "show", "table", "all"}).output;
}

// Entries without an ifname are skipped, and unparseable output gives an empty list.
std::vector<std::string> NetnsLab::Devices(const std::string& ns) const {
  std::vector<std::string> names;
  const auto json =
      nlohmann::json::parse(Run({"ip", "-n", ns, "-j", "link", "show"}).output, nullptr, false);
  if (!json.is_array()) return names;
  for (const auto& link : json) {
    if (link.is_object() && link.contains("ifname")) names.push_back(link["ifname"]);
  }
  return names;
}

}  // namespace e2e
