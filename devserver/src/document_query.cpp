/*
 * Turns the list-documents query parameters into a checked DocumentQuery and runs it over
 * in-memory JSON documents. queriesFromUrlQuery extracts the raw JSON texts. parseDocumentQueries
 * validates each text against the schema and collects filters, orders, limit and offset.
 * runDocumentQuery applies filters first, then a stable sort, then paging. Equality and ordering
 * treat numbers by value and parsable date strings by instant.
 */
#include "document_query.h"

#include "api_error.h"
#include "clock.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace devserver {
namespace {

[[noreturn]] void invalid(const QString& why) {
  throw ApiError(400, QStringLiteral("general_query_invalid"),
                 QStringLiteral("Invalid query: %1").arg(why));
}

QString formDecode(QByteArray part) {
  // Plus becomes a space before percent-decoding, so an encoded %2B still decodes to a literal
  // plus.
  part.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

bool valueFitsType(const QJsonValue& value, AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return value.isString();
    case AttributeType::Integer:
      // A JSON number counts as an integer only without a fraction: 5 passes, 1.5 is refused.
      return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
    case AttributeType::Double:
      return value.isDouble();
    case AttributeType::Boolean:
      return value.isBool();
    case AttributeType::Datetime:
      return value.isString() && parseBackendDate(value.toString()).isValid();
  }
  return false;
}

int integerValue(const QJsonObject& query, const QString& method) {
  const QJsonArray values = query.value("values").toArray();
  // Exactly one value is required, so [5, 6] or ["10"] fails here.
  if (values.size() != 1 || !valueFitsType(values[0], AttributeType::Integer)) {
    invalid(QStringLiteral("%1 takes one integer value").arg(method));
  }
  return static_cast<int>(values[0].toDouble());
}

// Equality as the typed store sees it: numbers by value, dates by instant.
bool sameValue(const QJsonValue& a, const QJsonValue& b) {
  if (a.isDouble() && b.isDouble()) return a.toDouble() == b.toDouble();
  if (a.isString() && b.isString()) {
    if (a.toString() == b.toString()) return true;
    // Different texts can still be equal as instants: "2026-02-01T10:00:00+03:30" and
    // "2026-02-01T06:30:00.000+00:00" both parse to 06:30 UTC. Two different non-date strings stay
    // unequal.
    const QDateTime da = parseBackendDate(a.toString());
    const QDateTime db = parseBackendDate(b.toString());
    return da.isValid() && db.isValid() && da == db;
  }
  // An absent attribute against any filter value ends up here and compares unequal.
  return a == b;
}

// Orders missing and null values first, then by type-appropriate comparison.
int compareValues(const QJsonValue& a, const QJsonValue& b) {
  const bool aMissing = a.isUndefined() || a.isNull();
  const bool bMissing = b.isUndefined() || b.isNull();
  if (aMissing || bMissing) return aMissing == bMissing ? 0 : (aMissing ? -1 : 1);
  if (a.isDouble() && b.isDouble()) {
    return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
  }
  if (a.isBool() && b.isBool()) return int(a.toBool()) - int(b.toBool());
  const QDateTime da = parseBackendDate(a.toString());
  const QDateTime db = parseBackendDate(b.toString());
  if (da.isValid() && db.isValid()) return da < db ? -1 : (db < da ? 1 : 0);
  return a.toString().compare(b.toString());
}

bool matches(const QJsonObject& document, const DocumentFilter& filter) {
  const QJsonValue actual = document.value(filter.attribute);
  const bool any = std::any_of(filter.values.begin(), filter.values.end(),
                               [&](const QJsonValue& value) { return sameValue(actual, value); });
  // The values within one filter are ORed. Equal keeps a document when any value matches; NotEqual
  // keeps it only when none does, so a document lacking the attribute passes every NotEqual.
  return filter.kind == DocumentFilter::Kind::Equal ? any : !any;
}

}  // namespace

