#pragma once

#include <nlohmann/json.hpp>

namespace tesmir {

// Backend records are JSON trees whose objects keep the order of their keys.
using Json = nlohmann::ordered_json;

}  // namespace tesmir
