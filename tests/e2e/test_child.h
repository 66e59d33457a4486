// A child process for the end-to-end tests, with its standard input and output on pipes
// and its output collected line by line, so a test can talk to it and wait for answers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class TestChild {
 public:
  // Starts argv[0] (a path, or a name looked up in PATH) with `argv`; `environment` entries are
  // added to ours. Standard error goes to ours, so the child's diagnostics show in the test log.
  // `quiet`: standard error goes to the null device and output lines are not echoed.
  TestChild(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment = {}, bool quiet = false);
  ~TestChild();  // kills the child if it still runs
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  void Send(const std::string& line);
  // The first line from `from` on that satisfies `match`, waiting at most `timeout`.
  // `from` is updated to the index after the line found.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds timeout, std::size_t& from);
  std::vector<std::string> Lines();

  // Closes its input and waits at most `timeout` for it to end; kills it after that.
  // Gives the exit status (as waitpid reports it) when it ended by itself.
  std::optional<int> Finish(std::chrono::milliseconds timeout);
  void Kill();

 private:
  void ReadOutput();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool eof_ = false;
  bool quiet_ = false;
};

// Runs a program to its end and gives its exit code (-1 when it could not run) and what it
// printed on standard output and standard error.
struct RunResult {
  int exit_code = -1;
  std::string output;
};
RunResult Run(const std::vector<std::string>& argv,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace e2e
