// Dialogs double: records every question and answers from a queue. With the queue empty the
// question stays open until the test calls answer(), so a test can look at the page meanwhile.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "ui/dialogs.h"
#include "ui/one_shot.h"

namespace tesmir::ui::testing {

class ScriptedDialogs : public Dialogs {
 public:
  QCoro::Task<bool> confirm(ConfirmDialog dialog) override;

  // Queues the answer for the next question.
  void queueAnswer(bool confirmed) { _answers.push_back(confirmed); }
  // Answers the question still open; false when none is.
  bool answer(bool confirmed);
  bool isOpen() const { return _open && !_open->isDone(); }

  std::vector<ConfirmDialog> asked;

 private:
  std::deque<bool> _answers;
  std::shared_ptr<OneShot<bool>> _open;
};

}  // namespace tesmir::ui::testing
