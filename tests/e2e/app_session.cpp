#include "app_session.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "devserver_child.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"

namespace e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
const std::string kAnswer = "automation> ";
}  // namespace

AppSession::AppSession(const NetnsLab& lab, const fs::path& work_dir) : lab_(lab), work_(work_dir) {
  for (const char* dir : {"config", "runtime", "devserver"}) fs::create_directories(work_ / dir);
  fs::permissions(work_ / "runtime", fs::perms::owner_all);
  std::string address;
  devserver_ = StartDevserver(
      lab_, lab_.client(),
      {E2E_DEVSERVER, "--port", "0", "--data-dir", (work_ / "devserver").string(), "--seed",
       E2E_DEVSERVER_SEED, "--vless-host", LabAddresses::kServer, "--vless-port",
       std::to_string(LabAddresses::kVlessTcpPort), "--password-iterations", "1000"},
      &address);
  endpoint_ = address + "/v1";
}

AppSession::~AppSession() {
  program_.reset();
  devserver_.reset();
}

bool AppSession::StartProgram(const std::map<std::string, std::string>& environment,
                              const std::vector<std::string>& wrapper, const fs::path& program) {
  const std::string runtime = (work_ / "runtime").string();
  const char* path = std::getenv("PATH");
  std::map<std::string, std::string> merged{
      {"QT_QPA_PLATFORM", "offscreen"},
      {"TESMIR_UI_AUTOMATION", "stdio"},
      {"TESMIR_BACKEND_ENDPOINT", endpoint_},
      {"TESMIR_BACKEND_PROJECT_ID", "tesmir"},
      {"XDG_CONFIG_HOME", ConfigFolder().string()},
      {"XDG_RUNTIME_DIR", runtime},
      {"TMPDIR", runtime},
      {"PATH", (ToolsDirectory() / "bin").string() + ":" + (path ? path : "")}};
  for (const auto& [name, value] : environment) merged[name] = value;
  std::vector<std::string> argv = wrapper;
  argv.push_back(program.empty() ? E2E_PROGRAM : program.string());
  program_ = std::make_unique<TestChild>(lab_.InNamespace(lab_.client(), argv), merged);
  read_from_ = 0;
  return program_->started() &&
         program_
             ->WaitForLine([](const std::string& l) { return l == kAnswer + "ready"; }, 20s,
                           read_from_)
             .has_value();
}

pid_t AppSession::ProgramPid() const { return program_ ? program_->pid() : -1; }

std::string AppSession::Command(const std::string& line) {
  program_->Send(line);
  const auto answer = program_->WaitForLine(
      [](const std::string& l) { return l.rfind(kAnswer, 0) == 0; }, 10s, read_from_);
  return answer ? answer->substr(kAnswer.size()) : "no answer to " + line;
}

std::string AppSession::Get(const std::string& name, const std::string& property) {
  const std::string answer = Command("get " + name + " " + property);
  return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : "<" + answer + ">";
}

std::string AppSession::WaitFor(const std::string& name, const std::string& property,
                                const std::string& expected, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string value;
  while (std::chrono::steady_clock::now() < deadline) {
    value = Get(name, property);
    if (value == expected) break;
    std::this_thread::sleep_for(20ms);
  }
  return value;
}

bool AppSession::SignIn(const std::string& email, const std::string& password) {
  if (WaitFor("loginScreen", "visible", "true") != "true") return false;
  return Command("type loginEmailInput " + email) == "ok" &&
         WaitFor("loginEmailInput", "text", email, 5s) == email &&
         Command("type loginPasswordInput " + password) == "ok" &&
         Command("click loginSubmit") == "ok" && WaitFor("homeScreen", "visible", "true") == "true";
}

bool AppSession::ImportLink(const std::string& link) {
  if (WaitFor("configCard", "enabled", "true") != "true" || Command("click configCard") != "ok" ||
      WaitFor("importConfigPage", "visible", "true") != "true") {
    return false;
  }
  return Command("set linkField text " + link) == "ok" &&
         WaitFor("importConfigModel", "linkText", link, 5s) == link &&
         Command("click importButton") == "ok" && WaitUntilGone("importConfigPage") &&
         WaitFor("configCard", "enabled", "true") == "true";
}

bool AppSession::WaitUntilGone(const std::string& name, std::chrono::milliseconds timeout) {
  const std::string gone = "<error no visible object named " + name + ">";
  return WaitFor(name, "visible", gone, timeout) == gone;
}

std::optional<int> AppSession::FinishProgram(std::chrono::milliseconds timeout) {
  return program_->Finish(timeout);
}

std::string AppSession::LabLink() {
  return "vless://" + std::string(kUserId) + "@" + LabAddresses::kServer + ":" +
         std::to_string(LabAddresses::kVlessTcpPort) +
         "?encryption=none&type=tcp&security=none#e2e-pasted";
}

}  // namespace e2e
