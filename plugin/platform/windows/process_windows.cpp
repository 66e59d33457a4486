// Child processes on Windows: CreateProcessW with anonymous pipes. Only the child's own
// pipe ends are ever inheritable, and only those are inherited (an explicit handle list),
// so concurrent launches never leak each other's pipes and every reader sees end of file
// when its child ends. Every child is put in one job object of this process, before it
// runs, that kills it when the last handle to the job closes: when this process ends,
// however it ends, its children end with it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "../child_process.h"
#include "wide_text.h"

namespace corvane::platform {
namespace {

class HandleReadEnd : public PipeReadEnd {
 public:
  explicit HandleReadEnd(HANDLE handle) : handle_(handle) {}
  ~HandleReadEnd() override { Close(); }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    HANDLE handle = handle_.load();
    if (!handle) return -1;
    DWORD read = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &read, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(read);
  }
  std::ptrdiff_t Available() override {
    DWORD available = 0;
    HANDLE handle = handle_.load();
    if (!handle || !PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(available);
  }
  void Close() override {
    HANDLE handle = handle_.exchange(nullptr);
    if (handle) CloseHandle(handle);
  }

 private:
  std::atomic<HANDLE> handle_;
};

class WindowsProcess : public Process {
 public:
  WindowsProcess(PROCESS_INFORMATION info, HANDLE out, HANDLE err)
      : process_(info.hProcess),
        thread_(info.hThread),
        id_(info.dwProcessId),
        out_(out),
        err_(err) {}
  ~WindowsProcess() override {
    Kill();
    CloseHandle(thread_);
    CloseHandle(process_);
    if (out_) CloseHandle(out_);
    if (err_) CloseHandle(err_);
  }
  int64_t Id() const override { return id_; }
  bool IsRunning() override {
    DWORD code = 0;
    return GetExitCodeProcess(process_, &code) && code == STILL_ACTIVE &&
           WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  }
  std::optional<int> Wait(std::chrono::milliseconds timeout) override {
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  void Kill() override {
    std::lock_guard lock(mutex_);
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
  std::unique_ptr<PipeReadEnd> TakeStdout() override { return Take(out_); }
  std::unique_ptr<PipeReadEnd> TakeStderr() override { return Take(err_); }

 private:
  static std::unique_ptr<PipeReadEnd> Take(HANDLE& handle) {
    if (!handle) return nullptr;
    auto end = std::make_unique<HandleReadEnd>(handle);
    handle = nullptr;
    return end;
  }
  HANDLE process_;
  HANDLE thread_;
  DWORD id_;
  HANDLE out_;
  HANDLE err_;
  std::mutex mutex_;
};

std::string SystemError(const char* what, DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : "";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return std::string(what) + " failed with error " + std::to_string(code) + ": " + message;
}

// A pipe whose write end the child inherits; the read end stays ours and is never
// inheritable, not even for a moment.
bool MakePipe(HANDLE& read, HANDLE& write) {
  if (!CreatePipe(&read, &write, nullptr, 0)) return false;
  if (SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return true;
  CloseHandle(read);
  CloseHandle(write);
  read = write = nullptr;
  return false;
}

// The job every child joins. Its handle is never closed: the system closes it when this
// process ends, and the job then kills what is left in it.
HANDLE ChildJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (created && !SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                            sizeof limits)) {
      CloseHandle(created);
      created = nullptr;
    }
    return created;
  }();
  return job;
}

// Launches are serialised: without a handle list a child would inherit every inheritable
// handle, including another launch's pipe ends.
std::mutex& SpawnMutex() {
  static std::mutex mutex;
  return mutex;
}

// The host's environment with the extra entries replacing same-named ones (names compare
// without regard to case, as Windows does), as a sorted UTF-16 block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
  };
  std::map<std::wstring, std::wstring, NoCase> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      const auto equals = text.find(L'=', 1);  // "=C:=C:\\" style entries start with '='
      if (equals == std::wstring::npos) continue;
      entries[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : extra) entries[Wide(name)] = Wide(value);
  std::wstring out;
  for (const auto& [name, value] : entries) out += name + L"=" + value + L'\0';
  out += L'\0';
  return out;
}

}  // namespace

std::unique_ptr<Process> Process::Spawn(const SpawnOptions& options, std::string* error) {
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  HANDLE null_device = nullptr;
  auto close_all = [&] {
    for (HANDLE h : {out_read, out_write, err_read, err_write, null_device}) {
      if (h) CloseHandle(h);
    }
  };
  const HANDLE job = ChildJob();
  if (!job) {
    if (error) *error = SystemError("CreateJobObjectW", GetLastError());
    return nullptr;
  }
  std::lock_guard spawning(SpawnMutex());
  if (options.output == OutputMode::kDiscard) {
    null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) null_device = nullptr;
    if (null_device) SetHandleInformation(null_device, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  } else {
    if (!MakePipe(out_read, out_write)) {
      if (error) *error = SystemError("CreatePipe", GetLastError());
      return nullptr;
    }
    if (options.output == OutputMode::kSeparatePipes && !MakePipe(err_read, err_write)) {
      if (error) *error = SystemError("CreatePipe", GetLastError());
      close_all();
      return nullptr;
    }
  }
  HANDLE child_out = options.output == OutputMode::kDiscard ? null_device : out_write;
  HANDLE child_err = options.output == OutputMode::kSeparatePipes ? err_write : child_out;

  std::vector<HANDLE> inherited;
  for (HANDLE h : {child_out, child_err}) {
    if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) {
      inherited.push_back(h);
    }
  }
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  bool have_list =
      InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
      (inherited.empty() ||
       UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr));

  // The extended form is declared to the system only together with its attribute list.
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = have_list ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  // The child's standard input is not ours to share: it gets none.
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = child_out;
  startup.StartupInfo.hStdError = child_err;
  if (have_list) startup.lpAttributeList = list;

  // Suspended until it is in the job, so not even its first instruction runs outside.
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (have_list) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (options.new_process_group) flags |= CREATE_NEW_PROCESS_GROUP;
  const std::wstring executable = options.executable.wstring();
  std::wstring command_line = CommandLine(executable, options.arguments);
  std::wstring environment = EnvironmentBlock(options.extra_environment);
  const std::wstring directory = options.working_directory.wstring();

  PROCESS_INFORMATION info{};
  const BOOL created =
      CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(),
                     flags, environment.data(), directory.empty() ? nullptr : directory.c_str(),
                     &startup.StartupInfo, &info);
  const DWORD create_error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(list);
  if (!created) {
    if (error) *error = SystemError("CreateProcessW", create_error);
    close_all();
    return nullptr;
  }
  for (HANDLE h : {out_write, err_write, null_device}) {
    if (h) CloseHandle(h);
  }
  out_write = err_write = null_device = nullptr;
  const char* failed = nullptr;
  if (!AssignProcessToJobObject(job, info.hProcess)) {
    failed = "AssignProcessToJobObject";
  } else if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    failed = "ResumeThread";
  }
  if (failed) {
    if (error) *error = SystemError(failed, GetLastError());
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    close_all();
    return nullptr;
  }
  return std::make_unique<WindowsProcess>(info, out_read, err_read);
}

}  // namespace corvane::platform
