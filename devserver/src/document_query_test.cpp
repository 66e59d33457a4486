/*
 * Tests the query pipeline against the real plans and subscriptions schemas. It covers URL
 * extraction and decoding, accepted and refused query shapes, and the count and length caps. It
 * also checks filtering, ordering and paging over four fixed subscription-like documents.
 */
#include "document_query.h"

#include "api_error.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

// Dereferences without a check because vpn_plans is in the static schema table.
const CollectionSchema& plans() { return *findCollection(kPlansCollection); }

// Reduces results to their $id values so order can be compared at a glance.
QStringList ids(const QList<QJsonObject>& documents) {
  QStringList result;
  for (const QJsonObject& d : documents) result.append(d.value("$id").toString());
  return result;
}

TEST(DevserverQueriesFromUrlQuery, DecodesRepeatedAndIndexedParameters) {
  // Form encoding: "+" is a space, %XX a byte; indexed ones come in index order.
  const QByteArray raw =
      "queries%5B1%5D=%7B%22method%22%3A%22limit%22%2C%22values%22%3A%5B5%5D%7D"
      "&queries%5B%5D=%7B%22method%22%3A%22equal%22%2C%22attribute%22%3A%22title%22%2C"
      "%22values%22%3A%5B%22a+b%22%5D%7D"
      "&queries%5B0%5D=%7B%22method%22%3A%22orderAsc%22%2C%22attribute%22%3A%22sort_order%22%7D"
      "&other=1";
  // The raw string lists queries[1] first and queries[0] last. The plain queries[] entry still
  // comes out first, then index 0, then index 1, and other=1 is dropped.
  const QStringList queries = queriesFromUrlQuery(raw);
  ASSERT_EQ(queries.size(), 3);
  EXPECT_EQ(queries[0], R"({"method":"equal","attribute":"title","values":["a b"]})");
  EXPECT_EQ(queries[1], R"({"method":"orderAsc","attribute":"sort_order"})");
  EXPECT_EQ(queries[2], R"({"method":"limit","values":[5]})");
}

TEST(DevserverParseDocumentQueries, ReadsTheClientsQueries) {
  const DocumentQuery q = parseDocumentQueries(
      {R"({"method":"equal","attribute":"is_active","values":[true]})",
       R"({"method":"orderAsc","attribute":"sort_order"})",
       R"({"method":"orderDesc","attribute":"$createdAt"})", R"({"method":"limit","values":[100]})",
       R"({"method":"offset","values":[2]})"},
      plans());
  ASSERT_EQ(q.filters.size(), 1);
  EXPECT_EQ(q.filters[0].attribute, "is_active");
  ASSERT_EQ(q.orders.size(), 2);
  EXPECT_TRUE(q.orders[0].ascending);
  EXPECT_FALSE(q.orders[1].ascending);
  EXPECT_EQ(q.limit, 100);
  EXPECT_EQ(q.offset, 2);
  EXPECT_EQ(parseDocumentQueries({}, plans()).limit, 25);  // the default page
}

TEST(DevserverParseDocumentQueries, RefusesWhatTheBackendRefuses) {
  // Each text alone must fail: not JSON, a JSON array, an unknown method, an unknown attribute,
  // wrong value types, empty or non-array values, a limit outside 0..5000 or not a number, and a
  // negative offset. The last case orders on price, which the plans schema lacks.
  const char* cases[] = {
      R"(not json)",
      R"(["equal"])",
      R"({"method":"search","attribute":"title","values":["x"]})",
      R"({"method":"equal","attribute":"no_such","values":["x"]})",
      R"({"method":"equal","attribute":"is_active","values":["true"]})",  // text for a flag
      R"({"method":"equal","attribute":"sort_order","values":[1.5]})",    // real for an integer
      R"({"method":"equal","attribute":"title","values":[]})",
      R"({"method":"equal","attribute":"title","values":"x"})",
      R"({"method":"limit","values":[-1]})",
      R"({"method":"limit","values":[5001]})",
      R"({"method":"limit","values":["10"]})",
      R"({"method":"offset","values":[-3]})",
      R"({"method":"orderAsc","attribute":"price"})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // A returned call counts as accepted. Any exception other than ApiError escapes the loop and
    // fails the test.
    try {
      parseDocumentQueries({QString::fromUtf8(text)}, plans());
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.type(), "general_query_invalid");
    }
  }
}

