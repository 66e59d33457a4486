#include "corvane_plugin.h"

#include <algorithm>

#include "channels/standard_codec.h"
#include "eventlog/event_log.h"
#include "host_paths.h"

namespace corvane {

using tesmir::eventlog::logEvent;
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

const EncodableList& DisconnectedStatus() {
  static const EncodableList kStatus = {"0", "0", "0", "0", "0", "DISCONNECTED"};
  return kStatus;
}

// The text under `key` of a map, or nothing when absent or not a text.
const std::string* TextAt(const EncodableMap& map, const char* key) {
  auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : it->second.If<std::string>();
}

// The texts of the list under `key`; false when absent or anything in it is not a text.
bool TextsAt(const EncodableMap& map, const char* key, std::vector<std::string>* texts) {
  auto it = map.find(EncodableValue(key));
  const auto* list = it == map.end() ? nullptr : it->second.If<EncodableList>();
  if (!list) return false;
  for (const auto& value : *list) {
    const auto* text = value.If<std::string>();
    if (!text) return false;
    texts->push_back(*text);
  }
  return true;
}

}  // namespace

void WriteLogLine(std::string_view line) {
  tesmir::eventlog::writeToStandardError(line);
  platform::WriteDebuggerOutput(std::string(line) + "\n");
}

CorvanePlugin::CorvanePlugin(channels::PluginRegistrar* registrar, V2rayManager& manager)
    : registrar_(registrar), manager_(manager), kill_switch_(platform::CreateTunNetwork()) {
  channels::MethodChannel method_channel(*registrar_->messenger(), "corvane");
  method_channel.SetMethodCallHandler(
      [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
      });

  status_channel_ =
      std::make_unique<channels::EventChannel>(*registrar_->messenger(), "corvane/status");
  status_channel_->SetStreamHandler(std::make_unique<channels::StreamHandlerFunctions>(
      [this](const EncodableValue&, std::unique_ptr<channels::EventSink> sink)
          -> std::unique_ptr<channels::StreamHandlerError> {
        logEvent("Corvane", "EventChannel listener connected");
        {
          std::lock_guard lock(sink_mutex_);
          status_sink_ = std::move(sink);
        }
        std::lock_guard lock(sink_mutex_);
        if (status_sink_) {
          logEvent("Corvane", "Sending initial DISCONNECTED status");
          status_sink_->Success(DisconnectedStatus());
        }
        return nullptr;
      },
      [this](const EncodableValue&) -> std::unique_ptr<channels::StreamHandlerError> {
        logEvent("Corvane", "EventChannel listener disconnected");
        std::lock_guard lock(sink_mutex_);
        status_sink_.reset();
        return nullptr;
      }));

  if (channels::PluginView* view = registrar_->GetView(); !view) {
    logEvent("Corvane", "Warning: GetView returned null");
  } else {
    window_handle_ = view->GetNativeWindow();
    if (!window_handle_) {
      logEvent("Corvane", "Warning: GetNativeWindow returned null");
    } else {
      logEvent("Corvane", "Main window handle obtained: " +
                              std::to_string(reinterpret_cast<uintptr_t>(window_handle_)));
    }
  }
  ui_message_id_ = registrar_->RegisterNamedMessage("CORVANE_INVOKE_UI_CALLBACK");
  if (ui_message_id_ != 0) {
    logEvent("Corvane", "Window message ID registered: " + std::to_string(ui_message_id_));
  } else {
    logEvent("Corvane", "Error: Failed to register window message");
  }
  window_proc_id_ = registrar_->RegisterTopLevelWindowProcDelegate(
      [this](channels::NativeWindowHandle, unsigned message, uintptr_t, intptr_t) {
        return HandleUiMessage(message);
      });
  logEvent("Corvane", window_proc_id_ != 0 ? "Window proc delegate registered successfully"
                                           : "Warning: Failed to register window proc delegate");
  // What a run of a program that died left changed (routes, DNS, the device, the system
  // proxy) is put back now, on a worker, or by whichever start or stop comes first.
  BeginWorker();
  std::thread([this] {
    WorkerScope scope(*this);
    std::lock_guard operation(operation_mutex_);
    if (!closing_) RecoverOnce();
  }).detach();
  logEvent("Corvane", "Plugin initialized");
}