QStringList queriesFromUrlQuery(const QByteArray& rawQuery) {
  QStringList plain;
  QMap<int, QString> indexed;
  for (const QByteArray& pair : rawQuery.split('&')) {
    const qsizetype equals = pair.indexOf('=');
    // Pairs without '=' are skipped, and so are keys other than queries[] and queries[N].
    if (equals < 0) continue;
    const QString key = formDecode(pair.left(equals));
    const QString value = formDecode(pair.mid(equals + 1));
    if (key == QLatin1String("queries[]")) {
      plain.append(value);
    } else if (key.startsWith(QLatin1String("queries[")) && key.endsWith(QLatin1Char(']'))) {
      bool ok = false;
      // Strips the 8-character "queries[" prefix and the closing bracket. "queries[12]" has 11
      // characters, so mid(8, 2) gives "12".
      const int index = key.mid(8, key.size() - 9).toInt(&ok);
      if (!ok || index < 0) invalid(QStringLiteral("bad parameter name %1").arg(key));
      // A repeated index replaces the earlier value, and QMap keeps the indices sorted for the
      // final order.
      indexed.insert(index, value);
    }
  }
  // All queries[] values come before the indexed ones, wherever they appear in the URL.
  return plain + indexed.values();
}

DocumentQuery parseDocumentQueries(const QStringList& queries, const CollectionSchema& schema) {
  // The count is checked before any JSON is parsed. Each query's length, in UTF-16 characters, is
  // checked before that query is parsed.
  if (queries.size() > kMaxQueries) {
    invalid(QStringLiteral("at most %1 queries are allowed").arg(kMaxQueries));
  }
  DocumentQuery result;
  for (const QString& text : queries) {
    if (text.size() > kMaxQueryLength) {
      invalid(QStringLiteral("a query may have at most %1 characters").arg(kMaxQueryLength));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      invalid(QStringLiteral("query is not a JSON object"));
    }
    const QJsonObject query = document.object();
    const QString method = query.value("method").toString();
    const QString attribute = query.value("attribute").toString();

    // limit and offset name no attribute, so they are handled before the schema lookup. When
    // either is repeated, the last one wins.
    if (method == QLatin1String("limit")) {
      result.limit = integerValue(query, method);
      if (result.limit < 0 || result.limit > kMaxLimit) {
        invalid(QStringLiteral("limit must be between 0 and %1").arg(kMaxLimit));
      }
      continue;
    }
    if (method == QLatin1String("offset")) {
      result.offset = integerValue(query, method);
      if (result.offset < 0) invalid(QStringLiteral("offset must not be negative"));
      continue;
    }

    const auto type = schema.typeOf(attribute);
    // Every other method, even an unknown one, needs a schema attribute first, so an unknown
    // method on an unknown attribute reports the attribute.
    if (!type) invalid(QStringLiteral("Attribute not found in schema: %1").arg(attribute));

    if (method == QLatin1String("orderAsc") || method == QLatin1String("orderDesc")) {
      result.orders.append({attribute, method == QLatin1String("orderAsc")});
      continue;
    }
    if (method == QLatin1String("equal") || method == QLatin1String("notEqual")) {
      const QJsonValue values = query.value("values");
      if (!values.isArray() || values.toArray().isEmpty()) {
        invalid(QStringLiteral("%1 needs a non-empty values array").arg(method));
      }
      for (const QJsonValue& value : values.toArray()) {
        if (!valueFitsType(value, *type)) {
          invalid(QStringLiteral("Query value is invalid for attribute \"%1\"").arg(attribute));
        }
      }
      result.filters.append({method == QLatin1String("equal") ? DocumentFilter::Kind::Equal
                                                              : DocumentFilter::Kind::NotEqual,
                             attribute, values.toArray()});
      continue;
    }
    invalid(QStringLiteral("Invalid query method: %1").arg(method));
  }
  return result;
}

QueryResult runDocumentQuery(const QList<QJsonObject>& documents, const DocumentQuery& query) {
  QList<QJsonObject> kept;
  for (const QJsonObject& document : documents) {
    // With no filters, every document is kept; otherwise all filters must match.
    if (std::all_of(query.filters.begin(), query.filters.end(),
                    [&](const DocumentFilter& filter) { return matches(document, filter); })) {
      kept.append(document);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const QJsonObject& a, const QJsonObject& b) {
    for (const DocumentOrder& order : query.orders) {
      const int c = compareValues(a.value(order.attribute), b.value(order.attribute));
      if (c != 0) return order.ascending ? c < 0 : c > 0;
    }
    // Returning false when every order ties makes the pair equivalent, so stable_sort keeps their
    // input order.
    return false;
  });
  QueryResult result;
  result.total = static_cast<int>(kept.size());
  // Gives an empty page for limit 0 or for an offset past the end. With 3 matches, offset 1 and
  // limit 1 return only the second.
  result.documents = kept.mid(query.offset, query.limit);
  return result;
}

}  // namespace devserver
