// The Linux side of the OS interface, against the real system.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "gnome_proxy.h"
#include "host_paths.h"
#include "network.h"
#include "system_proxy.h"
#include "system_tool.h"
#include "test_support.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// Reads until Read gives 0 (end of file) or -1 (error), so it blocks until every writer of the
// pipe has closed it.
std::string ReadAll(PipeReadEnd& pipe) {
  std::string text;
  char buffer[256];
  for (std::ptrdiff_t n; (n = pipe.Read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

TEST(Process, PipesBothStreamsAndPassesArgumentsUnchanged) {
  SpawnOptions options;
  options.executable = testing::FakeXray();
  // An argument with spaces, quotes and shell characters arrives as one argument.
  options.arguments = {"version", "a b; rm -rf / \"$HOME\""};
  std::string error;
  // On failure the reason lands in error, which the assertion prints.
  auto child = Process::Spawn(options, &error);
  ASSERT_TRUE(child) << error;
  auto out = child->TakeStdout();
  auto err = child->TakeStderr();
  ASSERT_TRUE(out && err);
  // Each stream is handed over once; a second Take gives null.
  EXPECT_FALSE(child->TakeStdout());
  EXPECT_EQ(ReadAll(*out), "Xray 9.8.7 (fake core for tests)\nsecond line\n");
  // Nothing the child wrote reached the stderr pipe.
  EXPECT_EQ(ReadAll(*err), "");
  EXPECT_EQ(child->Wait(5s), 0);
  EXPECT_FALSE(child->IsRunning());
}

TEST(Process, KillEndsAChildThatNeverExitsAndItsReadersSeeEndOfFile) {
  SpawnOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"1000"};
  auto child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  auto out = child->TakeStdout();
  EXPECT_TRUE(child->IsRunning());
  // Wait gives no value within 20 ms because the child is still running.
  EXPECT_FALSE(child->Wait(20ms));
  // Kill sends SIGKILL and reaps, so IsRunning is false at once, and the child's end of the pipe
  // is gone, so Read reports end of file.
  child->Kill();
  EXPECT_FALSE(child->IsRunning());
  char c;
  EXPECT_EQ(out->Read(&c, 1), 0);
  child->Kill();  // twice is harmless
}

TEST(Process, ReportsExitCodeEnvironmentAndWorkingDirectory) {
  SpawnOptions options;
  options.executable = "/usr/bin/env";
  options.working_directory = "/";
  options.extra_environment = {{"CORVANE_TEST_VALUE", "forty two"}};
  // Both streams share the one pipe, so TakeStdout carries all of the output.
  options.output = OutputMode::kMergedPipe;
  auto child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  const std::string text = ReadAll(*child->TakeStdout());
  EXPECT_NE(text.find("CORVANE_TEST_VALUE=forty two\n"), std::string::npos);
  EXPECT_EQ(child->Wait(5s), 0);

  // The same options are reused: working_directory is still "/", so pwd prints "/".
  options.executable = "/bin/pwd";
  options.extra_environment.clear();
  child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(ReadAll(*child->TakeStdout()), "/\n");

  options.executable = "/bin/false";
  child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(5s), 1);
}

TEST(Process, AMissingExecutableFailsWithTheSystemsReason) {
  SpawnOptions options;
  options.executable = "/nonexistent/xray";
  std::string error;
  EXPECT_FALSE(Process::Spawn(options, &error));
  // Spawn's message has the form "exec failed with error N: ..."; error 2 is ENOENT.
  EXPECT_NE(error.find("error 2"), std::string::npos) << error;
}

// The state letter of a process in /proc ('Z' for a zombie); 0 once it is gone.
char ProcessState(pid_t pid) {
  // The command name in parentheses may itself contain spaces or ')', so the last ')' is used, and
  // the state letter sits two characters after it: "1234 (sleep) S 1 ..." gives 'S'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat file means the process is gone, which gives 0.
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  return line[line.rfind(')') + 2];
}

TEST(Process, ChildrenDieWithTheProgramThatStartedThemEvenWhenItIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The forked copy stands in for the program whose death the child must follow.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The "program": starts a long-running child, tells its id, and waits to be killed.
    SpawnOptions options;
    options.executable = "/bin/sleep";
    options.arguments = {"30"};
    options.output = OutputMode::kDiscard;
    auto child = Process::Spawn(options, nullptr);
    const pid_t id = child ? static_cast<pid_t>(child->Id()) : -1;
    // The pid goes back through the pipe; a failed Spawn sends -1, which ASSERT_GT catches.
    if (::write(report[1], &id, sizeof id) != sizeof id) ::_exit(1);
    // Waits forever; only the parent's SIGKILL ends it.
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  ASSERT_GT(child, 0);
  ASSERT_NE(ProcessState(child), 0);
  ASSERT_NE(ProcessState(child), 'Z');
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  // Gone, or a zombie waiting for whoever adopted it: either way no longer running.
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  // Polls every 10 ms for at most one second.
  while (ProcessState(child) != 0 && ProcessState(child) != 'Z' &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const char state = ProcessState(child);
  EXPECT_TRUE(state == 0 || state == 'Z') << "the child still runs, state " << state;
  // Leaves no sleep process behind when the test fails.
  if (state != 0 && state != 'Z') ::kill(child, SIGKILL);
}

TEST(RunTool, CapturesOutputAndExitCodeAndKillsAfterTheTimeout) {
  ToolResult echo = RunTool("echo", {"one", "two"}, 5s);
  EXPECT_TRUE(echo.started);
  EXPECT_EQ(echo.exit_code, 0);
  EXPECT_EQ(echo.output, "one two\n");

  const auto start = std::chrono::steady_clock::now();
  // A 200 ms timeout against a 30 s sleep must end with a kill.
  ToolResult slow = RunTool("/bin/sleep", {"30"}, 200ms);
  EXPECT_TRUE(slow.timed_out);
  // The 10 s bound is far below the 30 s the sleep would take on its own.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  ToolResult missing = RunTool("corvane-no-such-tool", {}, 1s);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.empty());

  // An output cap of 10 bytes: "1\n2\n3\n4\n5\n" is exactly 10 bytes, and the rest of seq's output
  // is dropped.
  ToolResult capped = RunTool("/usr/bin/seq", {"100000"}, 5s, 10);
  EXPECT_EQ(capped.output, "1\n2\n3\n4\n5\n");

  // A grandchild that inherited the output pipe keeps it open long after the child ended:
  // the wait for the rest of the output has a bound.
  const auto started = std::chrono::steady_clock::now();
  // sh exits right after the echo, but the backgrounded sleep 5 holds the pipe; RunTool must still
  // return within 2 s.
  ToolResult held = RunTool("/bin/sh", {"-c", "sleep 5 & echo started"}, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(held.exit_code, 0);
  EXPECT_EQ(held.output, "started\n");
}

TEST(RunTool, SystemToolsComeFromTheSystemFoldersBeforePath) {
  // A same-named program early in PATH must not be taken for "ip", which runs as root.
  const auto dir =
      std::filesystem::temp_directory_path() / ("corvane_path_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A script named ip that prints "planted", placed in a folder put at the front of PATH.
  std::ofstream(dir / "ip") << "#!/bin/sh\necho planted\n";
  std::filesystem::permissions(dir / "ip", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  const auto found = FindProgram("ip");
  ::setenv("PATH", old_path.c_str(), 1);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(found.empty());
  // Expects ip to be installed in /usr/sbin or /sbin; the planted copy would show the temporary
  // folder instead.
  EXPECT_TRUE(found.parent_path() == "/usr/sbin" || found.parent_path() == "/sbin") << found;
}

TEST(Ports, BusyAndFreeLoopbackPorts) {
  const uint16_t port = FindFreePort();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(IsPortFree(port));
  // Nothing listens on the freshly picked port yet.
  EXPECT_FALSE(CanConnect("127.0.0.1", port, 200ms));
  {
    testing::PortHolder holder(port);
    // While holder is in scope it keeps the port, so the port reads as busy and accepts
    // connections.
    ASSERT_TRUE(holder.holding());
    EXPECT_FALSE(IsPortFree(port));
    EXPECT_TRUE(CanConnect("localhost", port, 1s));
  }
  // Once holder leaves scope, the port is free again.
  EXPECT_TRUE(IsPortFree(port));
  EXPECT_FALSE(IsPortFree(0));
}

// A run stopped a moment ago leaves its port's connections in TIME_WAIT; the core binds
// with SO_REUSEADDR and can listen there again, so the port counts as free (moving it
// would move the SOCKS port the user's programs were set to).
TEST(Ports, APortWhoseConnectionsWaitOutTimeWaitIsFree) {
  const uint16_t port = FindFreePort();
  ASSERT_NE(port, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  auto* where = reinterpret_cast<sockaddr*>(&address);
  // The core's listener, as Go opens every listener: with SO_REUSEADDR.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(::bind(listener, where, sizeof address), 0);
  // Backlog of 1 is enough for the single client.
  ASSERT_EQ(::listen(listener, 1), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, where, sizeof address), 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ::close(accepted);  // the listening side closes first: its end waits out TIME_WAIT
  ::close(client);
  ::close(listener);
  // BindLoopback binds with SO_REUSEADDR, so the TIME_WAIT entry does not make the port busy.
  EXPECT_TRUE(IsPortFree(port));
}

TEST(Resolution, DottedQuadsPassAndLocalhostResolves) {
  EXPECT_EQ(ResolveToIPv4("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(ResolveToIPv4("localhost"), "127.0.0.1");
  // The .invalid top-level domain never resolves; failure gives an empty string.
  EXPECT_EQ(ResolveToIPv4("no-such-host.invalid"), "");
  EXPECT_EQ(ResolveAllAddresses("10.1.2.3"), std::vector<std::string>{"10.1.2.3"});
  // ResolveAllAddresses passes an IPv6 literal through as it is.
  EXPECT_EQ(ResolveAllAddresses("fd00::1"), std::vector<std::string>{"fd00::1"});
  const auto local = ResolveAllAddresses("localhost");
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front(), "127.0.0.1") << "IPv4 first";
  EXPECT_EQ(ResolveAllAddresses("no-such-host.invalid"), std::vector<std::string>{});
}

TEST(PrivateFiles, FolderIsPrivateAndFilesAreNeverReusedOrFollowed) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("corvane_private_test_" + std::to_string(::getpid()));
  // Creates the missing parent folder too; the inner folder must end up with mode 0700.
  ASSERT_TRUE(MakePrivateDirectory(dir / "inner"));
  EXPECT_EQ(std::filesystem::status(dir / "inner").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const auto file = dir / "inner" / "a.json";
  std::string error;
  // Three bytes with a NUL in the middle: the whole binary content must be written, not cut at the
  // NUL.
  ASSERT_TRUE(WritePrivateFile(file, std::string("x\0y", 3), &error)) << error;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::file_size(file), 3u);
  EXPECT_FALSE(WritePrivateFile(file, "again", &error));  // never reuses a file
  std::filesystem::create_symlink(file, dir / "inner" / "link.json");
  EXPECT_FALSE(WritePrivateFile(dir / "inner" / "link.json", "x", &error));
  // A symbolic link in place of the folder is refused.
  std::filesystem::create_directory_symlink(dir / "inner", dir / "linked");
  EXPECT_FALSE(MakePrivateDirectory(dir / "linked"));
  std::filesystem::remove_all(dir);
}

TEST(GnomeProxy, BypassEntriesBecomeIgnoreHosts) {
  // Wildcard forms of dotted prefixes become CIDR blocks of 8 bits per given octet ("10.1.2.*" has
  // three, so /24). An octet out of range ("300") or one that is not a number ("a") leaves the
  // entry unchanged.
  struct Case {
    const char* bypass;
    const char* ignore;
  } cases[] = {
      {"localhost", "localhost"},
      {"127.*", "127.0.0.0/8"},
      {"172.16.*", "172.16.0.0/16"},
      {"192.168.*", "192.168.0.0/16"},
      {"10.1.2.*", "10.1.2.0/24"},
      {"*.example.com", "*.example.com"},
      {"300.*", "300.*"},
      {"a.*", "a.*"},
  };
  for (const auto& c : cases) EXPECT_EQ(gnome::IgnoreHostEntry(c.bypass), c.ignore);
  // A single quote inside an element is escaped with a backslash in the GVariant text form.
  EXPECT_EQ(gnome::StringArrayLiteral({"a", "it's"}), R"(['a', 'it\'s'])");
}

// Returns gsettings' output with its trailing newline, which is why the expected values end in
// "\n".
std::string Get(const char* schema, const char* key) {
  return RunTool("gsettings", {"get", schema, key}, 5s).output;
}

void Put(const char* schema, const char* key, const char* value) {
  // An ASSERT in a void helper ends only the helper; the calling test goes on.
  ASSERT_EQ(RunTool("gsettings", {"set", schema, key, value}, 5s).exit_code, 0);
}

TEST(GnomeProxy, SavesSetsAndPutsBackTheUsersOwnSetting) {
  testing::IsolatedGSettings isolated;
  if (!SystemProxyAvailable()) GTEST_SKIP() << "gsettings with the GNOME proxy schema is absent";
  // The user's own setting before a run: an HTTP proxy of the company network.
  Put("org.gnome.system.proxy", "mode", "'manual'");
  Put("org.gnome.system.proxy.http", "host", "'corp-proxy'");
  Put("org.gnome.system.proxy.http", "port", "3128");
  // The snapshot is taken after the user's own setting is in place.
  const auto snapshot = SaveSystemProxy();
  ASSERT_TRUE(snapshot);

  // Switching to SOCKS on localhost:10807 also empties the HTTP host.
  ASSERT_TRUE(SetSystemProxy("localhost", 10807, {"localhost", "127.*", "192.168.*"}));
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'manual'\n");
  EXPECT_EQ(Get("org.gnome.system.proxy.socks", "host"), "'localhost'\n");
  EXPECT_EQ(Get("org.gnome.system.proxy.socks", "port"), "10807\n");
  EXPECT_EQ(Get("org.gnome.system.proxy.http", "host"), "''\n");
  EXPECT_EQ(Get("org.gnome.system.proxy", "ignore-hosts"),
            "['localhost', '127.0.0.0/8', '192.168.0.0/16']\n");

  ASSERT_TRUE(RestoreSystemProxy(*snapshot));
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'manual'\n");
  EXPECT_EQ(Get("org.gnome.system.proxy.http", "host"), "'corp-proxy'\n");
  EXPECT_EQ(Get("org.gnome.system.proxy.http", "port"), "3128\n");
  EXPECT_EQ(Get("org.gnome.system.proxy.socks", "host"), "''\n");
  // ignore-hosts comes back to the value it had before SetSystemProxy, a value this test never
  // set.
  EXPECT_EQ(Get("org.gnome.system.proxy", "ignore-hosts"), "['localhost', '127.0.0.0/8', '::1']\n");

  EXPECT_TRUE(ClearSystemProxy());
  // Clearing sets the mode to none.
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'none'\n");
}

// A snapshot comes back from a record on disk: a value that is not of its key's type or is
// outside the key's range is refused (GIO would end the process on it) and its schema stays.
TEST(GnomeProxy, AValueThatDoesNotFitItsKeyIsRefusedAndChangesNothing) {
  testing::IsolatedGSettings isolated;
  if (!SystemProxyAvailable()) GTEST_SKIP() << "the GNOME proxy schema is absent";
  Put("org.gnome.system.proxy.socks", "host", "'before'");
  Put("org.gnome.system.proxy.socks", "port", "1080");
  // In turn: text for a number key, a port above 65535, a number with trailing text, and a number
  // for the mode key.
  const std::pair<std::string, std::string> bad_values[] = {
      {"org.gnome.system.proxy.socks port", "'a text'"},
      {"org.gnome.system.proxy.socks port", "70000"},
      {"org.gnome.system.proxy.socks port", "1080 garbage"},
      {"org.gnome.system.proxy mode", "5"},
  };
  for (const auto& bad : bad_values) {
    SCOPED_TRACE(bad.first + " = " + bad.second);
    // Keys are "schema key" strings; each snapshot pairs a valid host entry with one bad entry.
    const SystemProxySnapshot snapshot{{{"org.gnome.system.proxy.socks host", "'after'"}, bad}};
    EXPECT_FALSE(RestoreSystemProxy(snapshot));
  }
  // After all four refusals, the port and the mode still hold their earlier values.
  EXPECT_EQ(Get("org.gnome.system.proxy.socks", "port"), "1080\n");
  EXPECT_EQ(Get("org.gnome.system.proxy", "mode"), "'none'\n");
}

}  // namespace
}  // namespace corvane::platform
