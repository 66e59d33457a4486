/*
 * Tests TunSetup against FakeNetwork, an in-memory routing table that logs every add, delete,
 * block, unblock and DNS change, and can be made to fail on a chosen destination. Each test builds
 * a TunSetup on the fixture's network and a record path in its own temporary folder. It drives the
 * set-up through BringUp or single steps, then checks the network's log and routes and whether the
 * record and run file exist. Crash cases drop a setup without TearDown and let a fresh setup's
 * RecoverFromCrash read the record. Later cases write malformed or planted records by hand and
 * expect no network call at all.
 */
#include "tun_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using platform::TunRoute;

// A routing table in memory, with the device and DNS of the tunnel; it can be told to fail.
class FakeNetwork : public platform::TunNetwork {
 public:
  // Only the name held in device_ exists, so clearing device_ makes the tunnel device vanish, as
  // the crash test does.
  bool HasAdminRights(std::string*) override { return true; }
  bool DeviceExists(const std::string& device) override { return device == device_; }
  bool AddressDevice(const std::string&, const std::string&, int, std::string*) override {
    return true;
  }
  // Returns the gateway field whatever the device, so a case that empties it leaves
  // AddBypassRoutes no router for IPv4 servers.
  platform::DefaultGateway FindDefaultGateway(const std::string&) override { return gateway; }
  std::vector<TunRoute> TunnelRoutes(const std::string& device, const std::string& next_hop,
                                     int metric) override {
    return {{"0.0.0.0", 0, next_hop, device, metric}};
  }
  bool RouteExists(const TunRoute& route) override {
    return std::find(routes.begin(), routes.end(), route) != routes.end();
  }
  platform::DefaultGateway FindDefaultGateway6(const std::string&) override { return gateway6; }
  std::vector<TunRoute> TunnelRoutes6(const std::string& device, int metric) override {
    // The IPv6 tunnel route is "::" with prefix 1 and no next hop; it appears as "add ::".
    return {{"::", 1, "", device, metric}};
  }
  bool OpenBlockDevice(const std::string&, std::string*) override { return true; }
  bool AddRoute(const TunRoute& route, std::string* error) override {
    // The entry is logged before the failure check, so a failed add still shows in the log while
    // the table stays unchanged; routes on the block device are logged as "block", the rest as
    // "add".
    log.push_back((route.device == TunSetup::kBlockDevice ? "block " : "add ") + route.destination);
    if (route.destination == fail_add) {
      *error = "add failed";
      return false;
    }
    // Only a successful add enters the table, which is what the route counts in the tests measure.
    routes.push_back(route);
    return true;
  }
  bool DeleteRoute(const TunRoute& route, std::string* error) override {
    // Mirrors AddRoute: "unblock" for the block device, "del" otherwise, logged even when the
    // delete then fails.
    log.push_back((route.device == TunSetup::kBlockDevice ? "unblock " : "del ") +
                  route.destination);
    if (route.destination == fail_delete) {
      *error = "delete failed";
      // A failed delete keeps the route in the table, so a later recovery still finds it.
      return false;
    }
    routes.erase(std::find(routes.begin(), routes.end(), route));
    return true;
  }
  bool CanSetDeviceDns(std::string*) override { return true; }
  bool SetDeviceDns(const std::string&, const std::vector<std::string>&, std::string*) override {
    log.push_back("dns set");
    dns_set = true;
    return true;
  }
  bool ClearDeviceDns(const std::string&, std::string*) override {
    log.push_back("dns clear");
    dns_set = false;
    return true;
  }
  std::string Scope() override { return scope; }
  // A record counts as this machine's only when its scope string equals the current one; the scope
  // test changes scope to make the record foreign.
  bool SameScope(const std::string& recorded) override { return recorded == scope; }

  // Starts as TunSetup::kDevice, so the device exists from the start of every test.
  std::string device_ = TunSetup::kDevice;
  platform::DefaultGateway gateway{"192.168.1.1", "eth0"};
  platform::DefaultGateway gateway6{"fe80::1", "eth0"};
  // The machine's own default route; the tests' expected count of 1 means only this route is left.
  std::vector<TunRoute> routes{{"0.0.0.0", 0, "192.168.1.1", "eth0", 0}};
  std::vector<std::string> log;
  // Set to a destination to make the add or the delete of that destination fail.
  std::string fail_add, fail_delete;
  bool dns_set = false;
  // Returned by Scope and written into the record; tests change it or copy it into hand-written
  // records.
  std::string scope = "boot-1/net-1";
};

class TunSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and test name keep each test's folder apart, and remove_all clears anything
    // a previous run left.
    folder_ =
        fs::temp_directory_path() /
        ("tun_setup_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    // The folder is not created here; the tests that write the record by hand create it first.
    record_ = folder_ / "tun_changes.record";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::unique_ptr<TunSetup> NewSetup() {
    // Each line the setup logs goes into lines_.
    return std::make_unique<TunSetup>(network_, record_,
                                      [this](const std::string& l) { lines_.push_back(l); });
  }

  // A whole bring-up: bypass routes, the block, a temporary file, tunnel routes (with one
  // for the system's resolver on the local network) and DNS.
  void BringUp(TunSetup& setup) {
    std::string warning, error;
    ASSERT_TRUE(setup.AddBypassRoutes({"203.0.113.7", "8.8.8.8", "1.1.1.1", "8.8.8.8"}, &error))
        << error;
    ASSERT_TRUE(setup.BlockOutsideTraffic({"203.0.113.7"}, {"192.168.1.53"}, &warning, &error))
        << error;
    const auto file = setup.CreateRunFile("vpn_config_", "{}", &error);
    ASSERT_TRUE(file) << error;
    // Kept so the tests can check that teardown or recovery removes the file.
    run_file_ = *file;
    // A zero wait, since the fake's routes are there at once.
    ASSERT_TRUE(setup.AddTunnelRoutes({"192.168.1.53"}, std::chrono::milliseconds(0), &error))
        << error;
    ASSERT_TRUE(setup.SetDns(&warning, &error)) << error;
  }

  fs::path folder_;
  fs::path record_;
  fs::path run_file_;
  FakeNetwork network_;
  std::vector<std::string> lines_;
};

TEST_F(TunSetupTest, TearDownUndoesEveryChangeNewestFirstAndOnlyThose) {
  const auto original = network_.routes;
  network_.routes.push_back({"1.1.1.1", 32, "192.168.1.1", "eth0", 1});  // the user's own
  auto setup = NewSetup();
  BringUp(*setup);
  // The bypass routes come before the block (the server must stay reachable), the block
  // before anything the tunnel carries.
  EXPECT_EQ(network_.log, (std::vector<std::string>{
                              "add 203.0.113.7", "add 8.8.8.8", "block 0.0.0.0", "block 128.0.0.0",
                              "block ::", "block 8000::", "block 192.168.1.53", "add 0.0.0.0",
                              "add ::", "add 192.168.1.53", "dns set"}));
  EXPECT_TRUE(fs::exists(record_));
  network_.log.clear();
  setup->TearDown();
  // The exact reverse of the bring-up log: DNS, tunnel routes, blocks, bypass routes.
  EXPECT_EQ(network_.log,
            (std::vector<std::string>{"dns clear", "del 192.168.1.53", "del ::", "del 0.0.0.0",
                                      "unblock 192.168.1.53",
                                      "unblock 8000::", "unblock ::", "unblock 128.0.0.0",
                                      "unblock 0.0.0.0", "del 8.8.8.8", "del 203.0.113.7"}));
  // The default route plus the user's route: 1 + 1 = 2.
  EXPECT_EQ(network_.routes.size(), original.size() + 1) << "the user's route stays";
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(run_file_));
}

TEST_F(TunSetupTest, AFailedStepIsNotRecordedAndTheEarlierOnesAreUndone) {
  network_.fail_add = "8.8.8.8";
  auto setup = NewSetup();
  std::string error;
  EXPECT_FALSE(setup->AddBypassRoutes({"203.0.113.7", "8.8.8.8"}, &error));
  EXPECT_EQ(error, "add failed");
  EXPECT_EQ(setup->PendingChanges(), 1u);
  setup->TearDown();
  EXPECT_EQ(network_.routes.size(), 1u);
  EXPECT_FALSE(fs::exists(record_));
}

