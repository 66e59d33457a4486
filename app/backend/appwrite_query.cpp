/*
 * Builds list queries as compact JSON text, one object per query.
 */
#include "backend/appwrite_query.h"

namespace tesmir::Query {

std::string equal(const std::string& attribute, const Json& value) {
  Json query = Json::object();
  query["method"] = "equal";
  query["attribute"] = attribute;
  // A single value is wrapped: equal("status", "active") gives values ["active"]; an array is
  // passed unchanged.
  query["values"] = value.is_array() ? value : Json::array({value});
  return query.dump();
}

std::string orderAsc(const std::string& attribute) {
  Json query = Json::object();
  query["method"] = "orderAsc";
  query["attribute"] = attribute;
  return query.dump();
}

std::string orderDesc(const std::string& attribute) {
  Json query = Json::object();
  query["method"] = "orderDesc";
  query["attribute"] = attribute;
  return query.dump();
}

std::string limit(int count) {
  Json query = Json::object();
  query["method"] = "limit";
  // Limit has no attribute: limit(25) gives method "limit" and values [25].
  query["values"] = Json::array({count});
  return query.dump();
}

}  // namespace tesmir::Query
