#pragma once

// Sets a page model's field and emits its NOTIFY signal only when the value really changed.

#include <utility>

namespace tesmir::pages {

template <typename Model, typename T, typename U>
void assign(Model* model, T& field, U&& value, void (Model::*changed)()) {
  if (field == value) return;
  field = std::forward<U>(value);
  emit(model->*changed)();
}

}  // namespace tesmir::pages
