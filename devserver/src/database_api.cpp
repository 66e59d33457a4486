/*
 * Serves document listing for the single known database. It checks the database id, then the
 * collection id, then parses the URL's queries against that collection's schema. It then turns the
 * documents the caller may read into JSON and hands them to the shared query runner for filtering,
 * ordering and paging.
 */
#include "database_api.h"

#include "api_error.h"
#include "clock.h"
#include "collections.h"
#include "document_query.h"

namespace devserver {

QJsonObject documentToJson(const Document& document) {
  // Attributes go in first and the system keys after, so a stored attribute that shares a system
  // key's name is overwritten.
  QJsonObject json = document.data;
  json.insert("$id", document.id);
  json.insert("$collectionId", document.collectionId);
  json.insert("$databaseId", kDatabaseId);
  json.insert("$createdAt", formatBackendDate(document.createdAt));
  json.insert("$updatedAt", formatBackendDate(document.updatedAt));
  json.insert("$permissions", QJsonArray::fromStringList(document.permissions));
  return json;
}

HttpResponse listDocuments(ServerContext& context, const HttpRequest& request, const Caller& caller,
                           const QString& databaseId, const QString& collectionId) {
  if (databaseId != kDatabaseId) {
    throw ApiError(404, QStringLiteral("database_not_found"), QStringLiteral("Database not found"));
  }
  const CollectionSchema* schema = findCollection(collectionId);
  if (!schema) {
    throw ApiError(404, QStringLiteral("collection_not_found"),
                   QStringLiteral("Collection with the requested ID could not be found."));
  }
  // Queries are parsed before the store is read, so a malformed query fails with 400 even when the
  // collection is empty. A bad database or collection id is reported first, as 404.
  const DocumentQuery query = parseDocumentQueries(queriesFromUrlQuery(request.rawQuery), *schema);

  // Only what this caller may read takes part in the query (and in the total).
  QList<QJsonObject> readable;
  for (const Document& document : context.store->listDocuments(collectionId)) {
    if (canRead(document.permissions, caller.userId)) readable.append(documentToJson(document));
  }
  const QueryResult result = runDocumentQuery(readable, query);
  QJsonArray documents;
  for (const QJsonObject& document : result.documents) documents.append(document);
  return HttpResponse::json(200, QJsonObject{{"total", result.total}, {"documents", documents}});
}

}  // namespace devserver
