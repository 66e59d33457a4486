/*
 * Redirects file descriptors 1 and 2 into pipes and runs one detached reader thread per pipe. Each
 * reader copies every byte to where the stream went before, and hands each complete line, without
 * its newline, to the callback. The shared Capture is allocated once per start and never freed,
 * because detached readers may outlive stop. stop puts the saved descriptors back so the readers
 * reach end of file, pass on any unterminated tail and count themselves out; stop waits up to one
 * second for that.
 */
#include "desktop/standard_stream_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace tesmir::desktop {
namespace {

struct Redirect {
  int target = -1;    // 1 or 2
  int original = -1;  // a duplicate of where the stream went before
  int readEnd = -1;
  StandardStream stream = StandardStream::output;
};

struct Capture {
  Redirect streams[2];
  CapturedLine onLine;
  std::mutex mutex;
  std::condition_variable finished;
  // The number of readers still running, changed only under mutex.
  int running = 0;
};

Capture* gCapture = nullptr;  // set once; lives until the process ends
// Points at descriptor 2 while nothing is captured, so writes go to the current standard error.
int gOriginalError = STDERR_FILENO;

// Partial writes are continued from where they stopped. An error or a zero-byte write drops the
// rest.
void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Bytes are kept in pending until a newline arrives. Reads of "ab\ncd" then "e\n" deliver "ab",
// then "cde".
void readLines(Capture* capture, Redirect redirect) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(redirect.readEnd, buffer, sizeof buffer);
    if (got <= 0) break;
    // Echoed before splitting, so the terminal gets the bytes even when no newline ever follows.
    writeAll(redirect.original, buffer, static_cast<size_t>(got));
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      capture->onLine(redirect.stream, std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  // A last line without a newline is still delivered at end of file.
  if (!pending.empty()) capture->onLine(redirect.stream, pending);
  ::close(redirect.readEnd);
  std::lock_guard lock(capture->mutex);
  --capture->running;
  capture->finished.notify_all();
}

}  // namespace

bool startStandardStreamCapture(CapturedLine onLine) {
  // A second start keeps the running capture and ignores the new callback.
  if (gCapture) return true;
  auto* capture = new Capture;
  capture->onLine = std::move(onLine);
  const StandardStream kinds[2] = {StandardStream::output, StandardStream::error};
  for (int i = 0; i < 2; ++i) {
    Redirect& redirect = capture->streams[i];
    redirect.target = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
    redirect.stream = kinds[i];
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // Flushing before the descriptor moves sends text already buffered by stdio to the old
    // destination.
    std::fflush(i == 0 ? stdout : stderr);
    // The saved copy is placed at 3 or above, so it never lands on 0 to 2, and it is closed across
    // exec.
    redirect.original = ::fcntl(redirect.target, F_DUPFD_CLOEXEC, 3);
    redirect.readEnd = ends[0];
    ::dup2(ends[1], redirect.target);
    ::close(ends[1]);
  }
  gOriginalError = capture->streams[1].original;
  // Set before the threads start, so a reader that ends at once cannot drive the count below zero.
  capture->running = 2;
  gCapture = capture;
  for (const Redirect& redirect : capture->streams) {
    std::thread(readLines, capture, redirect).detach();
  }
  return true;
}

void stopStandardStreamCapture() {
  Capture* capture = gCapture;
  if (!capture) return;
  // Flushed so stdio's buffered text enters the pipes while the readers still run.
  std::fflush(stdout);
  std::fflush(stderr);
  // Our streams let go of the pipes; the readers see their end once every writer has.
  for (const Redirect& redirect : capture->streams) ::dup2(redirect.original, redirect.target);
  gCapture = nullptr;  // a reader may still run on; its capture stays allocated
  gOriginalError = STDERR_FILENO;
  std::unique_lock lock(capture->mutex);
  // Waits at most one second, then returns whether or not both readers have finished.
  capture->finished.wait_for(lock, std::chrono::seconds(1), [&] { return capture->running == 0; });
}

void writeToOriginalStandardError(std::string_view text) {
  writeAll(gOriginalError, text.data(), text.size());
}

}  // namespace tesmir::desktop
