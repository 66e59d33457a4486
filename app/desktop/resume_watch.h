#pragma once

// Tells when the machine has woken from sleep: a tunnel that was up before the sleep is then
// checked and brought back. Linux: logind's PrepareForSleep(false) on the system bus; Windows:
// the resume power event (PBT_APMRESUMEAUTOMATIC).

#include <QObject>
#include <QString>
#include <memory>

namespace tesmir::desktop {

class ResumeWatch : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void resumed();
};

// This platform's watch, or null where resumes are not watched. `busAddress` names the bus to
// listen on; empty is the system bus.
std::unique_ptr<ResumeWatch> makeSystemResumeWatch(const QString& busAddress = {});

}  // namespace tesmir::desktop
