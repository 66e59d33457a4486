// A child for the Windows platform tests: "args" prints each argument on a line,
// "streams" writes to both streams, "env NAME" prints a variable, "cwd" the working
// directory, "sleep" waits for ever, "exit N" ends with code N.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    Sleep(INFINITE);
  } else if (!std::strcmp(argv[1], "exit") && argc > 2) {
    return std::atoi(argv[2]);
  }
  return 0;
}
