#include "core_runner.h"

#include <algorithm>

#include "eventlog/event_log.h"
#include "network.h"
#include "pipe_reader.h"
#include "temp_config_file.h"

namespace corvane {

using tesmir::eventlog::logEvent;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Often enough that a dead child is noticed, and everything put back, well within the
// status ticker's second.
constexpr auto kWatchInterval = 250ms;

}  // namespace

CoreRunner::CoreRunner(std::string module, std::optional<std::filesystem::path> xray)
    : module_(std::move(module)), xray_path_(std::move(xray)) {}

CoreRunner::~CoreRunner() = default;

bool CoreRunner::Start(const std::string& config) {
  if (running_ || run_thread_.joinable()) Stop();
  outcome_.Reset();
  if (!xray_path_) {
    logEvent(module_, "Xray executable not found.");
    outcome_.MarkFailed("the Xray core executable was not found");
    return false;
  }
  std::string reason;
  if (!CanStart(config, &reason)) {
    outcome_.MarkFailed(reason);
    return false;
  }
  config_ = config;
  running_ = true;
  run_thread_ = std::thread(&CoreRunner::Run, this);
  return true;
}

bool CoreRunner::WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) {
  return outcome_.Wait(timeout, reason);
}

void CoreRunner::Run() {
  metrics_ = {};
  counted_inbound_.clear();
  StepError error;
  if (!BringUp(config_, &error)) {
    TearDown();
    running_ = false;
    outcome_.MarkFailed(error.reason, FailureCode());
    return;
  }
  meter_.Start(metrics_, counted_inbound_);
  outcome_.MarkServing();
  Serving();

  // Watch the children until the run is no longer wanted or one of them ends.
  while (SleepWhileRunning(kWatchInterval)) {
    const char* ended = !core_.IsRunning() ? "Xray process exited unexpectedly" : EndedChild();
    if (!ended) continue;
    logEvent(module_, ended);
    // Everything is put back before IsRunning turns false, so whoever sees the run end
    // finds the machine as it was (the system proxy no longer points at a dead port). The
    // meter goes last: a read caught by the core's death waits out its own time-out, which
    // must not hold up the rest.
    TearDown();
    running_ = false;
    meter_.End();
    return;
  }
}

void CoreRunner::Stop() {
  // The children and the meter exist only when a run worker was started.
  if (!running_ && !run_thread_.joinable()) return;
  {
    std::lock_guard lock(wake_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (run_thread_.joinable()) run_thread_.join();
  meter_.End();
  // Only now: a worker still bringing the run up can no longer change anything again.
  TearDown();
  outcome_.MarkFailed("the run was stopped");
  meter_.Reset();
}

bool CoreRunner::SleepWhileRunning(std::chrono::milliseconds duration) {
  std::unique_lock lock(wake_mutex_);
  wake_.wait_for(lock, duration, [this] { return !running_; });
  return running_;
}

bool CoreRunner::StartCore(const std::filesystem::path& config_file, platform::SpawnOptions options,
                           StepError* error) {
  std::error_code missing;
  if (!xray_path_ || !std::filesystem::exists(*xray_path_, missing)) {
    error->reason = "the core executable is missing";
    return false;
  }
  options.executable = *xray_path_;
  options.arguments = {"-config", config_file.string()};
  options.working_directory = xray_path_->parent_path();
  std::string spawn_error;
  auto child = platform::Process::Spawn(options, &spawn_error);
  if (!child) {
    error->reason = "the core could not be started";
    error->detail = "Failed to launch Xray: " + spawn_error;
    return false;
  }
  StartPipeReaders("[Xray ", *child);
  core_.Reset(std::move(child));
  return true;
}

CoreRunner::CoreWait CoreRunner::WaitForCore(uint16_t socks_port,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Asked often: the core's start is the longest step of a start, and each look is cheap.
  auto pause = 1ms;
  for (;;) {
    if (!running_) return CoreWait::kCancelled;
    if (!core_.IsRunning()) return CoreWait::kCoreEnded;
    if (platform::CanConnect("127.0.0.1", socks_port, 100ms)) return CoreWait::kServes;
    if (Clock::now() >= deadline) return CoreWait::kTimedOut;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, 4ms);
  }
}

std::string CoreRunner::CoreWaitText(CoreWait wait, uint16_t socks_port) const {
  switch (wait) {
    case CoreWait::kServes:
      return {};
    case CoreWait::kCancelled:
      return "the start was cancelled";
    case CoreWait::kCoreEnded: {
      const auto code = core_.ExitCode();
      return code ? "the core exited at start with code " + std::to_string(*code)
                  : "the core exited at start";
    }
    case CoreWait::kTimedOut:
      break;
  }
  return "the core did not open its local SOCKS port " + std::to_string(socks_port);
}

bool CoreRunner::CountTraffic(CoreConfig& config,
                              const std::function<std::optional<std::string>()>& socket_place,
                              std::string counted_inbound) {
  // The counters are read from the core, in-process (no API block): where the system has
  // them, through a socket in a private folder, which no other user can reach; else on a
  // loopback port with a login new for this run.
  config.CountTraffic();
  MetricsEndpoint metrics;
  if (platform::LocalSocketsAvailable()) {
    const auto socket = socket_place();
    if (!socket) return false;
    metrics.socket = *socket;
  } else {
    metrics = LoopbackMetricsEndpoint();
  }
  config.ServeMetrics(metrics);
  metrics_ = metrics;
  counted_inbound_ = std::move(counted_inbound);
  return true;
}

void CoreRunner::KeepConfigFile(const std::filesystem::path& path) {
  std::lock_guard lock(file_mutex_);
  config_file_ = path;
}

void CoreRunner::DropConfigFile() {
  std::lock_guard lock(file_mutex_);
  DeleteConfigFile(config_file_);
  config_file_.clear();
}

std::filesystem::path CoreRunner::temp_config_path() const {
  std::lock_guard lock(file_mutex_);
  return config_file_;
}

}  // namespace corvane
