/*
 * Parses JSON through nlohmann's SAX interface into a tree built by TreeBuilder. The builder caps
 * nesting depth, and on a repeated key the later value replaces the earlier one at the first key's
 * position. tryParseJson reports any failure as nothing and can report separately whether depth
 * was the cause. writeJson dumps non-ASCII text unescaped and replaces invalid UTF-8 instead of
 * throwing.
 */
#include "corvane/url/json.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::url {
namespace {

// ordered_map hides the index operator of the list it is made of.
template <typename Object>
auto& entryAt(Object& object, size_t i) {
  // Steps i entries forward from begin, because index access is not available on the ordered
  // object.
  return *(object.begin() + static_cast<std::ptrdiff_t>(i));
}

// Builds the tree from parser events. nlohmann's own builder looks every key up in the ordered
// object, which is quadratic for objects with many keys; this one indexes large objects.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json()) != nullptr; }
  bool boolean(bool value) { return put(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) { return put(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value)) != nullptr; }
  bool string(string_t& value) { return put(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& value) {
    key_ = std::move(value);
    return true;
  }
  // Returning false stops the SAX parse, which makes sax_parse return false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool tooDeep() const { return too_deep_; }
  Json& root() { return root_; }

 private:
  // Objects with more keys than this get a hash index so that a repeated key is found quickly.
  static constexpr size_t kLinearSearchLimit = 8;

  struct Open {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  };

  bool open(Json container) {
    // Depth counts the containers currently open; once kMaxJsonDepth are open, a further container
    // fails the parse and is flagged as too deep.
    if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      too_deep_ = true;
      return false;
    }
    Json* value = put(std::move(container));
    if (value == nullptr) return false;
    // An object starts without a hash index; find builds one once the object grows past
    // kLinearSearchLimit keys.
    open_.push_back(Open{value, nullptr});
    return true;
  }

  bool close() {
    // A container only receives children after its inner child has closed, so the pointers held
    // for outer containers are never moved by a reallocation.
    open_.pop_back();
    return true;
  }

  Json* put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& parent = open_.back();
    if (parent.value->is_array()) {
      auto& array = parent.value->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    auto& object = parent.value->get_ref<Json::object_t&>();
    // On a duplicate key the existing slot is overwritten, so {"a":1,"a":2} keeps one "a" at the
    // first position with value 2, and the index stays correct.
    if (std::optional<size_t> existing = find(parent, object)) {
      Json& slot = entryAt(object, *existing).second;
      slot = std::move(value);
      return &slot;
    }
    // object.size() before the emplace_back is the position the new entry will take.
    if (parent.index) parent.index->emplace(key_, object.size());
    object.emplace_back(std::move(key_), std::move(value));
    return &object.back().second;
  }

  std::optional<size_t> find(Open& parent, const Json::object_t& object) {
    // The index is built lazily: with 9 entries (more than 8) present, the next key lookup indexes
    // all 9, and from then on each new key is added at insertion.
    if (!parent.index && object.size() > kLinearSearchLimit) {
      parent.index = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = 0; i < object.size(); ++i) {
        parent.index->emplace(entryAt(object, i).first, i);
      }
    }
    if (parent.index) {
      auto it = parent.index->find(key_);
      if (it == parent.index->end()) return std::nullopt;
      return it->second;
    }
    for (size_t i = 0; i < object.size(); ++i) {
      if (entryAt(object, i).first == key_) return i;
    }
    return std::nullopt;
  }

  Json root_;
  std::vector<Open> open_;
  std::string key_;
  bool too_deep_ = false;
};

}  // namespace

std::optional<Json> tryParseJson(std::string_view text, bool* too_deep) {
  TreeBuilder builder;
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  // The depth flag is written even when parsing succeeds, in which case it is false.
  if (too_deep != nullptr) *too_deep = builder.tooDeep();
  if (!ok) return std::nullopt;
  return std::move(builder.root());
}

std::string writeJson(const Json& value, int indent) {
  // ensure_ascii is off, so non-ASCII text stays as UTF-8; the replace handler substitutes invalid
  // bytes instead of making dump throw.
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace corvane::url
