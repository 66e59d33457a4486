// The real program in the namespace lab: devserver on the client namespace's loopback (its
// server configurations point at the lab's VLESS server) and tesmir_vpn inside the client
// namespace, driven through its test-only UI automation (TESMIR_UI_AUTOMATION=stdio).
// Shared by the home screen's end-to-end test and home_bench.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netns_lab.h"
#include "test_child.h"

namespace e2e {

// The home screen's status line while connected and while not.
inline const std::string kConnected = "متصل و ایمن";
inline const std::string kDisconnected = "اتصال برقرار نیست";

class AppSession {
 public:
  // Starts devserver with its seed in a fresh data folder under `work_dir`; throws
  // std::runtime_error when it does not come up.
  AppSession(const NetnsLab& lab, const std::filesystem::path& work_dir);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  // Starts the program (off screen unless `environment` says otherwise: its entries replace
  // the session's own), behind `wrapper` when one is given (such as setpriv, to run it as
  // another user); false when it does not come up. Its preferences live in ConfigFolder()
  // (the store is "<ConfigFolder>/Tesmir/Tesmir VPN.ini"). `program`: another build of it
  // (an installed one) instead of this build tree's.
  bool StartProgram(const std::map<std::string, std::string>& environment = {},
                    const std::vector<std::string>& wrapper = {},
                    const std::filesystem::path& program = {});
  // The program's own folders (ConfigFolder() and its runtime folder), for a program run as
  // another user.
  std::vector<std::filesystem::path> ProgramFolders() const {
    return {ConfigFolder(), work_ / "runtime"};
  }
  std::filesystem::path ConfigFolder() const { return work_ / "config"; }
  // devserver's API address, ending in /v1 (on the client namespace's loopback).
  const std::string& Endpoint() const { return endpoint_; }
  pid_t ProgramPid() const;

  // Sends one automation command; its answer without the "automation> " prefix.
  std::string Command(const std::string& line);
  // A property's value as text, or "<the error>".
  std::string Get(const std::string& name, const std::string& property);
  // Polls until the property reads `expected`; gives the last value read.
  std::string WaitFor(const std::string& name, const std::string& property,
                      const std::string& expected,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Polls until no visible object has that name.
  bool WaitUntilGone(const std::string& name,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Signs in on the login screen and waits for the home screen.
  bool SignIn(const std::string& email, const std::string& password);
  // Pastes `link` on the import page (opened through the home screen's configuration card)
  // and waits for the home screen again.
  bool ImportLink(const std::string& link);
  // Closes nothing: waits for the program to end by itself, killing it after `timeout`.
  std::optional<int> FinishProgram(std::chrono::milliseconds timeout);

  // A vless:// link of the lab's VLESS server (TCP), as a user would paste it.
  static std::string LabLink();

 private:
  const NetnsLab& lab_;
  std::filesystem::path work_;
  std::unique_ptr<TestChild> devserver_;
  std::string endpoint_;
  std::unique_ptr<TestChild> program_;
  std::size_t read_from_ = 0;
};

}  // namespace e2e
