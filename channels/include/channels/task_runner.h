// Where the UI thread's work is queued. The host gives one to the messenger and the
// registrar; everything they deliver runs through it, in the order it was posted.
#pragma once

#include <functional>

namespace channels {

using Task = std::function<void()>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Thread-safe. The task runs later on the UI thread, after tasks posted before it.
  virtual void PostTask(Task task) = 0;
};

}  // namespace channels
