/*
 * Carries out the tunnel's privileged steps for pipe clients, each under one mutex. Open brings
 * the tunnel up for one session and records that session as owner; Close, EndSession, CheckChild
 * and Shutdown tear it down through TearDownLocked. Hold and Release apply the kill switch for one
 * account. A hold is written to a file that RecoverFromCrash applies again on the next start while
 * its scope still matches. Every reply is built by ReplyLocked from the same state.
 */
#include "service_tunnel.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace tesmir::service {
namespace {

using namespace std::chrono_literals;
using corvane::TunSetup;
using helper::Refusal;
using helper::Reply;

constexpr auto kDeviceWait = 5s;  // Wintun's first adapter takes a while to appear
constexpr auto kDeviceGoneWait = 1s;
constexpr auto kRouteWait = 500ms;
// Fixed: the device, the buffer sizes that bring the tunnel near the core's own speed, and
// warnings only (connection lines would put where the user goes into the service's log).
const char* const kTun2SocksFixedArguments[] = {"--loglevel", "warning", "--mtu", "65520",
                                                "--tcp-auto-tuning"};

// tun2socks' own lines go to the service's log until it closes its output.
void ForwardOutput(std::unique_ptr<corvane::platform::PipeReadEnd> output, ServiceTunnel::Log log) {
  // A process started without captured output has nothing to forward.
  if (!output) return;
  std::thread([output = std::move(output), log = std::move(log)] {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const auto read = output->Read(buffer, sizeof buffer);
      // Zero or less means tun2socks closed its output or the read failed, and the thread ends.
      if (read <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(read));
      // Splits off each complete line and drops a trailing CR; a partial line waits in pending for
      // the next read.
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        log("[Tun2Socks] " + line);
        pending.erase(0, end + 1);
      }
      // A fragment of over 4096 bytes with no newline is discarded, so one endless line cannot
      // grow pending without bound.
      if (pending.size() > 4096) pending.clear();
    }
  }).detach();
}

}  // namespace

// setup_ is built from *network_ and log_, so both must be declared before setup_ in the class to
// be initialised in time. The proxy and hold files sit in the record's folder.
ServiceTunnel::ServiceTunnel(std::unique_ptr<corvane::platform::TunNetwork> network,
                             std::filesystem::path tun2socks, std::filesystem::path record, Log log)
    : network_(std::move(network)),
      tun2socks_(std::move(tun2socks)),
      log_(std::move(log)),
      proxy_file_(record.parent_path() / "tun2socks_proxy.json"),
      hold_file_(record.parent_path() / "kill_switch.hold"),
      setup_(*network_, std::move(record), log_) {}

ServiceTunnel::~ServiceTunnel() { Shutdown(); }

void ServiceTunnel::RecoverFromCrash() {
  std::lock_guard lock(mutex_);
  setup_.RecoverFromCrash();
  std::error_code ignored;
  std::filesystem::remove(proxy_file_, ignored);
  // Once the tunnel's leftovers are undone, a hold on record is put back, so a crash does not end
  // the kill switch.
  RestoreHoldLocked();
}

Reply ServiceTunnel::ReplyLocked(Refusal refusal, std::string message) const {
  Reply reply;
  reply.refusal = refusal;
  reply.message = std::move(message);
  reply.tunnel_open = owner_session_.has_value();
  // owner is 0 whenever no tunnel is open, whatever owner_pid_ holds.
  reply.owner = owner_session_ ? owner_pid_ : 0;
  reply.held = network_->TrafficHeld();
  return reply;
}

Reply ServiceTunnel::Open(uint64_t session, DWORD client_pid, const helper::Request& request) {
  std::lock_guard lock(mutex_);
  if (shut_down_) return ReplyLocked(Refusal::kFailed, "the service is stopping");
  // tun2socks runs here, so it needs the client's SOCKS port.
  if (request.socks_port == 0) return ReplyLocked(Refusal::kBadRequest, "no socks port");
  if (owner_session_) {
    // A second Open from the owner is refused as well; the message only tells the two cases apart.
    return ReplyLocked(Refusal::kBusy, *owner_session_ == session
                                           ? "this connection's tunnel is open already"
                                           : "another client's tunnel is open");
  }
  log_("Opening the tunnel for process " + std::to_string(client_pid));
  std::string error;
  if (!BringUpLocked(request, &error)) {
    log_("Opening the tunnel failed: " + error);
    // A partial bring-up is undone before the refusal, so a failed Open leaves no tun2socks
    // process or owner behind.
    TearDownLocked();
    return ReplyLocked(Refusal::kFailed, error);
  }
  owner_session_ = session;
  owner_pid_ = client_pid;
  log_("The tunnel is open");
  return ReplyLocked(Refusal::kNone, {});
}

