// Three network namespaces made for one test and always removed again:
//
//   client  10.200.0.2 ─veth─ 10.200.0.1  server  10.201.0.1 ─veth─ 10.201.0.2  site
//        fd00:200::2           fd00:200::1
//                        (and 10.202.0.1 and fd00:202::1, the VPN server's addresses)
//
// The client's IPv4 and IPv6 default routes go to the server namespace, which does not
// forward, so the site (an HTTP server at 10.201.0.2:8080) is reachable from the server
// namespace only. The client's DNS resolver is 10.200.0.1 (in the server namespace, on the
// client's own link): it knows kVpnName and kSiteName.
// The server namespace runs a real Xray VLESS server on 10.202.0.1 (TCP on 8443, WebSocket
// on 8444). Nothing is configured in the namespace the test itself runs in.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_child.h"

namespace e2e {

struct LabAddresses {
  static constexpr const char* kServer = "10.202.0.1";
  static constexpr int kVlessTcpPort = 8443;
  static constexpr int kVlessWsPort = 8444;
  static constexpr const char* kWsPath = "/e2e";
  static constexpr const char* kSite = "10.201.0.2";
  static constexpr int kSitePort = 8080;
  static constexpr const char* kClient = "10.200.0.2";
  static constexpr const char* kServer6 = "fd00:202::1";
  static constexpr const char* kResolver = "10.200.0.1";
  static constexpr const char* kVpnName = "vpn.corvane.test";
  static constexpr const char* kSiteName = "site.corvane.test";
  // An IPv6 address beyond the client's link (nothing answers there).
  static constexpr const char* kFarIpv6 = "fd00:201::2";
};

// Makes /dev/net/tun where it is missing; false with the reason when the kernel has no TUN.
bool EnsureTunDevice(std::string* why);

class NetnsLab {
 public:
  // Removes namespaces left by an earlier run of these tests that was killed.
  static void RemoveLeftovers();

  // Builds the namespaces, starts the site and the Xray server and waits until both
  // accept connections. `work_dir` receives the server's configuration. Throws
  // std::runtime_error with the failing command when something can't be set up.
  // `quiet` keeps the site's and the server's output out of ours.
  NetnsLab(const std::filesystem::path& tools_dir, const std::filesystem::path& site_program,
           const std::filesystem::path& resolver_program, const std::filesystem::path& work_dir,
           bool quiet = false);
  ~NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;

  const std::string& client() const { return client_; }
  const std::string& server() const { return server_; }

  // Runs a program inside a namespace.
  RunResult Exec(const std::string& ns, const std::vector<std::string>& argv,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The argument list that runs `argv` inside `ns` (for long-running children).
  std::vector<std::string> InNamespace(const std::string& ns,
                                       const std::vector<std::string>& argv) const;

  // Process ids inside a namespace.
  std::vector<int> Pids(const std::string& ns) const;
  // Every IPv4 and IPv6 route of every table, as `ip` prints them.
  std::string Routes(const std::string& ns) const;
  // Names of the network devices.
  std::vector<std::string> Devices(const std::string& ns) const;
  // Waits until something listens on `address`:`port` in `ns`; throws std::runtime_error
  // when nothing does within five seconds.
  void WaitUntilListening(const std::string& ns, const std::string& address, int port,
                          bool udp = false) const;

 private:
  void Ip(const std::vector<std::string>& arguments) const;  // throws on failure
  void WaitUntilLinkSettled(const std::string& ns, const std::string& device) const;
  void Destroy();

  std::string client_;
  std::string server_;
  std::string site_;
  std::filesystem::path resolv_dir_;
  std::vector<std::unique_ptr<TestChild>> daemons_;
};

}  // namespace e2e
