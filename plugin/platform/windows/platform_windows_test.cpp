// The Windows side of the OS interface, run under Wine where Wine supports the calls.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <afunix.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "child_process.h"
#include "host_paths.h"
#include "kill_switch_rules.h"
#include "network.h"
#include "system_proxy.h"
#include "system_tool.h"
#include "wide_text.h"
#include "windows_network_layer.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// The helper executable is looked up beside the running test executable; HostExecutableDirectory's
// result is dereferenced directly, so it must hold a value whenever a test runs.
std::filesystem::path Helper() {
  return *HostExecutableDirectory() / "corvane_windows_test_helper.exe";
}

// Drains the pipe 256 bytes at a time until Read returns 0 (end of file) or a negative value
// (error). It therefore blocks until every write end of the pipe is closed, and a read error only
// ends the text early.
std::string ReadAll(PipeReadEnd& pipe) {
  std::string text;
  char buffer[256];
  for (std::ptrdiff_t n; (n = pipe.Read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs the helper with stdout and stderr merged into one pipe and returns everything it wrote. The
// caller's options are taken by value, so the executable, arguments and output mode set here
// replace anything the caller set, while the environment and working directory pass through. On
// failure the result starts with "spawn failed: ", which no expectation matches.
std::string RunHelper(std::vector<std::string> arguments, SpawnOptions options = {}) {
  options.executable = Helper();
  options.arguments = std::move(arguments);
  options.output = OutputMode::kMergedPipe;
  std::string error;
  auto child = Process::Spawn(options, &error);
  if (!child) return "spawn failed: " + error;
  std::string text = ReadAll(*child->TakeStdout());
  // The pipe is read to end of file before waiting, so a child with much to say is never stuck on
  // a full pipe; the exit code is not checked.
  child->Wait(10s);
  // The C runtime writes \r\n on Windows.
  std::string out;
  // Every '\r' is dropped, not only those before '\n', so expected strings are written with bare
  // '\n'.
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// The helper's args command prints each argument as one bracketed line, so an empty argument shows
// as "[]" and any split or altered argument shows as a different line.
TEST(WindowsProcess, ArgumentsArriveUnchangedWhateverTheyHold) {
  // The list covers command-line quoting corners: spaces, an empty string, an embedded quote, a
  // trailing backslash, backslashes before a quote, a path with spaces, and shell-looking
  // characters that must stay literal.
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "",
                                              "quote\"inside",
                                              "trailing\\",
                                              "back\\\\slashes\\\"quoted",
                                              "C:\\Program Files\\Xray\\config.json",
                                              "a & b | c > d"};
  std::string expected;
  for (const auto& a : arguments) expected += "[" + a + "]\n";
  // The first argument selects the helper's command; the arguments under test follow it.
  std::vector<std::string> call = {"args"};
  call.insert(call.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(RunHelper(call), expected);
}

TEST(WindowsProcess, PipesEnvironmentWorkingDirectoryAndExitCodes) {
  // This test relies on the default output mode giving separate stdout and stderr pipes, since
  // both are taken below.
  SpawnOptions options;
  options.executable = Helper();
  options.arguments = {"streams"};
  auto child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  auto out = child->TakeStdout();
  auto err = child->TakeStderr();
  EXPECT_NE(ReadAll(*out).find("to stdout"), std::string::npos);
  EXPECT_NE(ReadAll(*err).find("to stderr"), std::string::npos);
  EXPECT_EQ(child->Wait(10s), 0);

  SpawnOptions with_env;
  with_env.extra_environment = {{"XRAY_LOCATION_ASSET", "C:\\assets"}};
  // The helper's env command prints the named variable, showing that the extra entry reaches the
  // child.
  EXPECT_EQ(RunHelper({"env", "XRAY_LOCATION_ASSET"}, with_env), "C:\\assets\n");

  SpawnOptions in_dir;
  // The drive root of the test's own folder is a folder that surely exists; the helper's cwd
  // output must match its string form exactly.
  in_dir.working_directory = HostExecutableDirectory()->root_path();
  const std::string cwd = RunHelper({"cwd"}, in_dir);
  EXPECT_EQ(cwd, in_dir.working_directory.string() + "\n");

  // The options are reused with only the arguments and output changed; kDiscard gives the child no
  // pipe, so nothing has to be read before Wait returns.
  options.arguments = {"exit", "7"};
  options.output = OutputMode::kDiscard;
  child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(10s), 7);
  EXPECT_FALSE(child->IsRunning());
}

TEST(WindowsProcess, KillEndsAChildThatNeverExitsAndItsPipeReachesEndOfFile) {
  SpawnOptions options;
  options.executable = Helper();
  options.arguments = {"sleep"};
  auto child = Process::Spawn(options, nullptr);
  ASSERT_TRUE(child);
  auto out = child->TakeStdout();
  // Killed once it runs: Wine keeps the pipe open when a child dies while still starting.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && out->Read(&c, 1) == 1) said += c;
  // rfind with position 0 checks that the first line starts with "sleeping"; the line is shown on
  // failure.
  EXPECT_EQ(said.rfind("sleeping", 0), 0u) << said;
  EXPECT_TRUE(child->IsRunning());
  // A 50 ms Wait gives no exit code while the child still sleeps.
  EXPECT_FALSE(child->Wait(50ms));
  child->Kill();
  EXPECT_FALSE(child->IsRunning());
  // With the child killed and its write end gone, the next read returns 0 (end of file) instead of
  // blocking.
  EXPECT_EQ(out->Read(&c, 1), 0);
}

// The task manager ends a program with TerminateProcess: no code of it runs, so only the
// job its children were put in can take them along.
TEST(WindowsProcess, ChildrenEndWhenTheirHostIsKilled) {
  // The helper's host command starts a child of its own and prints that child's process id as its
  // first line.
  SpawnOptions options;
  options.executable = Helper();
  options.arguments = {"host"};
  options.output = OutputMode::kMergedPipe;
  std::string error;
  auto host = Process::Spawn(options, &error);
  ASSERT_TRUE(host) << error;
  auto out = host->TakeStdout();
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && out->Read(&c, 1) == 1) line += c;
  // strtoul gives 0 for a line without digits, which the assertion below turns into a failure that
  // shows the line.
  const DWORD child_id = static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
  ASSERT_NE(child_id, 0u) << line;
  // The child is opened by id so the test can wait on it apart from the host; a 0 ms wait
  // returning WAIT_TIMEOUT proves it is alive before the kill.
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child_id);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WaitForSingleObject(child, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The time from the kill to the child's end is printed for information only; the check is that
  // the child ends within 1000 ms.
  const auto killed_at = std::chrono::steady_clock::now();
  host->Kill();
  EXPECT_EQ(WaitForSingleObject(child, 1000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the host's child outlived it";
  std::cout << "child ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - killed_at)
                   .count()
            << " ms after its host was killed\n";
  CloseHandle(child);
}

TEST(WindowsProcess, AMissingExecutableReportsTheSystemError) {
  SpawnOptions options;
  options.executable = "C:\\no\\such\\xray.exe";
  std::string error;
  // Spawn's error text must name the failed system call.
  EXPECT_FALSE(Process::Spawn(options, &error));
  EXPECT_NE(error.find("CreateProcessW failed with error"), std::string::npos) << error;
}

TEST(WindowsTools, RunsAToolDirectlyAndTimesOut) {
  // RunTool reports whether the tool started, its exit code and its output; "x y" must arrive as
  // one argument.
  const ToolResult result = RunTool(Helper(), {"args", "x y"}, 10s);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("[x y]"), std::string::npos);
  // Long enough for the child to be running when it is killed (see above).
  const ToolResult slow = RunTool(Helper(), {"sleep"}, 3s);
  // A 3 s limit on a child that never exits has to set timed_out.
  EXPECT_TRUE(slow.timed_out);
  // A name that resolves to no program reports started as false.
  EXPECT_FALSE(RunTool("corvane-no-such-tool", {}, 1s).started);
  EXPECT_FALSE(FindProgram("cmd").empty());  // found in the system folder
}

TEST(WindowsNetwork, PortsAndResolution) {
  // FindFreePort gives 0 when it finds no port, hence the assertion; the port it returns must
  // still be free.
  const uint16_t port = FindFreePort();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(IsPortFree(port));
  // Literal addresses, IPv4 and IPv6, come back unchanged without a lookup.
  EXPECT_EQ(ResolveToIPv4("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(ResolveToIPv4("localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveAllAddresses("10.1.2.3"), std::vector<std::string>{"10.1.2.3"});
  EXPECT_EQ(ResolveAllAddresses("fd00::1"), std::vector<std::string>{"fd00::1"});
  const auto local = ResolveAllAddresses("localhost");
  ASSERT_FALSE(local.empty());
  // When localhost has several addresses, the IPv4 one is listed first.
  EXPECT_EQ(local.front(), "127.0.0.1") << "IPv4 first";
  // Nothing listens on the free port, so connecting to it must fail within 300 ms.
  EXPECT_FALSE(CanConnect("127.0.0.1", port, 300ms));
}

// The tunnel's filter rules as the Windows Filtering Platform takes them. It needs an
// elevated administrator, as the tunnel does; elsewhere (and where Wine's platform refuses)
// the session is refused with the system's reason.
TEST(WindowsFilter, TheFilteringPlatformTakesEveryKindOfRule) {
  std::string error;
  auto session = OpenSystemFilterSession(FilterPurpose::kTunnel, &error);
  if (!session) GTEST_SKIP() << "no filter session here: " << error;
  // The rule named block keeps every default field; each other rule sets one kind of condition:
  // loopback, one remote host by a /32 prefix, an IPv6 prefix with a protocol, a protocol with a
  // remote port, and one interface by its LUID.
  WindowsFilterRule block;
  WindowsFilterRule loopback;
  loopback.permit = true;
  loopback.loopback = true;
  WindowsFilterRule server;
  server.permit = true;
  server.remote_address = "203.0.113.7";
  server.remote_prefix_length = 32;
  WindowsFilterRule link;
  link.permit = true;
  link.ipv6 = true;
  link.remote_address = "fe80::";
  link.remote_prefix_length = 10;
  link.protocol = 58;
  WindowsFilterRule dhcp;
  dhcp.permit = true;
  dhcp.protocol = 17;
  dhcp.remote_port = 67;
  WindowsFilterRule device;
  device.permit = true;
  device.interface_luid = 1;
  // The same session must accept every kind of rule.
  for (const auto& rule : {block, loopback, server, link, dhcp, device}) {
    EXPECT_TRUE(session->Add(rule, &error)) << error;
  }
  // The address field takes a bare address, with the prefix length in its own field; a prefix
  // written into the address must be refused.
  WindowsFilterRule malformed = server;
  malformed.remote_address = "203.0.113.7/32";
  EXPECT_FALSE(session->Add(malformed, &error));
}

// The machine's own networks as the kill switch takes them, read from the system's address
// table: never loopback or link-local, and every one passes the kill switch's checks.
TEST(WindowsNetworkLayer, TheMachinesOwnNetworksAreReadyForTheKillSwitch) {
  // LocalNetworks gives text entries; an empty list means there is nothing to check here, not a
  // failure.
  const auto networks = CreateSystemNetworkLayer()->LocalNetworks();
  if (networks.empty()) GTEST_SKIP() << "this machine has no address beside loopback";
  for (const auto& network : networks) {
    // rfind(x, 0) differs from 0 when the entry does not start with x, so this rules out loopback,
    // IPv4 link-local and IPv6 link-local entries; each entry must also carry a '/' prefix length.
    EXPECT_NE(network.rfind("127.", 0), 0u) << network;
    EXPECT_NE(network.rfind("169.254.", 0), 0u) << network;
    EXPECT_NE(network.rfind("fe80:", 0), 0u) << network;
    EXPECT_NE(network.find('/'), std::string::npos) << network;
  }
  std::string why;
  // The list must pass the kill switch's own checks together with one server address.
  EXPECT_TRUE(tesmir::helper::CheckKillSwitchLists({"203.0.113.5"}, {}, networks, &why)) << why;
  std::cout << "this machine's networks:";
  for (const auto& network : networks) std::cout << " " << network;
  std::cout << "\n";
}

// The core's counters on a Unix-domain socket in the user's private folder, where Windows makes
// them; Wine 8 refuses AF_UNIX, so there the counters go to a loopback port with a login.
TEST(WindowsLocalSockets, ASocketInThePrivateFolderIsReachedWhereWindowsHasThem) {
  // Whether Unix-domain sockets are available is decided at run time; where they are not, the test
  // is skipped.
  if (!LocalSocketsAvailable()) {
    GTEST_SKIP() << "no Unix-domain sockets here (Wine 8 and Windows before 10 1803 refuse them)";
  }
  const auto folder = UserTempDirectory() / "corvane";
  ASSERT_TRUE(MakePrivateDirectory(folder));
  // The socket file carries this process id, so concurrent runs do not collide in the shared
  // folder.
  const auto path = folder / ("local_socket_test_" + std::to_string(GetCurrentProcessId()));
  SOCKET listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The address was zero-filled above, and that supplies the terminating zero after the copied
  // path.
  std::memcpy(address.sun_path, text.data(), text.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The server thread accepts one connection, waits for exactly four bytes with MSG_WAITALL, and
  // answers "pong" only to "ping". It closes the peer either way, so a wrong request shows up as a
  // short Receive on the client.
  std::thread server([listener] {
    const SOCKET peer = accept(listener, nullptr, nullptr);
    char request[4] = {};
    if (recv(peer, request, sizeof request, MSG_WAITALL) == 4 &&
        std::string(request, 4) == "ping") {
      send(peer, "pong", 4, 0);
    }
    closesocket(peer);
  });
  // ConnectLocal takes the same path text that was bound above.
  auto stream = TcpStream::ConnectLocal(text, 2s);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->SendAll("ping", 2s));
  char answer[4] = {};
  EXPECT_EQ(stream->Receive(answer, sizeof answer, 2s), 4);
  EXPECT_EQ(std::string(answer, 4), "pong");
  // The thread is joined before the listener is closed and the socket file removed.
  server.join();
  closesocket(listener);
  std::filesystem::remove(path);
  // With the listener closed and its file removed, a new connection must fail within 500 ms.
  EXPECT_FALSE(TcpStream::ConnectLocal(text, 500ms)) << "nothing listens there any more";
}

TEST(WindowsPaths, PrivateFilesAndFolders) {
  // ExecutableFileName appends the .exe extension.
  EXPECT_EQ(ExecutableFileName("xray"), "xray.exe");
  const auto dir =
      UserTempDirectory() / ("corvane_win_test_" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(MakePrivateDirectory(dir));
  std::string error;
  ASSERT_TRUE(WritePrivateFile(dir / "a.json", "{}", &error)) << error;
  EXPECT_FALSE(WritePrivateFile(dir / "a.json", "{}", &error));  // never reuses a file
  // The refused second write must leave the first file's two bytes in place.
  EXPECT_EQ(std::filesystem::file_size(dir / "a.json"), 2u);
  std::filesystem::remove_all(dir);
}

// A folder of that name that someone else made (in a shared temporary folder) is not ours
// to write the core's configuration into.
TEST(WindowsPaths, AFolderOfAnotherOwnerIsRefused) {
  // The folder is first made ours; its owner is then changed to the SID parsed into system, so
  // MakePrivateDirectory finds an existing folder owned by another account.
  const auto dir =
      UserTempDirectory() / ("corvane_win_owner_test_" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(MakePrivateDirectory(dir));
  PSID system = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &system));
  const DWORD changed =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(dir.c_str()), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION, system, nullptr, nullptr, nullptr);
  // Wine accepts the change but keeps no owner of its own for a file.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // kept is true only when the owner change succeeded and reading the owner back gives the same
  // SID; otherwise the folder is removed and the test skips.
  const bool kept =
      changed == ERROR_SUCCESS &&
      GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
      EqualSid(owner, system);
  // Both buffers come from system allocations and are released with LocalFree; descriptor stays
  // null when the read-back was not reached.
  LocalFree(descriptor);
  LocalFree(system);
  if (!kept) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "this system keeps no other owner for a folder (Wine): proven on Windows only";
  }
  // MakePrivateDirectory must now refuse the existing folder, because another account owns it.
  EXPECT_FALSE(MakePrivateDirectory(dir));
  std::filesystem::remove_all(dir);
}

TEST(WindowsProxy, SavesSetsAndPutsBackTheLanSetting) {
  // SaveSystemProxy returns an empty result where the options can't be read; a refused set also
  // skips the test rather than failing it.
  const auto before = SaveSystemProxy();
  if (!before) GTEST_SKIP() << "WinINet per-connection options are not readable here";
  if (!SetSystemProxy("localhost", 10807, {"localhost", "127.*"})) {
    GTEST_SKIP() << "WinINet per-connection options are not writable here";
  }
  const auto during = SaveSystemProxy();
  ASSERT_TRUE(during);
  // values holds pairs, and the test expects the second pair's text to be the socks proxy address
  // and the third pair's text to be the bypass list joined with semicolons.
  EXPECT_EQ(during->values[1].second, "socks=localhost:10807");
  EXPECT_EQ(during->values[2].second, "localhost;127.*");
  // The snapshot taken before the change is restored, and a fresh snapshot must match it pair for
  // pair.
  ASSERT_TRUE(RestoreSystemProxy(*before));
  const auto after = SaveSystemProxy();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->values, before->values);
}

}  // namespace
}  // namespace corvane::platform