bool ServiceTunnel::BringUpLocked(const helper::Request& request, std::string* error) {
  // The system's own DNS servers go into the tunnel too, unless one is the VPN server.
  std::vector<std::string> resolvers;
  for (const auto& resolver : network_->SystemDnsServers()) {
    if (std::find(request.servers.begin(), request.servers.end(), resolver) ==
        request.servers.end()) {
      resolvers.push_back(resolver);
    }
  }
  if (!setup_.AddBypassRoutes(request.servers, error)) return false;
  std::string warning;
  if (!setup_.BlockOutsideTraffic(request.servers, resolvers, &warning, error)) return false;
  if (!warning.empty()) log_("WARNING - " + warning);
  if (!StartTun2SocksLocked(request, error)) return false;
  const bool device = setup_.WaitForDevice(
      kDeviceWait, [this] { return tun2socks_process_ && tun2socks_process_->IsRunning(); });
  if (!device) {
    *error = tun2socks_process_->IsRunning()
                 ? "tun2socks did not create the device " + std::string(TunSetup::kDevice)
                 : "tun2socks ended before creating the device " + std::string(TunSetup::kDevice);
    return false;
  }
  if (!setup_.AddressDevice(error)) return false;
  if (!setup_.AddTunnelRoutes(resolvers, kRouteWait, error)) return false;
  warning.clear();
  if (!setup_.SetDns(&warning, error)) return false;
  if (!warning.empty()) log_("WARNING - " + warning);
  return true;
}

bool ServiceTunnel::StartTun2SocksLocked(const helper::Request& request, std::string* error) {
  corvane::platform::SpawnOptions options;
  options.executable = tun2socks_;
  options.arguments = {"--device", std::string("tun://") + TunSetup::kDevice};
  const std::string address = "127.0.0.1:" + std::to_string(request.socks_port);
  if (request.socks_user.empty()) {
    options.arguments.insert(options.arguments.end(), {"--proxy", "socks5://" + address});
  } else {
    // The login (letters and digits only, as the request's check made sure) goes into a
    // file only SYSTEM and the Administrators can read; a command line is every user's.
    std::ofstream file(proxy_file_, std::ios::binary | std::ios::trunc);
    file << "{\"proxy\": \"socks5://" << request.socks_user << ":" << request.socks_password << "@"
         << address << "\"}\n";
    file.close();
    // Checked after close, so a failed write and a failed flush both count.
    if (!file) {
      *error = "the proxy file of tun2socks could not be written";
      return false;
    }
    options.arguments.insert(options.arguments.end(), {"--config", proxy_file_.string()});
  }
  options.arguments.insert(options.arguments.end(), std::begin(kTun2SocksFixedArguments),
                           std::end(kTun2SocksFixedArguments));
  options.working_directory = tun2socks_.parent_path();
  options.output = corvane::platform::OutputMode::kMergedPipe;
  std::string why;
  tun2socks_process_ = corvane::platform::Process::Spawn(options, &why);
  if (!tun2socks_process_) {
    *error = "tun2socks could not be started: " + why;
    return false;
  }
  // From here on, tun2socks' output is drained on its own thread.
  ForwardOutput(tun2socks_process_->TakeStdout(), log_);
  return true;
}

