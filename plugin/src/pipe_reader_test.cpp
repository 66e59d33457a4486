/*
 * Tests the readers against real children: the fake core's version run, whose output must reach
 * standard error under its label, and a killed sleeping child, whose readers must still reach end
 * of file. Each on_end counts under a mutex, and the test waits at most 10 s on the condition
 * variable.
 */
#include "pipe_reader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(PipeReader, CopiesBothStreamsToTheLogWithTheirLabelsAndEndsWithTheChild) {
  platform::SpawnOptions options;
  options.executable = testing::FakeXray();
  options.arguments = {"version"};
  auto child = platform::Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  std::mutex mutex;
  std::condition_variable ended;
  int readers_done = 0;
  auto on_end = [&] {
    std::lock_guard lock(mutex);
    ++readers_done;
    ended.notify_all();
  };
  ::testing::internal::CaptureStderr();
  StartPipeReader("[Xray ", "stdout", child->TakeStdout(), on_end);
  StartPipeReader("[Xray ", "stderr", child->TakeStderr(), on_end);
  StartPipeReader("[Xray ", "none", nullptr, on_end);  // nothing starts, never calls back
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, 10s, [&] { return readers_done == 2; }));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // A single prefix means the fake core wrote nothing on its stderr, and both lines arrived in one
  // read.
  EXPECT_EQ(log, "[Xray stdout] Xray 9.8.7 (fake core for tests)\nsecond line\n");
}

TEST(PipeReader, AKilledChildsReadersReachEndOfFile) {
  platform::SpawnOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"1000"};
  auto child = platform::Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  std::mutex mutex;
  std::condition_variable ended;
  int readers_done = 0;
  auto on_end = [&] {
    std::lock_guard lock(mutex);
    ++readers_done;
    ended.notify_all();
  };
  StartPipeReader("[Tun2Socks ", "stdout", child->TakeStdout(), on_end);
  StartPipeReader("[Tun2Socks ", "stderr", child->TakeStderr(), on_end);
  // The kill must bring both pipes to end of file; a reader still blocked after 10 s fails the
  // test.
  child->Kill();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(ended.wait_for(lock, 10s, [&] { return readers_done == 2; }));
}

}  // namespace
}  // namespace corvane
