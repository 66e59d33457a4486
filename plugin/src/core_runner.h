// What both ways of running the core share (the system-proxy mode, ProxyService, and the
// tunnel mode, VpnService): the run worker and the outcome of its start, the core child,
// the watch over the run's children, the traffic meter and a stop that ends it all.
//
// A run, on its worker: the mode brings the run up (BringUp, the core's start among its
// steps); once that succeeds the meter starts reading the core's counters, the start is
// answered and the mode is told (Serving). Then the children are watched every 250 ms
// until the run is no longer wanted or one of them ends. A failed bring-up and a child
// that ended are undone at once (TearDown), before IsRunning turns false and before the
// start is answered; Stop ends the worker and undoes the rest.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "core_config.h"
#include "core_metrics.h"
#include "mode_service.h"
#include "process_handle.h"
#include "start_outcome.h"
#include "traffic_meter.h"

namespace corvane {

// Why a step of a run failed: one line for the user (never configuration text), and, when
// the log should get more than that (the system's own error), the line for the log.
struct StepError {
  std::string reason;
  std::string detail;

  const std::string& ForLog() const { return detail.empty() ? reason : detail; }
};

class CoreRunner : public ModeService {
 public:
  // The mode's destructor must call Stop: the worker calls the mode's own functions.
  ~CoreRunner() override;
  CoreRunner(const CoreRunner&) = delete;
  CoreRunner& operator=(const CoreRunner&) = delete;

  bool Start(const std::string& config) override;
  void Stop() override;
  bool IsRunning() const override { return running_; }
  bool WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) override;
  void CancelStart() override { outcome_.MarkFailed("the start was cancelled"); }
  std::string StartFailureCode() override { return outcome_.Code(); }
  void GetTrafficStats(int64_t& up, int64_t& down) override { meter_.Totals(up, down); }

  // The temporary configuration file of the current run; empty when there is none.
  std::filesystem::path temp_config_path() const;

 protected:
  // `module` names the mode in the log; `xray` is the core (nothing: none was found).
  CoreRunner(std::string module, std::optional<std::filesystem::path> xray);

  // --- What the mode does at each point of a run ---

  // On the caller's thread, before the worker starts: false with one line for the user.
  virtual bool CanStart(const std::string& /*config*/, std::string* /*reason*/) { return true; }
  // On the worker: brings the run up until the core serves; false with why.
  virtual bool BringUp(const std::string& config, StepError* error) = 0;
  // After a failed BringUp: the code that goes with its reason (see StartFailureCode).
  virtual std::string FailureCode() { return {}; }
  // On the worker, right after the start was answered as serving.
  virtual void Serving() {}
  // A line for the log when one of the mode's own children has ended; nullptr while all run.
  virtual const char* EndedChild() { return nullptr; }
  // Undoes the run: the mode's changes, its children, the core and the run's files.
  // Idempotent. Called on the worker after a failed BringUp or a child that ended, and by
  // Stop once the worker has ended.
  virtual void TearDown() = 0;

  // --- The shared parts the mode's steps use ---

  // Starts the core on `config_file`, with `options` (executable, arguments and working
  // folder are filled in here); its output goes to the log.
  bool StartCore(const std::filesystem::path& config_file, platform::SpawnOptions options,
                 StepError* error);
  void EndCore() { core_.Close(); }
  bool CoreRunning() const { return core_.IsRunning(); }

  enum class CoreWait { kServes, kCancelled, kCoreEnded, kTimedOut };
  // Polls until the core accepts connections on its SOCKS inbound at `socks_port`, the run
  // is no longer wanted, the core ends or `timeout` passes.
  CoreWait WaitForCore(uint16_t socks_port, std::chrono::milliseconds timeout);
  // The line for the user when a wait did not end with the core serving.
  std::string CoreWaitText(CoreWait wait, uint16_t socks_port) const;

  // Makes the core count its traffic and serve the counters: on the socket `socket_place`
  // gives where the system has local sockets (nothing: false), else on a free loopback
  // port. The meter reads them from the moment the run serves, counting the inbound
  // `counted_inbound`.
  bool CountTraffic(CoreConfig& config,
                    const std::function<std::optional<std::string>()>& socket_place,
                    std::string counted_inbound);
  const MetricsEndpoint& metrics() const { return metrics_; }

  // The run's configuration file, kept for temp_config_path and deleted by DropConfigFile.
  void KeepConfigFile(const std::filesystem::path& path);
  void DropConfigFile();

  const std::optional<std::filesystem::path>& xray_path() const { return xray_path_; }
  const std::string& module() const { return module_; }

 private:
  void Run();
  // Sleeps up to `duration`; returns early (false) once the run is no longer wanted.
  bool SleepWhileRunning(std::chrono::milliseconds duration);

  const std::string module_;
  const std::optional<std::filesystem::path> xray_path_;

  std::atomic<bool> running_{false};
  std::thread run_thread_;
  std::string config_;
  StartOutcome outcome_;

  std::mutex wake_mutex_;  // leaf; only for the worker's interruptible sleeps
  std::condition_variable wake_;

  ProcessHandle core_;
  // Where the core serves its counters and what is counted: the worker's, and Stop's once
  // the worker has ended.
  MetricsEndpoint metrics_;
  std::string counted_inbound_;
  TrafficMeter meter_;

  mutable std::mutex file_mutex_;  // leaf; guards config_file_
  std::filesystem::path config_file_;
};

}  // namespace corvane