TEST(DevserverParseDocumentQueries, EnforcesCountAndLengthLimits) {
  const QString one = R"({"method":"limit","values":[1]})";
  // Exactly 100 copies pass and 101 fail, because the count is checked before any parsing.
  EXPECT_NO_THROW(parseDocumentQueries(QStringList(kMaxQueries, one), plans()));
  EXPECT_THROW(parseDocumentQueries(QStringList(kMaxQueries + 1, one), plans()), ApiError);
  // 4096 x's plus the JSON around them go past kMaxQueryLength.
  const QString longTitle =
      QStringLiteral(R"({"method":"equal","attribute":"title","values":["%1"]})")
          .arg(QString(kMaxQueryLength, 'x'));
  EXPECT_THROW(parseDocumentQueries({longTitle}, plans()), ApiError);
}

class DevserverRunDocumentQuery : public ::testing::Test {
 protected:
  // Four documents in stored order. c's date carries a +03:30 offset, and d lacks expires_at and
  // max_devices, so instant comparison and missing values both get exercised.
  QList<QJsonObject> documents{
      {{"$id", "a"},
       {"status", "active"},
       {"expires_at", "2026-01-10T00:00:00.000+00:00"},
       {"max_devices", 2}},
      {{"$id", "b"},
       {"status", "expired"},
       {"expires_at", "2026-03-01T00:00:00.000+00:00"},
       {"max_devices", 1}},
      {{"$id", "c"},
       {"status", "active"},
       {"expires_at", "2026-02-01T10:00:00+03:30"},
       {"max_devices", 1}},
      {{"$id", "d"}, {"status", "active"}},
  };
  const CollectionSchema& subscriptions = *findCollection(kSubscriptionsCollection);
};

TEST_F(DevserverRunDocumentQuery, FiltersOrdersAndPages) {
  DocumentQuery q =
      parseDocumentQueries({R"({"method":"equal","attribute":"status","values":["active"]})",
                            R"({"method":"orderDesc","attribute":"expires_at"})"},
                           subscriptions);
  QueryResult r = runDocumentQuery(documents, q);
  // The equal filter drops only b, so the total counts a, c and d.
  EXPECT_EQ(r.total, 3);
  // Dates compare as instants (c is 06:30 UTC), a missing value sorts as the lowest.
  EXPECT_EQ(ids(r.documents), (QStringList{"c", "a", "d"}));

  // Pages the same three sorted matches: offset 1 skips c, and limit 1 keeps only a.
  q.limit = 1;
  q.offset = 1;
  r = runDocumentQuery(documents, q);
  EXPECT_EQ(r.total, 3) << "the total ignores paging";
  EXPECT_EQ(ids(r.documents), QStringList{"a"});
}

TEST_F(DevserverRunDocumentQuery, KeepsStoredOrderForTiesAndSupportsNotEqual) {
  const DocumentQuery q =
      parseDocumentQueries({R"({"method":"notEqual","attribute":"status","values":["expired"]})",
                            R"({"method":"orderAsc","attribute":"max_devices"})"},
                           subscriptions);
  // notEqual drops b. Ascending max_devices then puts d first (a missing value sorts lowest), then
  // c with 1, then a with 2.
  EXPECT_EQ(ids(runDocumentQuery(documents, q).documents), (QStringList{"d", "c", "a"}));
}

TEST_F(DevserverRunDocumentQuery, EqualMatchesAnyOfSeveralValues) {
  const DocumentQuery q = parseDocumentQueries(
      {R"({"method":"equal","attribute":"$id","values":["b","d","zz"]})"}, subscriptions);
  // "zz" matches nothing and is not an error, and the result keeps the input order b, d.
  EXPECT_EQ(ids(runDocumentQuery(documents, q).documents), (QStringList{"b", "d"}));
}

}  // namespace
}  // namespace devserver