// Without a gateway for its family, the server's own traffic would enter the tunnel.
TEST_F(TunSetupTest, AServerAddressWithoutAGatewayFailsTheStep) {
  struct Case {
    const char* name;
    platform::DefaultGateway gateway4, gateway6;
    std::vector<std::string> addresses;
    const char* error;
  } cases[] = {
      {"no IPv4 gateway",
       {},
       {"fe80::1", "eth0"},
       {"203.0.113.7"},
       "no default gateway (through a router) to keep the VPN server 203.0.113.7 outside the "
       "tunnel"},
      {"IPv6 only, without an IPv6 gateway",
       {"192.168.1.1", "eth0"},
       {},
       {"2001:db8::7"},
       "no default gateway (through a router) to keep the VPN server 2001:db8::7 outside the "
       "tunnel"},
  };
  // Each case sets both gateways, since one case empties the IPv4 gateway and the other the IPv6
  // one while the server is of that family.
  for (const auto& c : cases) {
    network_.gateway = c.gateway4;
    network_.gateway6 = c.gateway6;
    auto setup = NewSetup();
    std::string error;
    EXPECT_FALSE(setup->AddBypassRoutes(c.addresses, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    setup->TearDown();
    // A failed step leaves no route behind after TearDown.
    EXPECT_EQ(network_.routes.size(), 1u) << c.name;
  }
}

TEST_F(TunSetupTest, ChangesLeftByACrashAreUndoneByTheNextStart) {
  const auto original = network_.routes;
  {
    // Destroyed at the end of the block without TearDown, leaving routes and the record as a crash
    // would.
    auto crashed = NewSetup();
    BringUp(*crashed);
  }                          // the process died: no TearDown
  network_.device_.clear();  // tun2socks died with it, and the device with it
  // ...and the block device with the program that held it: nothing is held back.
  network_.routes.erase(std::remove_if(network_.routes.begin(), network_.routes.end(),
                                       [](const TunRoute& r) {
                                         return r.device == "corvane_tun" ||
                                                r.device == "corvane_block";
                                       }),
                        network_.routes.end());
  // Ensures the bypass routes remain for recovery to undo.
  ASSERT_NE(network_.routes, original);
  network_.log.clear();
  NewSetup()->RecoverFromCrash();
  EXPECT_EQ(network_.routes, original);
  // Only the surviving bypass routes are deleted, newest first; no unblock, no tunnel route delete
  // and no DNS clear reach the network.
  EXPECT_EQ(network_.log,
            (std::vector<std::string>{"del 1.1.1.1", "del 8.8.8.8", "del 203.0.113.7"}));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(run_file_));
}

TEST_F(TunSetupTest, RecordOfAnotherBootOrNamespaceIsDroppedUntouched) {
  { BringUp(*NewSetup()); }
  const auto routes = network_.routes;
  // A different scope makes the record foreign; recovery must touch nothing and only drop the
  // record.
  network_.scope = "boot-2/net-1";
  network_.log.clear();
  NewSetup()->RecoverFromCrash();
  EXPECT_EQ(network_.routes, routes);
  EXPECT_EQ(network_.log, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(TunSetupTest, WhatCannotBeUndoneStaysOnRecordForTheNextStart) {
  auto setup = NewSetup();
  BringUp(*setup);
  network_.fail_delete = "203.0.113.7";
  setup->TearDown();
  EXPECT_TRUE(fs::exists(record_));
  // The failed undo stays pending and on the record for the next start.
  EXPECT_EQ(setup->PendingChanges(), 1u);
  network_.fail_delete.clear();
  // A fresh setup reads the record and deletes the route left over.
  NewSetup()->RecoverFromCrash();
  EXPECT_EQ(network_.routes.size(), 1u);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(TunSetupTest, MalformedRecordLinesNeverReachTheSystemTools) {
  fs::create_directories(folder_);
  const fs::path outside = fs::temp_directory_path() / "tun_setup_test_outside.txt";
  std::ofstream(outside) << "keep";
  // A real route whose device begins with a dash, so only the record's validation keeps it from
  // being deleted.
  network_.routes.push_back({"203.0.113.9", 32, "192.168.1.1", "-dev", 1});
  // Header and scope are valid, so every entry after them must be rejected on its own: a dash-led
  // device, an impossible address, an extra field, two files outside the folder and a DNS entry
  // carrying extra text.
  std::ofstream(record_) << "corvane-tun-record 1\nscope " << network_.scope << "\n"
                         << "route 203.0.113.9 32 192.168.1.1 -dev 1\n"    // option-like device
                         << "route 999.1.1.1 32 192.168.1.1 eth0 1\n"      // not an address
                         << "route 203.0.113.9 32 192.168.1.1 eth0 1 x\n"  // extra field
                         << "file ../" << outside.filename().string() << "\n"
                         << "file " << outside.string() << "\n"
                         << "dns corvane_tun; reboot\n";
  network_.log.clear();
  NewSetup()->RecoverFromCrash();
  // No entry reaches the network, the outside file survives, and the unusable record is removed.
  EXPECT_EQ(network_.log, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(record_));
  fs::remove(outside);
}

// A record of changes the tunnel never makes (the machine's default route, DNS of another
// device), and of a file to delete.
std::string HostileRecord(const std::string& scope, bool with_file) {
  // Deleting the default route or clearing DNS on eth0 would harm the machine if carried out;
  // with_file adds a file entry inside the folder.
  return "corvane-tun-record 1\nscope " + scope +
         "\nroute 0.0.0.0 0 192.168.1.1 eth0 0\n"
         "dns eth0\n" +
         (with_file ? "file victim.txt\n" : "");
}

// Records planted by someone else, or reached through a link, change nothing; a record
// in our own folder undoes only the tunnel's own kind of change.
TEST_F(TunSetupTest, APlantedRecordChangesNothing) {
  // Used only by the chown cases, which need root and are skipped without it.
  constexpr uid_t kOtherUser = 65534;
  const bool root = ::geteuid() == 0;
  // A sibling path the link cases move the real folder or record to.
  const fs::path elsewhere = folder_.string() + "_elsewhere";
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path& record)> plant;
  } cases[] = {
      {"record of another user", true,
       [&](const fs::path& record) { ASSERT_EQ(::chown(record.c_str(), kOtherUser, 0), 0); }},
      {"folder of another user", true,
       [&](const fs::path&) { ASSERT_EQ(::chown(folder_.c_str(), kOtherUser, 0), 0); }},
      {"folder others may write", false,
       [&](const fs::path&) { ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0); }},
      {"folder is a link", false,
       [&](const fs::path&) {
         fs::rename(folder_, elsewhere);
         fs::create_directory_symlink(elsewhere, folder_);
       }},
      {"record is a link", false,
       [&](const fs::path& record) {
         fs::create_directories(elsewhere);
         fs::rename(record, elsewhere / "planted.record");
         fs::create_symlink(elsewhere / "planted.record", record);
       }},
      {"entries not of the tunnel's shape", false, nullptr},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    fs::remove_all(folder_);
    fs::remove_all(elsewhere);
    fs::create_directories(folder_);
    // The case without a plant keeps the record in our own folder, so its record gets no file
    // entry and must be rejected by entry shape alone.
    const bool in_our_folder = c.plant == nullptr;
    std::ofstream(record_) << HostileRecord(network_.scope, !in_our_folder);
    std::ofstream(folder_ / "victim.txt") << "keep";
    // Planting runs after the record and victim exist, so a move carries them to elsewhere.
    if (c.plant) c.plant(record_);
    const auto routes = network_.routes;
    network_.log.clear();
    NewSetup()->RecoverFromCrash();
    EXPECT_EQ(network_.routes, routes) << c.name;
    EXPECT_EQ(network_.log, std::vector<std::string>{}) << c.name;
    // The link cases move the victim with the folder, so either place may hold it.
    EXPECT_TRUE(fs::exists(folder_ / "victim.txt") || fs::exists(elsewhere / "victim.txt"))
        << c.name;
  }
  fs::remove_all(folder_);
  fs::remove_all(elsewhere);
}

}  // namespace
}  // namespace corvane
