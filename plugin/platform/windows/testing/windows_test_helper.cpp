// A child for the Windows platform tests: "args" prints each argument on a line,
// "streams" writes to both streams, "env NAME" prints a variable, "cwd" the working
// directory, "sleep" says "sleeping" and waits for ever, "exit N" ends with code N, and "host"
// starts a "sleep" child of its own the way the plug-in does, prints its process id and waits for
// ever (so a test can kill this host and watch what happens to the child). Started as
// "--device ..." it stands in for tun2socks where Wine has no Wintun: it prints its process
// id and each argument on a line and keeps running, as tun2socks keeps its device.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "host_paths.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!std::strcmp(argv[1], "args")) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  } else if (!std::strcmp(argv[1], "streams")) {
    std::fputs("to stdout\n", stdout);
    std::fputs("to stderr\n", stderr);
  } else if (!std::strcmp(argv[1], "env") && argc > 2) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s\n", value ? value : "(unset)");
  } else if (!std::strcmp(argv[1], "cwd")) {
    char path[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, path);
    std::printf("%s\n", path);
  } else if (!std::strcmp(argv[1], "sleep")) {
    std::puts("sleeping");
    std::fflush(stdout);
    Sleep(INFINITE);
  } else if (!std::strcmp(argv[1], "--device")) {
    std::printf("pid %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    std::fflush(stdout);
    Sleep(INFINITE);
  } else if (!std::strcmp(argv[1], "exit") && argc > 2) {
    return std::atoi(argv[2]);
  } else if (!std::strcmp(argv[1], "host")) {
    corvane::platform::SpawnOptions options;
    options.executable =
        *corvane::platform::HostExecutableDirectory() / "corvane_windows_test_helper.exe";
    options.arguments = {"sleep"};
    options.output = corvane::platform::OutputMode::kDiscard;
    std::string error;
    auto child = corvane::platform::Process::Spawn(options, &error);
    if (!child) {
      std::printf("spawn failed: %s\n", error.c_str());
      return 1;
    }
    std::printf("%lld\n", static_cast<long long>(child->Id()));
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  return 0;
}