CorvanePlugin::~CorvanePlugin() {
  // Workers still running or waiting for their turn never outlive us. A start in progress
  // gives up at once, the others are short: every wait below them has a bound, so the
  // whole teardown stays within about two seconds.
  closing_ = true;
  ++stop_requests_;
  manager_.CancelStart();
  {
    std::unique_lock lock(workers_mutex_);
    workers_done_.wait(lock, [this] { return workers_ == 0; });
  }
  std::lock_guard operation(operation_mutex_);
  EndTicker();
  manager_.Stop();
  if (window_proc_id_ != 0) {
    registrar_->UnregisterTopLevelWindowProcDelegate(window_proc_id_);
    window_proc_id_ = 0;
  }
  {
    std::lock_guard lock(sink_mutex_);
    status_sink_.reset();
  }
  std::lock_guard lock(tasks_mutex_);
  pending_tasks_.clear();
  status_channel_->SetStreamHandler(nullptr);
  channels::MethodChannel(*registrar_->messenger(), "corvane").SetMethodCallHandler(nullptr);
}

void CorvanePlugin::HandleMethodCall(const channels::MethodCall& call,
                                     std::unique_ptr<channels::MethodResult> result) {
  const std::string& method = call.method;
  const auto* arguments = call.arguments.If<EncodableMap>();
  if (method == "requestPermission") {
    result->Success(EncodableValue(true));
  } else if (method == "initializeVless") {
    if (!arguments) {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for initializeVless");
      return;
    }
    logEvent("Corvane", "initializeVless called");
    result->Success(EncodableValue(false));
  } else if (method == "startVless") {
    if (!arguments) {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for startVless");
      return;
    }
    const std::string* remark = TextAt(*arguments, "remark");
    const std::string* config = TextAt(*arguments, "config");
    if (!remark || !config) {
      result->Error("INVALID_ARGUMENTS", "Missing remark or config");
      return;
    }
    bool proxy_only = false;
    if (auto it = arguments->find(EncodableValue("proxy_only")); it != arguments->end()) {
      if (const bool* flag = it->second.If<bool>()) proxy_only = *flag;
    }
    BeginWorker();
    std::thread(&CorvanePlugin::RunStart, this, Result(std::move(result)), *config, proxy_only,
                stop_requests_.load())
        .detach();
  } else if (method == "stopVless") {
    logEvent("Corvane", "stopVless called");
    // Counted now, not when the stop's turn comes: a start in progress ends at once.
    ++stop_requests_;
    manager_.CancelStart();
    BeginWorker();
    std::thread(&CorvanePlugin::RunStop, this, Result(std::move(result))).detach();
  } else if (method == "getServerDelay") {
    const std::string* config = arguments ? TextAt(*arguments, "config") : nullptr;
    const std::string* url = arguments ? TextAt(*arguments, "url") : nullptr;
    if (!config || !url) {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for getServerDelay");
      return;
    }
    // Delay workers hold the manager, not the plug-in: the manager lives for the process.
    std::thread([&manager = manager_, result = Result(std::move(result)), config = *config,
                 url = *url] {
      result->Success(EncodableValue(static_cast<int32_t>(manager.GetServerDelay(config, url))));
    }).detach();
  } else if (method == "getConnectedServerDelay") {
    const std::string* url = arguments ? TextAt(*arguments, "url") : nullptr;
    if (!url) {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for getConnectedServerDelay");
      return;
    }
    std::thread([&manager = manager_, result = Result(std::move(result)), url = *url] {
      result->Success(EncodableValue(static_cast<int32_t>(manager.GetConnectedServerDelay(url))));
    }).detach();
  } else if (method == "holdTraffic" || method == "releaseTraffic" || method == "isTrafficHeld") {
    std::vector<std::string> servers;
    std::vector<std::string> services;
    if (method == "holdTraffic" && (!arguments || !TextsAt(*arguments, "servers", &servers) ||
                                    !TextsAt(*arguments, "services", &services))) {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for holdTraffic");
      return;
    }
    // The name the servers' addresses were found for (optional).
    const std::string* server_name = arguments ? TextAt(*arguments, "serverName") : nullptr;
    BeginWorker();
    std::thread(&CorvanePlugin::RunKillSwitch, this, Result(std::move(result)), method,
                server_name ? *server_name : std::string(), std::move(servers), std::move(services),
                kill_switch_tickets_++)
        .detach();
  } else if (method == "getCoreVersion") {
    // Asking the core may take a while: a worker asks, the UI thread answers.
    BeginWorker();
    std::thread(&CorvanePlugin::RunCoreVersion, this, Result(std::move(result))).detach();
  } else {
    result->NotImplemented();
  }
}

