// A session check for the gate's tests: each call waits until the test answers it with
// signed in, signed out or a failure.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "pages/app_gate_model.h"
#include "ui/one_shot.h"

namespace tesmir::app::testing {

class ScriptedSessionCheck {
 public:
  enum class Answer { SignedIn, SignedOut, Fails };

  // The check to give the gate; it shares this object's state.
  AppGateModel::SessionCheck check() {
    return [state = _state]() -> QCoro::Task<bool> {
      auto answer = std::make_shared<ui::OneShot<Answer>>();
      state->calls.push_back(answer);
      auto arrival = ui::OneShot<Answer>::wait(answer);
      const Answer given = co_await arrival;
      if (given == Answer::Fails) throw std::runtime_error("backend unreachable");
      co_return given == Answer::SignedIn;
    };
  }
  // Answers the call at `index` (default: the latest).
  void answer(Answer answer, int index = -1) {
    const auto at = index < 0 ? _state->calls.size() - 1 : static_cast<size_t>(index);
    _state->calls.at(at)->complete(answer);
  }
  int calls() const { return static_cast<int>(_state->calls.size()); }

 private:
  struct State {
    std::vector<std::shared_ptr<ui::OneShot<Answer>>> calls;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace tesmir::app::testing
