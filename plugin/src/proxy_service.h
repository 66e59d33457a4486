// The system-proxy mode: the Xray core runs on a configuration with a local SOCKS inbound,
// and the desktop's system proxy points at it for the length of the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core_runner.h"
#include "system_proxy.h"

namespace corvane {

class ProxyService : public CoreRunner {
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

  // Through the running core's SOCKS inbound; -1 when no run serves.
  int GetConnectedServerDelay(const std::string& url) override { return GetServerDelay(url); }

  std::string GetCoreVersion();
  // Starts a throw-away core for `config` on free local ports and measures `url` through it.
  int MeasureDelayStateless(const std::string& config, const std::string& url);
  int GetServerDelay(const std::string& url);

  // What the current or last run uses; for diagnostics and tests.
  uint16_t socks_port() const { return socks_port_; }
  std::string PreparedConfigForTest(const std::string& config);

  // The hosts left direct when the system proxy points at the core.
  static const std::vector<std::string>& BypassList();

  static constexpr std::chrono::milliseconds kDelayTimeout{5000};
  // A core that does not tell its version by then is "Unknown".
  static constexpr std::chrono::milliseconds kVersionTimeout{1000};

 private:
  bool CanStart(const std::string& config, std::string* reason) override;
  bool BringUp(const std::string& config, StepError* error) override;
  // The system proxy follows the answer of the start: pointing it only warns when it fails,
  // so it need not hold the answer up.
  void Serving() override { PointSystemProxyAtCore(); }
  void TearDown() override;

  // The configuration the core runs: busy ports moved, counters on, the metrics listener;
  // nothing, with one line in `error`, when it can't be read.
  std::optional<std::string> PrepareConfig(const std::string& config, std::string* error);
  void PointSystemProxyAtCore();
  void PutBackSystemProxy();

  std::atomic<uint16_t> socks_port_{0};

  // Used by the run worker, and by Stop once the worker has ended.
  const std::filesystem::path record_path_;
  std::optional<platform::SystemProxySnapshot> saved_proxy_;
  bool proxy_changed_ = false;
};

}  // namespace corvane
