// The tunnel as the service runs it for one client at a time. The steps are the tunnel
// mode's own (TunSetup over the Windows network code): host routes for the VPN server's
// addresses through the previous gateway, the traffic filter that holds everything else
// back, tun2socks — started here, since on Windows it must open the Wintun adapter itself,
// with fixed arguments and only the client's loopback SOCKS port and that port's login for
// this run taken from the request (the login in a file of the service's own folder) —
// then the device's address, the routes into it and its DNS servers. Every change is on
// record before it is made and undone newest first: at close, when the opener's connection
// ends, when tun2socks ends by itself, at the service's stop, and at its next start after
// a crash. The Xray core is never started here: it runs as the user.
//
// The kill switch's hold (TunNetwork::HoldTraffic) is kept for the service's life, not a
// tunnel's: it stays through tunnels that come and go and when its client's connection ends
// (the program may have died; it offers the way out when it runs again), and goes only at a
// release. It is on record beside the tunnel's, so a service that is restarted (after a crash,
// an update) puts it up again in the same boot; a restart of the machine ends it, as on Linux.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "child_process.h"
#include "helper_protocol.h"
#include "tun_network.h"
#include "tun_setup.h"

namespace tesmir::service {

class ServiceTunnel {
 public:
  using Log = std::function<void(const std::string& line)>;

  ServiceTunnel(std::unique_ptr<corvane::platform::TunNetwork> network,
                std::filesystem::path tun2socks, std::filesystem::path record, Log log);
  ~ServiceTunnel();
  ServiceTunnel(const ServiceTunnel&) = delete;
  ServiceTunnel& operator=(const ServiceTunnel&) = delete;

  // Undoes what a run of a killed service left on record. Before the first client.
  void RecoverFromCrash();

  // The requests of the connection `session`, whose client is process `client_pid`.
  helper::Reply Open(uint64_t session, DWORD client_pid, const helper::Request& request);
  helper::Reply Close(uint64_t session);
  helper::Reply Status();
  // The kill switch's requests from the account `user` (a SID): while a hold stands, only its
  // holder's account may change or release it.
  helper::Reply Hold(const std::string& user, const helper::Request& request);
  helper::Reply Release(const std::string& user);

  // The connection `session` has ended: its tunnel, if it has one, is undone.
  void EndSession(uint64_t session);
  // Undoes the tunnel when tun2socks has ended by itself; called periodically.
  void CheckChild();
  // Undoes the tunnel and refuses every later open (the service is stopping).
  void Shutdown();

 private:
  helper::Reply ReplyLocked(helper::Refusal refusal, std::string message) const;
  bool BringUpLocked(const helper::Request& request, std::string* error);
  bool StartTun2SocksLocked(const helper::Request& request, std::string* error);
  void TearDownLocked();
  // A refusal when `user` may not change the kill switch: while a hold stands, only its
  // holder's account may; an account the system does not tell, never.
  std::optional<helper::Reply> RefuseOthersLocked(const std::string& user) const;
  void RecordHoldLocked(const std::string& user, const helper::Request& request);
  void RestoreHoldLocked();

  std::mutex mutex_;  // every request; held while a tunnel is built or undone
  std::unique_ptr<corvane::platform::TunNetwork> network_;
  const std::filesystem::path tun2socks_;
  Log log_;
  // tun2socks' proxy with the client's login, beside the record: never on its command line.
  const std::filesystem::path proxy_file_;
  // The kill switch's hold on record: the boot, its holder and its request.
  const std::filesystem::path hold_file_;
  std::string hold_owner_;  // the holder's account while a hold stands
  corvane::TunSetup setup_;
  std::unique_ptr<corvane::platform::Process> tun2socks_process_;
  std::optional<uint64_t> owner_session_;  // set while a tunnel is open
  DWORD owner_pid_ = 0;
  bool shut_down_ = false;
};

}  // namespace tesmir::service
