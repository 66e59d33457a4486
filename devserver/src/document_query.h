#pragma once

#include "collections.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace devserver {

// The list-documents queries we understand, each sent as a compact JSON object such as
// {"method":"equal","attribute":"status","values":["active"]}.
struct DocumentFilter {
  enum class Kind { Equal, NotEqual };
  Kind kind = Kind::Equal;
  QString attribute;
  QJsonArray values;
};

struct DocumentOrder {
  QString attribute;
  bool ascending = true;
};

struct DocumentQuery {
  QList<DocumentFilter> filters;
  QList<DocumentOrder> orders;
  int limit = 25;  // the backend's default page size
  int offset = 0;
};

inline constexpr int kMaxQueries = 100;
inline constexpr int kMaxQueryLength = 4096;
inline constexpr int kMaxLimit = 5000;

// The "queries[]" / "queries[N]" values of a form-encoded query string, in request order
// (indexed ones by their index).
QStringList queriesFromUrlQuery(const QByteArray& rawQuery);

// Parses and checks the queries against the collection's schema. Throws ApiError 400
// "general_query_invalid" for anything malformed, unknown or of the wrong type.
DocumentQuery parseDocumentQueries(const QStringList& queries, const CollectionSchema& schema);

struct QueryResult {
  int total = 0;  // matches before limit and offset
  QList<QJsonObject> documents;
};

// Filters, orders and pages documents (each a full document object, system keys included).
// Documents keep their given order where the orders do not decide.
QueryResult runDocumentQuery(const QList<QJsonObject>& documents, const DocumentQuery& query);

}  // namespace devserver
