#include "power_resume_notifications.h"

#include <utility>

// powrprof.h of Windows 8 and later; MinGW-w64's headers lack these (its import library has
// the functions).
extern "C" {
using DeviceNotifyCallbackRoutine = ULONG CALLBACK(void* context, ULONG type, void* setting);
struct DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS {
  DeviceNotifyCallbackRoutine* Callback;
  void* Context;
};
DWORD WINAPI PowerRegisterSuspendResumeNotification(DWORD flags, HANDLE recipient,
                                                    HPOWERNOTIFY* registration);
DWORD WINAPI PowerUnregisterSuspendResumeNotification(HPOWERNOTIFY registration);
}

namespace tesmir::desktop {
namespace {

constexpr DWORD kDeviceNotifyCallback = 2;  // DEVICE_NOTIFY_CALLBACK: the recipient is a callback

ULONG CALLBACK powerEvent(void* context, ULONG type, void* /*setting*/) {
  static_cast<PowerResumeNotifications*>(context)->onPowerEvent(type);
  return ERROR_SUCCESS;
}

}  // namespace

struct PowerResumeNotifications::Registration {
  // The system keeps a pointer to these for the registration's life.
  DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS parameters{};
  HPOWERNOTIFY handle = nullptr;
};

PowerResumeNotifications::PowerResumeNotifications() = default;
PowerResumeNotifications::~PowerResumeNotifications() { stop(); }

bool PowerResumeNotifications::start(Resumed resumed, std::string* error) {
  stop();
  _resumed = std::move(resumed);
  auto registration = std::make_unique<Registration>();
  registration->parameters = {powerEvent, this};
  const DWORD status = PowerRegisterSuspendResumeNotification(
      kDeviceNotifyCallback, &registration->parameters, &registration->handle);
  if (status != ERROR_SUCCESS) {
    if (error) *error = "the power notification was refused: error " + std::to_string(status);
    return false;
  }
  _registration = std::move(registration);
  return true;
}

void PowerResumeNotifications::stop() {
  if (_registration && _registration->handle) {
    PowerUnregisterSuspendResumeNotification(_registration->handle);
  }
  _registration.reset();
}

bool PowerResumeNotifications::onPowerEvent(ULONG event) {
  if (event != PBT_APMRESUMEAUTOMATIC) return false;
  if (_resumed) _resumed();
  return true;
}

}  // namespace tesmir::desktop
