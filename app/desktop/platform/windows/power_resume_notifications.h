// The machine's wake-ups on Windows, free of Qt (the Windows cross build compiles it and tests
// it under Wine): PowerRegisterSuspendResumeNotification with a callback, which needs no window.
// A wake-up is PBT_APMRESUMEAUTOMATIC, which Windows sends at every resume from sleep or
// hibernation, whether or not a user is there (PBT_APMRESUMESUSPEND follows only with a user).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace tesmir::desktop {

class PowerResumeNotifications {
 public:
  // Called on a thread of the system's once per wake-up.
  using Resumed = std::function<void()>;

  PowerResumeNotifications();
  ~PowerResumeNotifications();
  PowerResumeNotifications(const PowerResumeNotifications&) = delete;
  PowerResumeNotifications& operator=(const PowerResumeNotifications&) = delete;

  // False with one line in `error` when the system refused.
  bool start(Resumed resumed, std::string* error);
  // Unregisters; safe to call twice.
  void stop();

  // What the system calls with each power event (public so that a test can hand it events):
  // true when `event` is a wake-up, and `resumed` was called.
  bool onPowerEvent(ULONG event);

 private:
  struct Registration;  // what the system holds on to while registered

  Resumed _resumed;
  std::unique_ptr<Registration> _registration;
};

}  // namespace tesmir::desktop
