/*
 * Starts child processes for end-to-end tests through posix_spawnp, with the process's own
 * environment plus extra variables. TestChild keeps the child's stdin pipe for Send, and a reader
 * thread splits its stdout into lines stored under a mutex. WaitForLine sleeps on a condition
 * variable until a matching line, end of output or the deadline. Finish closes stdin and polls for
 * exit before falling back to Kill, which sends SIGKILL and reaps the child. Run is one-shot: it
 * collects stdout and stderr together until end of output or timeout, then reports the exit code.
 */
#include "test_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The pointers point into `strings`, so they stay valid only while that vector lives unchanged;
// the trailing null ends the array as exec requires.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Extra variables replace inherited ones of the same name: an inherited entry whose name (the text
// before the first '=') is a key of `extra` is dropped. For example, inherited PATH=/bin with
// extra {PATH: /x} leaves only PATH=/x.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!extra.count(name)) merged.push_back(text);
  }
  for (const auto& [name, value] : extra) merged.push_back(name + "=" + value);
  return merged;
}

// Spawns with stdin and stdout on new pipes (either may be skipped); stderr is ours, or
// stdout's pipe when `merge_stderr`.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int* stdin_fd, int* stdout_fd, bool merge_stderr, bool discard_stderr = false) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // The pipes are close-on-exec so the parent's ends do not leak into children; dup2 in the file
  // actions clears that flag on descriptors 0 to 2.
  if (stdin_fd && ::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    // Without a stdin pipe the child reads /dev/null and sees end of input at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // File actions run in order, so discarding wins over merging when both are set.
  if (discard_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = MergedEnvironment(env);
  auto arg_pointers = CStrings(args);
  auto env_pointers = CStrings(environment);
  pid_t pid = -1;
  const int status = ::posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr,
                                    arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (stdin_fd) ::close(in[0]);
  ::close(out[1]);
  if (status != 0) {
    if (stdin_fd) ::close(in[1]);
    ::close(out[0]);
    return -1;
  }
  if (stdin_fd) *stdin_fd = in[1];
  *stdout_fd = out[0];
  return pid;
}

}  // namespace

TestChild::TestChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment, bool quiet)
    : quiet_(quiet) {
  pid_ = Spawn(argv, environment, &stdin_fd_, &stdout_fd_, false, quiet);
  if (pid_ > 0) reader_ = std::thread([this] { ReadOutput(); });
}

TestChild::~TestChild() {
  // Kill comes first: the reader blocks in read until the child's end of the pipe closes, so
  // joining before it could hang.
  Kill();
  if (reader_.joinable()) reader_.join();
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

void TestChild::ReadOutput() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    // End of output and read errors both end the loop and set eof_.
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Only complete lines are taken; a partial line waits in `pending` for more data.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      // Echoed, so the test log shows the whole conversation.
      if (!quiet_)
        std::fprintf(stderr, "[child %d] %s\n", static_cast<int>(pid_),
                     pending.substr(0, end).c_str());
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  eof_ = true;
  changed_.notify_all();
}

void TestChild::Send(const std::string& line) {
  const std::string text = line + "\n";
  if (stdin_fd_ >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(stdin_fd_, text.data(), text.size());
  }
}

std::optional<std::string> TestChild::WaitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
    std::size_t& from) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // `from` is the caller's cursor; it moves past every scanned line and past the match, so the
    // next call resumes after it.
    for (; from < lines_.size(); ++from) {
      if (match(lines_[from])) return lines_[from++];
    }
    if (eof_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last scan catches lines appended just before the deadline.
      for (; from < lines_.size(); ++from) {
        if (match(lines_[from])) return lines_[from++];
      }
      return std::nullopt;
    }
  }
}

std::vector<std::string> TestChild::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<int> TestChild::Finish(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  // A child that reads until end of input, such as the plug-in driver, then quits by itself.
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // This is the raw wait status, not a decoded exit code.
      return status;
    }
    std::this_thread::sleep_for(10ms);
  }
  Kill();
  return std::nullopt;
}

void TestChild::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  RunResult result;
  int out = -1;
  const pid_t pid = Spawn(argv, {}, nullptr, &out, true);
  if (pid <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{out, POLLIN, 0};
    // A spent deadline, a poll timeout and a poll error all kill the child; the loop still ends in
    // waitpid below.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      result.output += "\n[timed out]";
      break;
    }
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal, including the timeout kill, reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace e2e
