// The tunnel's system changes as ordered steps, each with its own error, and one routine
// that undoes them in reverse order.
//
// Every change is written to a small record file before it is made. TearDown undoes what
// the record lists and removes the file, at stop and after a child died. When the process
// itself died mid-run, the file stays behind, and RecoverFromCrash at the next start undoes
// those changes first — but only in the boot and network namespace where they were made,
// only from a record in a folder that no one else can write, and only changes of the
// tunnel's own shape (routes through our devices, the bypass host routes, DNS of our
// device, files in the record's folder).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "private_folder.h"
#include "tun_network.h"

namespace corvane {

class TunSetup {
 public:
  using Log = std::function<void(const std::string& line)>;

  // The tunnel's fixed values.
  static constexpr const char* kDevice = "corvane_tun";
  static constexpr const char* kDeviceAddress = "10.0.85.2";
  static constexpr int kDevicePrefixLength = 24;  // 255.255.255.0
  static constexpr const char* kNextHop = "10.0.85.1";
  static constexpr int kRouteMetric = 1;
  // The device that swallows what the tunnel does not carry yet (or any more), and the
  // metric of its routes: under the tunnel's, so they take over the moment the tunnel's
  // device goes.
  static constexpr const char* kBlockDevice = "corvane_block";
  static constexpr int kBlockMetric = 4000;
  static const std::vector<std::string>& DnsServers();  // 8.8.8.8, then 1.1.1.1

  // `network` must outlive this object. `record_path` is a file in a folder private to
  // this user (created when missing; a folder of anyone else is refused).
  TunSetup(platform::TunNetwork& network, std::filesystem::path record_path, Log log);
  ~TunSetup();

  // Undoes the changes a crashed run left on record, then removes the record; removes a
  // device of ours that is still there. Only while no run of ours is going on.
  void RecoverFromCrash();

  // Polls until the device exists (true), `timeout` passes or `keep_waiting` turns false.
  bool WaitForDevice(std::chrono::milliseconds timeout, const std::function<bool()>& keep_waiting);

  // The steps, in the order a run takes them. Each returns false with one line in `error`.
  bool AddressDevice(std::string* error);
  // Host routes for each address (duplicates once; IPv4 and IPv6) through the default
  // gateway of its family that the machine used before the tunnel. An IPv4 address without
  // such a gateway (none, or only a route straight onto a device or over several paths)
  // fails the step, since the server's own traffic would go into the tunnel, and so does a
  // server none of whose addresses gets a route; IPv6 addresses without an IPv6 gateway
  // are left alone (IPv6 then stays out of the tunnel).
  bool AddBypassRoutes(const std::vector<std::string>& addresses, std::string* error);
  // Holds back everything but the VPN server's traffic (`server_addresses`) until the
  // tunnel's routes are in, and again the moment its device goes, instead of letting it
  // leave by the bare link; when the program dies, the hold goes with it. Where the system
  // filters traffic by rule (Windows), a filter that exempts the server; elsewhere routes
  // through the block device under everything the tunnel will carry: all IPv4 and (where
  // the machine has IPv6) IPv6 space and the system's DNS servers (`resolvers`), which need
  // the bypass routes first. Where the system's side can do neither, nothing is changed and
  // `warning` says so.
  bool BlockOutsideTraffic(const std::vector<std::string>& server_addresses,
                           const std::vector<std::string>& resolvers, std::string* warning,
                           std::string* error);
  // Lets the device past the traffic filter (where there is one), then adds the routes
  // that make the device the default way (IPv4, and IPv6 where the machine has it), and
  // host routes through it for the system's IPv4 DNS servers; true once they are in the
  // table, polled for at most `timeout`.
  bool AddTunnelRoutes(const std::vector<std::string>& resolvers, std::chrono::milliseconds timeout,
                       std::string* error);
  static std::vector<platform::TunRoute> BlockRoutes(const std::vector<std::string>& resolvers,
                                                     bool ipv6);
  // Without per-device DNS on this system nothing is changed and `warning` says why.
  bool SetDns(std::string* warning, std::string* error) {
    return SetDns(DnsServers(), warning, error);
  }
  // The same with `servers` (IP literals, in order of preference).
  bool SetDns(const std::vector<std::string>& servers, std::string* warning, std::string* error);

  // Writes a new private file "<prefix><number>.json" of this run into the record's folder
  // and puts it on record, so a crashed run's file is deleted too. Its path, or nothing
  // with `error`.
  std::optional<std::filesystem::path> CreateRunFile(const std::string& prefix,
                                                     const std::string& bytes, std::string* error);
  // Puts on record a file `name` of this run in the record's folder that a child will make
  // (a socket); its path, or nothing with `error`.
  std::optional<std::filesystem::path> ReserveRunFile(const std::string& name, std::string* error);

  // Undoes every change of this run, newest first, and removes the record.
  void TearDown();

  // The changes made so far and not yet undone (for diagnostics and tests).
  std::size_t PendingChanges() const { return changes_.size(); }

 private:
  struct Change {
    enum class Kind { kRoute, kDns, kFile } kind;
    platform::TunRoute route;  // kRoute
    std::string device;        // kDns
    std::string file;          // kFile: a file name in the record's folder
  };

  void UndoRecordedChanges();
  // The record's folder, opened on first use; nullptr with `error` when it is refused.
  platform::PrivateFolder* Folder(std::string* error);
  // True for a change a record left by a crashed run may ask us to undo.
  static bool OfTheTunnelsShape(const Change& change);
  // True when the machine has an IPv6 default route besides the tunnel.
  bool HasIpv6();
  // Records `change` before it is made; false when the record can't be written.
  bool Remember(const Change& change, std::string* error);
  void Forget();  // drops the newest change (it failed) and rewrites the record
  bool WriteRecord(std::string* error);
  // Undoes `changes` newest first; gives back those that could not be undone.
  std::vector<Change> Undo(const std::vector<Change>& changes);
  // Makes `changes` this run's list and the record's content (no record when empty).
  void KeepOnRecord(std::vector<Change> changes);
  bool AddRouteStep(const platform::TunRoute& route, std::string* error);

  static std::string Serialize(const std::string& scope, const std::vector<Change>& changes);
  static bool Parse(const std::string& text, std::string* scope, std::vector<Change>* changes);

  platform::TunNetwork& network_;
  std::filesystem::path record_path_;
  std::unique_ptr<platform::PrivateFolder> folder_;
  Log log_;
  std::vector<Change> changes_;
};

}  // namespace corvane