void ServiceTunnel::TearDownLocked() {
  // tun2socks first: its device goes with it, and the filter holds traffic back meanwhile.
  tun2socks_process_.reset();
  std::error_code ignored;
  std::filesystem::remove(proxy_file_, ignored);
  // Polls every 5 ms, for up to one second, for the device to disappear; after the deadline
  // setup_.TearDown runs anyway.
  const auto deadline = std::chrono::steady_clock::now() + kDeviceGoneWait;
  while (network_->DeviceExists(TunSetup::kDevice) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  setup_.TearDown();
  // The owner fields are cleared on every call, so after TearDownLocked no session owns a tunnel.
  owner_session_.reset();
  owner_pid_ = 0;
}

Reply ServiceTunnel::Close(uint64_t session) {
  std::lock_guard lock(mutex_);
  if (!owner_session_) return ReplyLocked(Refusal::kNoTunnel, "no tunnel is open");
  // Only the owning connection can close the tunnel; any other session gets kNotOwner.
  if (*owner_session_ != session) {
    return ReplyLocked(Refusal::kNotOwner, "the tunnel belongs to another client");
  }
  TearDownLocked();
  log_("The tunnel is closed at its client's request");
  return ReplyLocked(Refusal::kNone, {});
}

Reply ServiceTunnel::Status() {
  std::lock_guard lock(mutex_);
  return ReplyLocked(Refusal::kNone, {});
}

std::optional<Reply> ServiceTunnel::RefuseOthersLocked(const std::string& user) const {
  // An account that is not known can neither hold nor release.
  if (user.empty()) return ReplyLocked(Refusal::kNotAllowed, "the client's account is not known");
  // Another account is refused only while its hold is in place; once traffic is no longer held,
  // any account may take over.
  if (!hold_owner_.empty() && user != hold_owner_ && network_->TrafficHeld()) {
    log_("Refused " + user + " changing the kill switch of " + hold_owner_);
    return ReplyLocked(Refusal::kNotOwner, "the kill switch belongs to another user");
  }
  return std::nullopt;
}

Reply ServiceTunnel::Hold(const std::string& user, const helper::Request& request) {
  std::lock_guard lock(mutex_);
  if (shut_down_) return ReplyLocked(Refusal::kFailed, "the service is stopping");
  if (auto refused = RefuseOthersLocked(user)) return *refused;
  log_("Holding traffic outside the tunnel for " + user);
  std::string error;
  // The owner and the record change only after HoldTraffic has succeeded.
  if (!network_->HoldTraffic(request.servers, request.services, &error)) {
    log_("The kill switch failed: " + error);
    return ReplyLocked(Refusal::kFailed, error);
  }
  hold_owner_ = user;
  RecordHoldLocked(user, request);
  return ReplyLocked(Refusal::kNone, {});
}

Reply ServiceTunnel::Release(const std::string& user) {
  std::lock_guard lock(mutex_);
  if (auto refused = RefuseOthersLocked(user)) return *refused;
  log_("Releasing the kill switch at the request of " + user);
  std::string error;
  if (!network_->ReleaseTraffic(&error)) {
    log_("Releasing the kill switch failed: " + error);
    return ReplyLocked(Refusal::kFailed, error);
  }
  hold_owner_.clear();
  std::error_code ignored;
  // The record goes with the hold, so the next start does not restore it.
  std::filesystem::remove(hold_file_, ignored);
  return ReplyLocked(Refusal::kNone, {});
}

// The boot, the holder and the request itself, read back through the request's own checks.
void ServiceTunnel::RecordHoldLocked(const std::string& user, const helper::Request& request) {
  std::ofstream file(hold_file_, std::ios::binary | std::ios::trunc);
  // Three parts in this order: the network's scope line, the SID line, then the formatted request.
  // RestoreHoldLocked reads them back in the same order and runs the request through ParseRequest
  // again.
  file << network_->Scope() << "\n" << user << "\n" << helper::FormatRequest(request);
  file.close();
  if (!file) log_("WARNING - the kill switch's hold could not be put on record");
}

void ServiceTunnel::RestoreHoldLocked() {
  std::ifstream file(hold_file_, std::ios::binary);
  // No record means there was no hold to restore.
  if (!file) return;
  std::string scope, user;
  std::getline(file, scope);
  std::getline(file, user);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();
  std::string why;
  const auto request = helper::ParseRequest(text, &why);
  // A record from another scope, without a user, or not a well-formed hold request is deleted
  // rather than applied.
  if (!network_->SameScope(scope) || user.empty() || !request ||
      request->kind != helper::RequestKind::kHold) {
    log_("The kill switch's hold on record is of an earlier boot or unreadable: dropped");
    std::error_code ignored;
    std::filesystem::remove(hold_file_, ignored);
    return;
  }
  std::string error;
  // If the hold cannot be applied, the record stays on disk and hold_owner_ stays empty.
  if (!network_->HoldTraffic(request->servers, request->services, &error)) {
    log_("The kill switch's hold on record could not be put up again: " + error);
    return;
  }
  hold_owner_ = user;
  log_("The kill switch's hold on record is up again for " + user);
}

void ServiceTunnel::EndSession(uint64_t session) {
  std::lock_guard lock(mutex_);
  // Only the owning connection's end tears the tunnel down; the end of any other connection does
  // nothing here.
  if (!owner_session_ || *owner_session_ != session) return;
  TearDownLocked();
  log_("The tunnel is closed: its client's connection ended");
}

void ServiceTunnel::CheckChild() {
  std::lock_guard lock(mutex_);
  // ServiceMain calls this every 250 ms; it acts only when a tunnel is open and tun2socks has
  // gone.
  if (!owner_session_ || (tun2socks_process_ && tun2socks_process_->IsRunning())) return;
  TearDownLocked();
  log_("The tunnel is closed: tun2socks ended by itself");
}

void ServiceTunnel::Shutdown() {
  std::lock_guard lock(mutex_);
  // Runs only once. Afterwards Open and Hold are refused, while a hold already in place is left as
  // it is.
  if (shut_down_) return;
  shut_down_ = true;
  if (owner_session_) {
    TearDownLocked();
    log_("The tunnel is closed: the service is stopping");
  }
}

}  // namespace tesmir::service
