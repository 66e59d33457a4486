#include "held_server_addresses.h"

#include <mutex>
#include <utility>

namespace corvane::held_server {
namespace {

struct Record {
  std::mutex mutex;  // leaf
  std::string name;
  std::vector<std::string> addresses;
};

Record& TheRecord() {
  static Record record;
  return record;
}

}  // namespace

void Remember(const std::string& name, std::vector<std::string> addresses) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  record.name = name;
  record.addresses = std::move(addresses);
}

void Forget() { Remember({}, {}); }

std::vector<std::string> AddressesOf(const std::string& name) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  if (name.empty() || name != record.name) return {};
  return record.addresses;
}

}  // namespace corvane::held_server
