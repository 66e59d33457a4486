#include "desktop/resume_watch.h"

namespace tesmir::desktop {

// The resume power event is not watched on Windows yet: reconnects there follow the core's
// end and the health check.
std::unique_ptr<ResumeWatch> makeSystemResumeWatch(const QString& /*busAddress*/) {
  return nullptr;
}

}  // namespace tesmir::desktop
