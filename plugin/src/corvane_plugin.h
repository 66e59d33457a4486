// The native end of the core bridge: answers the method channel "corvane", sends the
// status events on "corvane/status", runs starts and stops on workers and hands their
// replies back to the UI thread through the registered window message.
//
// Locks, always taken in this order (see plugin/README.md):
//   operation_mutex_  →  stats_mutex_  →  sink_mutex_ / tasks_mutex_ (leaves)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channels/event_channel.h"
#include "channels/method_channel.h"
#include "channels/plugin_registrar.h"
#include "kill_switch.h"
#include "v2ray_manager.h"

namespace corvane {

class CorvanePlugin : public channels::Plugin {
 public:
  // `manager` outlives the plug-in (the process-wide one in the product).
  CorvanePlugin(channels::PluginRegistrar* registrar, V2rayManager& manager);
  ~CorvanePlugin() override;
  CorvanePlugin(const CorvanePlugin&) = delete;
  CorvanePlugin& operator=(const CorvanePlugin&) = delete;

  // How long a start may take to serve before it is answered "START_FAILED".
  static constexpr std::chrono::seconds kStartTimeout{10};
  // How often the ticker looks whether a run ended by itself.
  static constexpr std::chrono::milliseconds kLivenessCheck{50};

  // Queues `task` for the UI thread; thread-safe. Public for the host's tests.
  void PostToUiThread(std::function<void()> task);

 private:
  using Result = std::shared_ptr<channels::MethodResult>;

  void HandleMethodCall(const channels::MethodCall& call,
                        std::unique_ptr<channels::MethodResult> result);
  // Counts the start and stop workers, so the destructor can wait for them.
  void BeginWorker();
  void EndWorker();
  struct WorkerScope {
    explicit WorkerScope(CorvanePlugin& plugin) : plugin_(plugin) {}
    ~WorkerScope() { plugin_.EndWorker(); }
    CorvanePlugin& plugin_;
  };
  // `stops_at_call`: the number of stop requests when the start was asked for; any later
  // stop request cancels the start.
  void RunStart(Result result, std::string config, bool proxy_only, uint64_t stops_at_call);
  void RunStop(Result result);
  // Puts back what a run of a program that died left on record, once, before this
  // plug-in's first start or stop: the worker started at load does it, unless a start or a
  // stop takes the operation lock first. Done later, it would undo a live run's changes,
  // which are kept in the same record. Only under operation_mutex_.
  void RecoverOnce();
  // "holdTraffic", "releaseTraffic" or "isTrafficHeld", on a worker.
  // `ticket`: the request's place in the order the kill switch requests came in.
  void RunKillSwitch(Result result, std::string method, std::string server_name,
                     std::vector<std::string> servers, std::vector<std::string> services,
                     uint64_t ticket);
  void RunCoreVersion(Result result);
  void StartTicker();
  void EndTicker();
  void TickerLoop();
  void UpdateStatus();
  void SendStatus(const channels::EncodableList& status);
  std::optional<intptr_t> HandleUiMessage(unsigned message);

  channels::PluginRegistrar* registrar_;
  V2rayManager& manager_;
  std::unique_ptr<channels::EventChannel> status_channel_;
  std::unique_ptr<channels::EventSink> status_sink_;
  std::thread status_thread_;
  std::atomic<bool> is_running_{false};
  std::atomic<bool> stop_requested_{false};
  std::mutex stats_mutex_;
  std::mutex sink_mutex_;
  std::chrono::steady_clock::time_point start_time_;
  int64_t total_upload_ = 0;
  int64_t total_download_ = 0;
  int64_t upload_speed_ = 0;
  int64_t download_speed_ = 0;
  channels::NativeWindowHandle window_handle_ = nullptr;
  int window_proc_id_ = 0;
  unsigned ui_message_id_ = 0;
  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> pending_tasks_;
  std::mutex operation_mutex_;
  bool recovered_ = false;  // guarded by operation_mutex_
  // Kill switch requests, one at a time in the order they came (leaf).
  std::mutex kill_switch_mutex_;
  std::condition_variable kill_switch_turn_;
  uint64_t kill_switch_tickets_ = 0;  // handed out on the UI thread
  uint64_t kill_switch_serving_ = 0;  // guarded by kill_switch_mutex_
  KillSwitch kill_switch_;

  // Counts stop requests (stopVless and the destructor) as they arrive, before their turn
  // at operation_mutex_, so that a start in progress sees them and gives up.
  std::atomic<uint64_t> stop_requests_{0};
  std::atomic<bool> closing_{false};

  std::mutex workers_mutex_;  // leaf
  std::condition_variable workers_done_;
  int workers_ = 0;

  // Lets the ticker's one-second sleep end at once when it is told to stop.
  std::mutex ticker_wake_mutex_;
  std::condition_variable ticker_wake_;
};

// The plug-in's sink for the program's logger (eventlog/): single lines on standard error, and
// on the debugger output, where a Windows GUI program's lines are seen (it has no console).
void WriteLogLine(std::string_view line);

}  // namespace corvane
