/*
 * Copies each pipe of a child to standard error on a detached thread that owns the pipe; the
 * caller keeps nothing and learns of the end only through the optional callback.
 */
#include "pipe_reader.h"

#include <cstring>
#include <iostream>
#include <thread>

namespace corvane {

void StartPipeReader(const std::string& prefix, const std::string& label,
                     std::unique_ptr<platform::PipeReadEnd> pipe, std::function<void()> on_end) {
  if (!pipe) return;
  std::thread([prefix, label, pipe = std::move(pipe), on_end = std::move(on_end)] {
    char buffer[4096];
    for (;;) {
      const std::ptrdiff_t n = pipe->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      // One read may hold several lines or part of one: the prefix goes once per read, and text
      // after a zero byte is dropped.
      const std::size_t text = strnlen(buffer, static_cast<std::size_t>(n));
      std::string line = prefix + label + "] ";
      line.append(buffer, text);
      std::cerr << line << std::flush;
    }
    pipe->Close();
    if (on_end) on_end();
  }).detach();
}

void StartPipeReaders(const std::string& prefix, platform::Process& child) {
  StartPipeReader(prefix, "stdout", child.TakeStdout());
  StartPipeReader(prefix, "stderr", child.TakeStderr());
}

}  // namespace corvane
