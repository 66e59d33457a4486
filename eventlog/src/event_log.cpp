/*
 * Builds each event's line and passes it to the sink held in an atomic, so setSink and logEvent
 * may run on different threads; writeToStandardError is both the starting sink and where a null
 * sink falls back to.
 */
#include "eventlog/event_log.h"

#include <atomic>
#include <cstdio>

namespace tesmir::eventlog {
namespace {

constinit std::atomic<Sink> currentSink{&writeToStandardError};

}  // namespace

std::string eventLine(std::string_view module, std::string_view text) {
  std::string line;
  // The three extra bytes are the two brackets and the space.
  line.reserve(module.size() + text.size() + 3);
  line += '[';
  line += module;
  line += "] ";
  for (const char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

void logEvent(std::string_view module, std::string_view text) {
  currentSink.load()(eventLine(module, text));
}

void setSink(Sink sink) { currentSink.store(sink != nullptr ? sink : &writeToStandardError); }

void writeToStandardError(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tesmir::eventlog
