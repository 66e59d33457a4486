// Child processes on Linux: fork and exec with pipes, reaped with waitpid. Every child
// gets SIGKILL when the program ends, so none outlives it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
  LinuxProcess(pid_t pid, int out, int err)
      : pid_(pid), out_(out), err_(err), exit_fd_(OpenExitDescriptor(pid)) {}
  ~LinuxProcess() override {
    Kill();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (exit_fd_ >= 0) ::close(exit_fd_);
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
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return std::nullopt;
      if (exit_fd_ >= 0) {
        // Woken the moment the child ends.
        pollfd ended{exit_fd_, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(left.count()));
        continue;
      }
      std::this_thread::sleep_for(std::min(pause, left));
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
  // A descriptor that turns readable when the child ends (Linux 5.3 and later); -1 where the
  // system has none, and the wait polls instead.
  static int OpenExitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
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
  const int exit_fd_;
  std::mutex mutex_;
  bool reaped_ = false;
  int exit_code_ = -1;
};

std::string SystemError(const char* what, int code) {
  return std::string(what) + " failed with error " + std::to_string(code) + ": " +
         std::strerror(code);
}

struct ChildSetup {
  char** argv;
  char** envp;
  const char* working_directory;  // null: the host's
  int stdout_fd;                  // -1: the null device
  int stderr_fd;                  // -1: the null device
  int exec_status_fd;             // gets errno when the exec fails
  pid_t parent;
  bool new_process_group;
  int inherited_fd;  // -1: none
};

// Runs in the forked child: system calls only, then exec or _exit.
[[noreturn]] void RunChild(const ChildSetup& setup) {
  auto fail = [&](int code) {
    while (::write(setup.exec_status_fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // Killed with the program, however the program ends (a crash, SIGKILL). The signal
  // comes when the thread that forked us ends, so long-running children are started by
  // the worker that watches them for their whole life. If the program died before this
  // line, we were already handed to another parent: give up at once.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != setup.parent) ::_exit(127);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (setup.new_process_group && ::setpgid(0, 0) != 0) fail(errno);

  // The core never reads its input; it must not share the host's terminal.
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || ::dup2(null_in, 0) < 0) fail(errno);
  int out = setup.stdout_fd;
  int err = setup.stderr_fd;
  if (out < 0 || err < 0) {
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_out < 0) fail(errno);
    if (out < 0) out = null_out;
    if (err < 0) err = null_out;
  }
  // dup2 clears close-on-exec on the copy; a descriptor already in place keeps it.
  if (out == 1) ::fcntl(1, F_SETFD, 0);
  if (err == 2) ::fcntl(2, F_SETFD, 0);
  if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail(errno);
  if (setup.inherited_fd > 2 && ::fcntl(setup.inherited_fd, F_SETFD, 0) != 0) fail(errno);
  if (setup.working_directory && ::chdir(setup.working_directory) != 0) fail(errno);
  ::execve(setup.argv[0], setup.argv, setup.envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

std::unique_ptr<Process> Process::Spawn(const SpawnOptions& options, std::string* error) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int exec_status[2] = {-1, -1};  // the child's exec error, if any; closed by a good exec
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1], exec_status[0], exec_status[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (options.output != OutputMode::kDiscard && ::pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = SystemError("pipe", errno);
    return nullptr;
  }
  if ((options.output == OutputMode::kSeparatePipes && ::pipe2(err, O_CLOEXEC) != 0) ||
      ::pipe2(exec_status, O_CLOEXEC) != 0) {
    if (error) *error = SystemError("pipe", errno);
    close_all();
    return nullptr;
  }

  // Everything the child needs is prepared here: between fork and exec it may only make
  // system calls (another thread may hold the allocator's lock at the fork).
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

  const std::string working_directory = options.working_directory.string();
  const int stdout_fd = options.output == OutputMode::kDiscard ? -1 : out[1];
  const int stderr_fd = err[1] >= 0 ? err[1] : stdout_fd;
  const pid_t parent = ::getpid();

  // fork + exec rather than posix_spawn: only here can the parent-death signal be set
  // before the child runs a single instruction of its own.
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (error) *error = SystemError("fork", errno);
    close_all();
    return nullptr;
  }
  if (pid == 0) {
    RunChild(ChildSetup{argv.data(), envp.data(),
                        working_directory.empty() ? nullptr : working_directory.c_str(), stdout_fd,
                        stderr_fd, exec_status[1], parent, options.new_process_group,
                        options.inherited_descriptor});
  }
  ::close(exec_status[1]);
  exec_status[1] = -1;
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(exec_status[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(exec_status[0]);
  exec_status[0] = -1;
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    // The exec failed: the child has already ended; reap it.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (error) *error = SystemError("exec", child_errno);
    close_all();
    return nullptr;
  }
  if (out[1] >= 0) ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  return std::make_unique<LinuxProcess>(pid, out[0], err[0]);
}

}  // namespace corvane::platform
