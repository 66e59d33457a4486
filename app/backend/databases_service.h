#pragma once

// The backend's databases operation used by the application: list documents with queries.

#include <cstdint>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/json.h"

namespace tesmir {

class AppwriteClient;

struct AppwriteDocument {
  std::string id;  // "$id"
  Json data;       // the whole document: system keys and the collection's attributes
};

struct AppwriteDocumentList {
  std::int64_t total = 0;
  std::vector<AppwriteDocument> documents;
};

class DatabasesService {
 public:
  explicit DatabasesService(AppwriteClient& client) : _client(client) {}
  virtual ~DatabasesService() = default;

  virtual QCoro::Task<AppwriteDocumentList> listDocuments(std::string databaseId,
                                                          std::string collectionId,
                                                          std::vector<std::string> queries);

 private:
  AppwriteClient& _client;
};

}  // namespace tesmir
