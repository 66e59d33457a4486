/*
 * Lists a collection's documents: each query string becomes one repeated "queries[]" parameter,
 * the database and collection ids are percent-encoded into the path, and the answer's "documents"
 * array becomes id and full-JSON pairs. A reply without a documents array throws a BackendError.
 */
#include "backend/databases_service.h"

#include <QUrl>

#include "backend/appwrite_client.h"
#include "backend/backend_error.h"
#include "models/lenient_json.h"

namespace tesmir {

namespace {

// Every character but the unreserved ones is encoded, so an id such as "a/b" becomes "a%2Fb" and
// cannot add a path segment.
QString pathSegment(const std::string& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

}  // namespace

QCoro::Task<AppwriteDocumentList> DatabasesService::listDocuments(
    std::string databaseId, std::string collectionId, std::vector<std::string> queries) {
  AppwriteClient::QueryItems items;
  // Queries keep their given order, one parameter each.
  for (const std::string& query : queries) {
    items.append({QStringLiteral("queries[]"), QString::fromStdString(query)});
  }
  const QString path = QStringLiteral("/databases/%1/collections/%2/documents")
                           .arg(pathSegment(databaseId), pathSegment(collectionId));
  AppwriteResponse response = co_await _client.call("GET", path, items);
  const Json& documents = lenient::firstPresent(response.json, {"documents"});
  // The error keeps the HTTP status and the raw body for diagnosis.
  if (!documents.is_array()) {
    throw BackendError(response.status, "client_invalid_response",
                       "The document list has no documents", response.exchange.body.toStdString());
  }
  AppwriteDocumentList list;
  list.total = lenient::readInt(lenient::firstPresent(response.json, {"total"}));
  for (const Json& document : documents) {
    // Entries that are not objects are skipped, not treated as an error.
    if (!document.is_object()) continue;
    list.documents.push_back(
        {lenient::readText(lenient::firstPresent(document, {"$id"})), document});
  }
  co_return list;
}

}  // namespace tesmir