void CorvanePlugin::BeginWorker() {
  std::lock_guard lock(workers_mutex_);
  ++workers_;
}

void CorvanePlugin::EndWorker() {
  std::lock_guard lock(workers_mutex_);
  --workers_;
  workers_done_.notify_all();
}

void CorvanePlugin::RecoverOnce() {
  if (recovered_) return;
  recovered_ = true;
  manager_.RecoverFromCrash();
}

void CorvanePlugin::RunStart(Result result, std::string config, bool proxy_only,
                             uint64_t stops_at_call) {
  WorkerScope scope(*this);
  std::lock_guard operation(operation_mutex_);
  RecoverOnce();
  const auto cancelled = [&] { return closing_ || stop_requests_ != stops_at_call; };
  if (cancelled()) {
    // A stop asked for after this start, and already done or next in line: nothing to start.
    logEvent("Corvane", "Start skipped: a stop was requested after it");
    PostToUiThread([result] { result->Error("START_FAILED", "the start was cancelled"); });
    return;
  }
  logEvent("Corvane", "Starting Xray...");
  // At most one ticker: the one of an earlier start ends before anything else happens.
  EndTicker();
  is_running_ = false;
  std::string reason;
  bool serving = manager_.Start(config, proxy_only, &reason);
  // The reply tells the truth: wait, bounded, until the service serves or has failed. A
  // stop that came in before this point is seen here; one that comes later cancels the wait.
  if (serving && cancelled()) {
    serving = false;
    reason = "the start was cancelled";
  }
  if (serving) serving = manager_.WaitUntilServing(kStartTimeout, &reason);
  if (serving) {
    logEvent("Corvane", "Xray started successfully");
    {
      std::lock_guard lock(stats_mutex_);
      total_upload_ = total_download_ = upload_speed_ = download_speed_ = 0;
    }
    start_time_ = std::chrono::steady_clock::now();
    is_running_ = true;
    StartTicker();
    PostToUiThread([result] { result->Success(EncodableValue(false)); });
    return;
  }
  logEvent("Corvane", "Xray failed to start: " + reason);
  // Nothing of a failed start stays behind: children, system proxy, temporary file.
  manager_.Stop();
  // A failure the user can act on (the tunnel helper's refusals) names itself in the details;
  // its reason is the line the user reads.
  const std::string code = manager_.StartFailureCode();
  const EncodableValue details = code.empty() ? EncodableValue() : EncodableValue(code);
  PostToUiThread([result, reason, details] { result->Error("START_FAILED", reason, details); });
}

void CorvanePlugin::RunStop(Result result) {
  WorkerScope scope(*this);
  std::lock_guard operation(operation_mutex_);
  RecoverOnce();
  EndTicker();
  manager_.Stop();
  is_running_ = false;
  {
    std::lock_guard lock(stats_mutex_);
    total_upload_ = total_download_ = upload_speed_ = download_speed_ = 0;
  }
  SendStatus(DisconnectedStatus());
  PostToUiThread([result] { result->Success(EncodableValue(false)); });
}

void CorvanePlugin::RunKillSwitch(Result result, std::string method, std::string server_name,
                                  std::vector<std::string> servers,
                                  std::vector<std::string> services, uint64_t ticket) {
  WorkerScope scope(*this);
  const bool asking = method == "isTrafficHeld";
  std::string error;
  bool done = true;
  bool held = false;
  {
    // Apart from the start and stop lock: the hold goes on or off while a start waits. In the
    // order the requests came: a release asked after a hold never overtakes it.
    std::unique_lock lock(kill_switch_mutex_);
    kill_switch_turn_.wait(lock, [&] { return kill_switch_serving_ == ticket; });
    if (method == "holdTraffic") {
      done = kill_switch_.Hold(server_name, servers, services, &error);
    } else if (method == "releaseTraffic") {
      done = kill_switch_.Release(&error);
    } else {
      held = kill_switch_.Held();
    }
    ++kill_switch_serving_;
    kill_switch_turn_.notify_all();
  }
  if (!asking) logEvent("Corvane", method + (done ? ": done" : ": failed: " + error));
  PostToUiThread([result, asking, done, held, error] {
    if (!done) {
      result->Error("KILL_SWITCH_FAILED", error);
    } else {
      result->Success(EncodableValue(asking ? held : true));
    }
  });
}

