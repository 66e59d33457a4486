#pragma once

// The backend's list queries, each a compact JSON text with its keys in the order method,
// attribute, values.

#include <string>

#include "models/json.h"

namespace tesmir::Query {

std::string equal(const std::string& attribute, const Json& value);
std::string orderAsc(const std::string& attribute);
std::string orderDesc(const std::string& attribute);
std::string limit(int count);

}  // namespace tesmir::Query
