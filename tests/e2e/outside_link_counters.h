// Counts what leaves the client namespace by its outside link (eth-c) other than traffic to
// the VPN server: IPv4 packets, DNS queries, IPv6 packets, with iptables rules in the client
// namespace (gone with it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "netns_lab.h"

namespace e2e {

class OutsideLinkCounters {
 public:
  explicit OutsideLinkCounters(const NetnsLab& lab) : lab_(lab) {
    const std::string ns = lab.client();
    Must({"iptables", "-w", "-A", "OUTPUT", "-o", "eth-c", "!", "-d", LabAddresses::kServer});
    Must({"iptables", "-w", "-A", "OUTPUT", "-o", "eth-c", "-p", "udp", "--dport", "53"});
    for (const char* protocol : {"tcp", "udp"}) {
      Must({"ip6tables", "-w", "-A", "OUTPUT", "-o", "eth-c", "-p", protocol, "!", "-d",
            LabAddresses::kServer6});
    }
  }
  struct Figures {
    int64_t ipv4 = 0, dns = 0, ipv6 = 0;
  };
  Figures Read() const {
    const auto v4 = Counts("iptables");
    const auto v6 = Counts("ip6tables");
    Figures f;
    if (v4.size() == 2) f = {v4[0], v4[1], 0};
    for (const int64_t n : v6) f.ipv6 += n;
    return f;
  }
  // IPv4 to the site, IPv6 beyond the client's link and a DNS lookup, as any program sends them.
  void MakeTraffic() const {
    const std::string site = "http://" + std::string(LabAddresses::kSite) + ":" +
                             std::to_string(LabAddresses::kSitePort) + "/";
    lab_.Exec(lab_.client(), {"curl", "-s", "--max-time", "2", site});
    lab_.Exec(lab_.client(), {"curl", "-s", "-g", "--max-time", "2",
                              "http://[" + std::string(LabAddresses::kFarIpv6) + "]:8080/"});
    lab_.Exec(lab_.client(), {"getent", "ahosts", LabAddresses::kSiteName});
  }
  // Without the tunnel the same traffic does leave by the link, so the counters can tell.
  void ExpectTrafficCountedWithoutTunnel() const {
    MakeTraffic();
    const Figures bare = Read();
    EXPECT_GT(bare.ipv4, 0);
    EXPECT_GT(bare.dns, 0);
    EXPECT_GT(bare.ipv6, 0);
  }
  void Reset() const {
    Must({"iptables", "-w", "-Z", "OUTPUT"});
    Must({"ip6tables", "-w", "-Z", "OUTPUT"});
  }

 private:
  void Must(const std::vector<std::string>& argv) const {
    const RunResult r = lab_.Exec(lab_.client(), argv);
    ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
  }
  // The packet counts of the OUTPUT rules, in order.
  std::vector<int64_t> Counts(const std::string& tool) const {
    const RunResult r = lab_.Exec(lab_.client(), {tool, "-w", "-L", "OUTPUT", "-v", "-n", "-x"});
    std::vector<int64_t> counts;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      int64_t packets = 0;
      if (words >> packets) counts.push_back(packets);
    }
    return counts;
  }
  const NetnsLab& lab_;
};

}  // namespace e2e