void CorvanePlugin::RunCoreVersion(Result result) {
  WorkerScope scope(*this);
  const std::string version = manager_.GetCoreVersion();
  logEvent("Corvane", "getCoreVersion: " + version);
  PostToUiThread([result, version] { result->Success(EncodableValue(version)); });
}

void CorvanePlugin::StartTicker() {
  stop_requested_ = false;
  status_thread_ = std::thread(&CorvanePlugin::TickerLoop, this);
}

void CorvanePlugin::EndTicker() {
  {
    std::lock_guard lock(ticker_wake_mutex_);
    stop_requested_ = true;
  }
  ticker_wake_.notify_all();
  if (status_thread_.joinable()) status_thread_.join();
}

void CorvanePlugin::TickerLoop() {
  auto next_report = std::chrono::steady_clock::now();
  while (!stop_requested_ && is_running_) {
    if (!manager_.IsServiceRunning()) {
      // The service ended by itself (a child died) and has put everything back: say so
      // once, at once, and stop reporting.
      logEvent("Corvane", "The core stopped by itself");
      is_running_ = false;
      SendStatus(DisconnectedStatus());
      return;
    }
    if (std::chrono::steady_clock::now() >= next_report) {
      UpdateStatus();
      next_report = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    // Between reports the ticker only looks whether the run still lives: a cheap check,
    // so that the end of a run is told within a blink, not up to a second later.
    std::unique_lock lock(ticker_wake_mutex_);
    ticker_wake_.wait_until(
        lock, std::min(next_report, std::chrono::steady_clock::now() + kLivenessCheck),
        [this] { return stop_requested_.load(); });
  }
}

void CorvanePlugin::UpdateStatus() {
  {
    std::lock_guard lock(sink_mutex_);
    if (!status_sink_ || !is_running_) return;
  }
  std::lock_guard lock(stats_mutex_);
  const auto elapsed = std::chrono::steady_clock::now() - start_time_;
  const int64_t duration = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  int64_t up = 0;
  int64_t down = 0;
  manager_.GetTrafficStats(up, down);
  upload_speed_ = up - total_upload_;
  download_speed_ = down - total_download_;
  total_upload_ = up;
  total_download_ = down;
  const EncodableList status = {std::to_string(duration),        std::to_string(upload_speed_),
                                std::to_string(download_speed_), std::to_string(total_upload_),
                                std::to_string(total_download_), "CONNECTED"};
  logEvent("Corvane", "UpdateStatus: duration=" + std::to_string(duration) +
                          " up=" + std::to_string(upload_speed_) +
                          " down=" + std::to_string(download_speed_));
  SendStatus(status);
}

void CorvanePlugin::SendStatus(const EncodableList& status) {
  std::lock_guard lock(sink_mutex_);
  if (!status_sink_) {
    logEvent("Corvane", "Warning: status_sink_ is null, cannot send status");
    return;
  }
  try {
    status_sink_->Success(status);
    std::string joined;
    for (const auto& value : status) {
      if (!joined.empty()) joined += ", ";
      const auto* text = value.If<std::string>();
      joined += text ? *text : "?";
    }
    logEvent("Corvane", "Status sent successfully: [" + joined + "]");
  } catch (const std::exception& e) {
    logEvent("Corvane", std::string("Error sending status: ") + e.what());
  } catch (...) {
    logEvent("Corvane", "Unknown error sending status");
  }
}

void CorvanePlugin::PostToUiThread(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    pending_tasks_.push_back(std::move(task));
  }
  if (!window_handle_ || ui_message_id_ == 0) {
    logEvent("Corvane", "Warning: Cannot post to UI thread, window handle or message ID invalid");
    return;
  }
  if (!registrar_->PostWindowMessage(window_handle_, ui_message_id_, 0, 0)) {
    logEvent("Corvane", "Error: PostMessage failed with error: " +
                            std::to_string(platform::LastSystemError()));
  }
}

std::optional<intptr_t> CorvanePlugin::HandleUiMessage(unsigned message) {
  if (message != ui_message_id_ || ui_message_id_ == 0) return std::nullopt;
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks.swap(pending_tasks_);
  }
  logEvent("Corvane", "Window proc delegate called for message " + std::to_string(message) +
                          ", executing " + std::to_string(tasks.size()) + " tasks");
  for (auto& task : tasks) {
    try {
      task();
    } catch (const std::exception& e) {
      logEvent("Corvane", std::string("Exception in UI callback: ") + e.what());
    } catch (...) {
      logEvent("Corvane", "Unknown exception in UI callback");
    }
  }
  return 0;
}

}  // namespace corvane
