// The UI task runner on Qt's event loop: tasks run on the GUI thread in posting order.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include "channels/task_runner.h"

namespace tesmir::runner {

class QtTaskRunner : public channels::TaskRunner {
 public:
  void PostTask(channels::Task task) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  }
};

}  // namespace tesmir::runner
