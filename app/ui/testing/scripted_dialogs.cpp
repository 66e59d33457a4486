/*
 * Answers each confirm() from the queued answers in order, or, when none is queued, holds it on a
 * one-shot result that answer() completes later.
 */
#include "ui/testing/scripted_dialogs.h"

namespace tesmir::ui::testing {

QCoro::Task<bool> ScriptedDialogs::confirm(ConfirmDialog dialog) {
  asked.push_back(std::move(dialog));
  if (!_answers.empty()) {
    const bool confirmed = _answers.front();
    _answers.pop_front();
    co_return confirmed;
  }
  auto open = std::make_shared<OneShot<bool>>();
  // Only the latest held question is kept; answer() clears it, so a second answer() returns false.
  _open = open;
  auto arrival = OneShot<bool>::wait(open);
  co_return co_await arrival;
}

bool ScriptedDialogs::answer(bool confirmed) {
  if (!isOpen()) return false;
  auto open = std::exchange(_open, nullptr);
  open->complete(confirmed);
  return true;
}

}  // namespace tesmir::ui::testing
