/*
 * Records each navigator call for tests. A push waits on its own one-shot slot until the test
 * completes it; pop and replaceAll only log their arguments.
 */
#include "ui/testing/recording_navigator.h"

namespace tesmir::ui::testing {

QCoro::Task<QVariant> RecordingNavigator::push(QString route, QVariantMap arguments) {
  auto result = std::make_shared<OneShot<QVariant>>();
  pushes.push_back({route, arguments, result});
  auto arrival = OneShot<QVariant>::wait(result);
  co_return co_await arrival;
}

void RecordingNavigator::pop(QVariant result) { pops.push_back(std::move(result)); }

void RecordingNavigator::replaceAll(QString route) { replacements.push_back(std::move(route)); }

void RecordingNavigator::completePush(QVariant result, int index) {
  // A negative index picks the latest push; at() throws for an index past the end, and completing
  // an already completed push is ignored.
  auto& push = index < 0 ? pushes.back() : pushes.at(static_cast<size_t>(index));
  push.result->complete(std::move(result));
}

}  // namespace tesmir::ui::testing
