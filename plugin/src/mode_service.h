// What the core manager asks of a way of running the core: the system-proxy mode
// (ProxyService) and the tunnel mode (VpnService) both implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane {

class ModeService {
 public:
  virtual ~ModeService() = default;

  // Starts a run on `config` (an Xray JSON configuration text). True means the run worker
  // was started, not that the run serves: see WaitUntilServing. Any earlier run is stopped
  // first. Never throws.
  virtual bool Start(const std::string& config) = 0;

  // Ends the run: children stopped, system settings put back, temporary file deleted.
  // Accepted in any state. Blocks until the workers have ended; never call it from them.
  virtual void Stop() = 0;

  // True while a run is wanted and has not failed or ended by itself.
  virtual bool IsRunning() const = 0;

  // Blocks until the run started by the last Start serves (true) or has failed (false),
  // at most `timeout`. "Serves" means: the core accepts connections on its SOCKS inbound
  // (and, in tunnel mode, the device is configured). On false, `reason` (when given) gets
  // one line for the user, never any configuration text.
  virtual bool WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) = 0;

  // After a WaitUntilServing that returned false: the code of a failure the user can act on
  // (the tunnel helper's refusals: VpnService::HelperFailureCode), sent as the details of the
  // START_FAILED reply; empty for every other failure.
  virtual std::string StartFailureCode() { return {}; }

  // Undoes what a run of an earlier process left changed when that process died (its
  // record of changes). Called once when the plug-in loads, before any start.
  virtual void RecoverFromCrash() {}

  // Lets a WaitUntilServing in progress return false at once ("the start was cancelled")
  // when the run does not serve yet; the run itself ends only with Stop. Thread-safe, and
  // never blocks: the stop pressed during a start uses it.
  virtual void CancelStart() {}

  // Cumulative bytes sent and received by the current run, as last polled; 0 and 0 before
  // the first poll and after Stop.
  virtual void GetTrafficStats(int64_t& up, int64_t& down) = 0;

  // Milliseconds until `url` answers through the running core, or -1.
  virtual int GetConnectedServerDelay(const std::string& url) = 0;
};

}  // namespace corvane
