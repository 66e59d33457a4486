// A long run of the connection controller with the real plug-in in the lab's client namespace
// (root only, and only when TESMIR_SOAK=1, as scripts/soak runs it): 1,000 cores killed and 200
// network changes (TESMIR_SOAK_KILLS and TESMIR_SOAK_CHANGES make a shorter run), each brought
// back by itself. Between the first and the last hundred (or the first and the last half of a
// shorter run) the program's open files, threads and memory do not grow, nor do its children's
// open files; at the end nothing is left.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "controller_lab_test.h"
#include "desktop/connection_upkeep.h"
#include "desktop/network_watch.h"

namespace e2e {
namespace {

using corvane::testing::finish;
using State = tesmir::VpnConnectionState;

// What one process holds: open files, threads and resident memory (kB).
struct Holdings {
  double files = 0;
  double threads = 0;
  double memoryKb = 0;
};

Holdings HoldingsOf(int pid) {
  Holdings held;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator(proc / "fd", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    ++held.files;
  }
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    double value = 0;
    fields >> key >> value;
    if (key == "Threads:") held.threads = value;
    if (key == "VmRSS:") held.memoryKb = value;
  }
  return held;
}

// A count from the environment, or `fallback`.
int CountFrom(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int count = text ? std::atoi(text) : 0;
  return count > 0 ? count : fallback;
}

// The mean of the samples from `from` on, `count` of them.
Holdings Mean(const std::vector<Holdings>& samples, std::size_t from, std::size_t count) {
  Holdings sum;
  for (std::size_t i = from; i < from + count; ++i) {
    sum.files += samples[i].files / count;
    sum.threads += samples[i].threads / count;
    sum.memoryKb += samples[i].memoryKb / count;
  }
  return sum;
}

class SoakE2eTest : public ControllerLabTest {
 protected:
  void SetUp() override {
    const char* wanted = std::getenv("TESMIR_SOAK");
    if (wanted == nullptr || std::string(wanted) != "1") {
      GTEST_SKIP() << "a soak run: scripts/soak runs it (TESMIR_SOAK=1)";
    }
    ControllerLabTest::SetUp();
  }

  // The program's holdings and its children's (summed), once the tunnel carries again.
  void Sample() {
    program_.push_back(HoldingsOf(::getpid()));
    Holdings children;
    for (const int pid : Children()) {
      const Holdings child = HoldingsOf(pid);
      children.files += child.files;
      children.threads += child.threads;
      children.memoryKb += child.memoryKb;
    }
    children_.push_back(children);
  }

  void ExpectNoGrowth(const char* what) {
    SCOPED_TRACE(what);
    ASSERT_GE(program_.size(), 2u);
    const std::size_t window = std::min<std::size_t>(100, program_.size() / 2);
    const Holdings first = Mean(program_, 0, window);
    const Holdings last = Mean(program_, program_.size() - window, window);
    const Holdings firstChildren = Mean(children_, 0, window);
    const Holdings lastChildren = Mean(children_, children_.size() - window, window);
    std::cout << what << " (the first and the last " << window << " of " << program_.size()
              << "): program: open files " << first.files << " -> " << last.files << ", threads "
              << first.threads << " -> " << last.threads << ", memory " << first.memoryKb
              << " kB -> " << last.memoryKb << " kB; children: open files " << firstChildren.files
              << " -> " << lastChildren.files << ", threads " << firstChildren.threads << " -> "
              << lastChildren.threads << ", memory " << firstChildren.memoryKb << " kB -> "
              << lastChildren.memoryKb << " kB\n";
    EXPECT_LE(last.files, first.files + 1);
    EXPECT_LE(last.threads, first.threads + 1);
    // Allocators keep some memory; a leak of a reconnect's worth grows without end.
    EXPECT_LE(last.memoryKb, first.memoryKb * 1.05 + 2048);
    EXPECT_LE(lastChildren.files, firstChildren.files + 1);
    program_.clear();
    children_.clear();
  }

  bool BackAndCarrying() {
    return corvane::testing::runUntil(
        [&] { return service_.connectionState() == State::connected && SiteReachable(); }, 60s);
  }

  std::vector<Holdings> program_;
  std::vector<Holdings> children_;
};

TEST_F(SoakE2eTest, AThousandKilledCoresAndTwoHundredNetworkChangesLeaveNothingBehind) {
  AddSecondLink();
  tesmir::desktop::ConnectionUpkeep upkeep(service_, nullptr,
                                           tesmir::desktop::makeSystemNetworkWatch());
  const int kills = CountFrom("TESMIR_SOAK_KILLS", 1000);
  const int changes = CountFrom("TESMIR_SOAK_CHANGES", 200);
  ConnectAndCheck();
  for (int kill = 0; kill < kills; ++kill) {
    KillCore();
    ASSERT_TRUE(corvane::testing::runUntil([&] { return !service_.isConnected(); }, 10s));
    ASSERT_TRUE(BackAndCarrying()) << "after kill " << kill;
    Sample();
  }
  ExpectNoGrowth("core kills");

  const char* links[2][3] = {{"eth-c", "eth-c2", "10.203.0.1"}, {"eth-c2", "eth-c", "10.200.0.1"}};
  for (int change = 0; change < changes; ++change) {
    const auto& [from, to, gateway] = links[change % 2];
    MoveDefaultRoute(from, to, gateway);
    ASSERT_TRUE(corvane::testing::runUntil([&] { return !service_.isConnected(); }, 10s));
    ASSERT_TRUE(BackAndCarrying()) << "after network change " << change;
    Sample();
  }
  ExpectNoGrowth("network changes");

  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  EXPECT_TRUE(corvane::testing::runUntil([&] { return Children().empty(); }, 15s));
  // Nothing of the tunnel's: no device, no route through one, no bypass route to the server.
  const auto devices = lab_->Devices(lab_->client());
  const std::string routes = lab_->Routes(lab_->client());
  std::cout << "left at the end: " << Children().size() << " children; devices:";
  for (const auto& device : devices) std::cout << " " << device;
  std::cout << "; routes:\n" << routes;
  for (const char* device : {"corvane_tun", "corvane_block"}) {
    EXPECT_EQ(std::count(devices.begin(), devices.end(), device), 0) << device;
  }
  EXPECT_EQ(routes.find("corvane"), std::string::npos) << routes;
  EXPECT_EQ(routes.find(std::string(LabAddresses::kServer) + " via"), std::string::npos) << routes;
}

}  // namespace
}  // namespace e2e
