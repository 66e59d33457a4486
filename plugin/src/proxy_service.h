// The system-proxy mode: the Xray core runs on a configuration with a local SOCKS inbound,
// and the desktop's system proxy points at it for the length of the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_metrics.h"
#include "mode_service.h"
#include "process_handle.h"
#include "start_outcome.h"
#include "system_proxy.h"
#include "traffic_meter.h"

namespace corvane {

class ProxyService : public ModeService {
 public:
  // Looks for the core with the proxy-mode search of this process.
  ProxyService();
  // Uses `xray` as the core (empty: none was found) and keeps the record of the changed
  // system proxy setting at `record_path`.
  explicit ProxyService(std::optional<std::filesystem::path> xray,
                        std::filesystem::path record_path = DefaultRecordPath());
  ~ProxyService() override;
  ProxyService(const ProxyService&) = delete;
  ProxyService& operator=(const ProxyService&) = delete;

  // Where the user's proxy setting is kept while a run has changed it: a folder that
  // survives a restart, since the setting does too.
  static std::filesystem::path DefaultRecordPath();

  // Puts back the user's proxy setting that a run of a program that died left on record.
  void RecoverFromCrash() override;

  bool Start(const std::string& config) override;
  void Stop() override;
  bool IsRunning() const override { return running_; }
  bool WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) override;
  void CancelStart() override { outcome_.MarkFailed("the start was cancelled"); }
  void GetTrafficStats(int64_t& up, int64_t& down) override;
  // Through the running core's SOCKS inbound; -1 when no run serves.
  int GetConnectedServerDelay(const std::string& url) override { return GetServerDelay(url); }

  std::string GetCoreVersion();
  // Starts a throw-away core for `config` on free local ports and measures `url` through it.
  int MeasureDelayStateless(const std::string& config, const std::string& url);
  int GetServerDelay(const std::string& url);

  // What the current or last run uses; for diagnostics and tests.
  uint16_t socks_port() const { return socks_port_; }
  std::filesystem::path temp_config_path() const;
  std::string PreparedConfigForTest(const std::string& config);

  // The hosts left direct when the system proxy points at the core.
  static const std::vector<std::string>& BypassList();

  static constexpr std::chrono::milliseconds kDelayTimeout{5000};
  // A core that does not tell its version by then is "Unknown".
  static constexpr std::chrono::milliseconds kVersionTimeout{1000};

 private:
  void RunV2ray();
  // The configuration the core runs: busy ports moved, counters on, the metrics listener;
  // nothing, with one line in `error`, when it can't be read.
  std::optional<std::string> PrepareConfig(const std::string& config, std::string* error);
  bool StartXrayProcess(const std::filesystem::path& config_path, std::string* reason);
  bool WaitForSocksInbound(std::string* reason);
  void PointSystemProxyAtCore();
  void PutBackSystemProxy();
  // Sleeps up to `duration`; returns early (false) once the run is no longer wanted.
  bool SleepWhileRunning(std::chrono::milliseconds duration);

  const std::optional<std::filesystem::path> xray_path_;

  std::atomic<bool> running_{false};
  std::thread run_thread_;
  std::string config_;
  StartOutcome outcome_;

  std::mutex wake_mutex_;  // leaf; only for the workers' interruptible sleeps
  std::condition_variable wake_;

  // Where the run's core serves its counters and what is counted: the run worker's, and
  // Stop's once the worker has ended.
  MetricsEndpoint metrics_;
  std::string counted_inbound_;
  TrafficMeter meter_;

  ProcessHandle process_;
  mutable std::mutex api_mutex_;  // leaf; guards temp_config_path_
  std::filesystem::path temp_config_path_;
  std::atomic<uint16_t> socks_port_{0};

  // Used by the run worker, and by Stop once the worker has ended.
  const std::filesystem::path record_path_;
  std::optional<platform::SystemProxySnapshot> saved_proxy_;
  bool proxy_changed_ = false;
};

}  // namespace corvane
