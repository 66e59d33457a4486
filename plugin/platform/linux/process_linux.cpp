// Child processes on Linux: posix_spawn with pipes, reaped with waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "../child_process.h"

extern char** environ;

namespace corvane::platform {
namespace {

class FdReadEnd : public PipeReadEnd {
 public:
  explicit FdReadEnd(int fd) : fd_(fd) {}
  ~FdReadEnd() override { Close(); }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    const int fd = fd_.load();
    if (fd < 0) return -1;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }
  std::ptrdiff_t Available() override {
    int count = 0;
    const int fd = fd_.load();
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0) return -1;
    return count;
  }
  void Close() override {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }

 private:
  std::atomic<int> fd_;
};

class LinuxProcess : public Process {
 public:
  LinuxProcess(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}
  ~LinuxProcess() override {
    Kill();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  int64_t Id() const override { return pid_; }
  bool IsRunning() override {
    std::lock_guard lock(mutex_);
    return !ReapLocked(false);
  }
  std::optional<int> Wait(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (ReapLocked(false)) return exit_code_;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  void Kill() override {
    std::lock_guard lock(mutex_);
    if (ReapLocked(false)) return;
    ::kill(pid_, SIGKILL);
    ReapLocked(true);
  }
  std::unique_ptr<PipeReadEnd> TakeStdout() override { return Take(out_); }
  std::unique_ptr<PipeReadEnd> TakeStderr() override { return Take(err_); }

 private:
  static std::unique_ptr<PipeReadEnd> Take(int& fd) {
    if (fd < 0) return nullptr;
    auto end = std::make_unique<FdReadEnd>(fd);
    fd = -1;
    return end;
  }
  // True once the child has been reaped.
  bool ReapLocked(bool block) {
    if (reaped_) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    reaped_ = true;
    if (r < 0) {
      exit_code_ = -1;
    } else if (WIFEXITED(status)) {
      exit_code_ = WEXITSTATUS(status);
    } else {
      exit_code_ = 128 + WTERMSIG(status);
    }
    return true;
  }

  const pid_t pid_;
  int out_;
  int err_;
  std::mutex mutex_;
  bool reaped_ = false;
  int exit_code_ = -1;
};

std::string SystemError(const char* what, int code) {
  return std::string(what) + " failed with error " + std::to_string(code) + ": " +
         std::strerror(code);
}

}  // namespace

std::unique_ptr<Process> Process::Spawn(const SpawnOptions& options, std::string* error) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (options.output != OutputMode::kDiscard && ::pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = SystemError("pipe", errno);
    return nullptr;
  }
  if (options.output == OutputMode::kSeparatePipes && ::pipe2(err, O_CLOEXEC) != 0) {
    if (error) *error = SystemError("pipe", errno);
    close_all();
    return nullptr;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The core never reads its input; it must not share the host's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.output == OutputMode::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1] >= 0 ? err[1] : out[1], 2);
  }
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> argv_text;
  argv_text.push_back(options.executable.string());
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The host's environment with the extra entries replacing same-named ones.
  std::map<std::string, std::string> extra(options.extra_environment.begin(),
                                           options.extra_environment.end());
  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!extra.count(name)) env_text.push_back(std::move(entry));
  }
  for (const auto& [name, value] : extra) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    if (error) *error = SystemError("posix_spawn", rc);
    close_all();
    return nullptr;
  }
  if (out[1] >= 0) ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  return std::make_unique<LinuxProcess>(pid, out[0], err[0]);
}

}  // namespace corvane::platform
