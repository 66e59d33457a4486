// Figures of devserver: password hashing, token checks, document queries, and whole HTTP round
// trips against a running server on loopback.

#include "collections.h"
#include "devserver_harness.h"
#include "document_query.h"
#include "jwt.h"
#include "password_hash.h"
#include "store.h"
#include "subscriptions.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace devserver;

// Times one hash of a fixed password at the default iteration count, reported in milliseconds.
void BM_HashPassword(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(hashPassword("correct horse battery", kDefaultPasswordIterations));
  }
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

void BM_VerifyJwt(benchmark::State& state) {
  const QByteArray key = "0123456789abcdef0123456789abcdef";
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Signed once with an expiry 900 seconds after now and verified against that same now, so the
  // token stays valid on every iteration however long the run lasts.
  const QString token = signJwt({"user", "session", now.addSecs(900)}, key, now);
  for (auto _ : state) benchmark::DoNotOptimize(verifyJwt(token, key, now));
}
BENCHMARK(BM_VerifyJwt);

void BM_RunDocumentQuery(benchmark::State& state) {
  QList<QJsonObject> documents;
  // user_id cycles through 50 values and status is "expired" when i is a multiple of 3; with 100
  // documents only i=7 and i=57 have user-7 and 57 is expired, so one document comes back, while
  // with 10000 there are 133 active of 200 and the limit keeps 100.
  for (int i = 0; i < state.range(0); ++i) {
    // expires_at varies its zero-padded month as 1 + i % 12 (i=9 gives "10"), so orderDesc has
    // values to sort.
    documents.append(
        {{"$id", QString::number(i)},
         {"user_id", QString("user-%1").arg(i % 50)},
         {"status", i % 3 ? "active" : "expired"},
         {"expires_at",
          QString("2026-%1-01T00:00:00.000+00:00").arg(1 + i % 12, 2, 10, QChar('0'))}});
  }
  // Parsed once against the subscriptions collection outside the loop, so only the filtering,
  // ordering and limit of runDocumentQuery are timed.
  const DocumentQuery query =
      parseDocumentQueries({R"({"method":"equal","attribute":"user_id","values":["user-7"]})",
                            R"({"method":"equal","attribute":"status","values":["active"]})",
                            R"({"method":"orderDesc","attribute":"expires_at"})",
                            R"({"method":"limit","values":[100]})"},
                           *findCollection(kSubscriptionsCollection));
  for (auto _ : state) benchmark::DoNotOptimize(runDocumentQuery(documents, query));
  // Items are documents scanned per iteration, so the 100 and 10000 cases compare per document.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunDocumentQuery)->Arg(100)->Arg(10000);

// One subscription's devices among N device records of other subscriptions: found through an
// index, the time stays flat as N grows (a scan of every record grew with each one a user made).
void BM_DevicesOfOneSubscription(benchmark::State& state) {
  QTemporaryDir dir;
  // Declared after dir, the store is destroyed first, before the directory and its database file
  // go.
  Store store(dir.filePath("bench.sqlite"));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  auto device = [&](const QString& id, const QString& subscriptionId) {
    store.putDocument({kDeviceUsageCollection,
                       id,
                       {},
                       {{"subscription_id", subscriptionId},
                        {"user_id", "user-" + subscriptionId},
                        {"is_active", true}},
                       now,
                       now});
  };
  // N records over 500 other subscription ids, none of them "sub-mine".
  for (int i = 0; i < state.range(0); ++i) {
    device(QStringLiteral("other-%1").arg(i), QStringLiteral("sub-%1").arg(i % 500));
  }
  device("mine-1", "sub-mine");
  device("mine-2", "sub-mine");
  for (auto _ : state) {
    // Any count other than the two "sub-mine" devices marks the run as failed rather than timing a
    // wrong answer.
    if (devicesOfSubscription(store, "sub-mine").size() != 2) state.SkipWithError("wrong devices");
  }
}
BENCHMARK(BM_DevicesOfOneSubscription)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One server for the HTTP figures.
testing::DevServer& server() {
  // Created on the first HTTP benchmark's call and kept until exit, so other benchmarks never
  // start a server and all HTTP ones share this one.
  static auto instance = std::make_unique<testing::DevServer>();
  return *instance;
}

void BM_HttpListPlans(benchmark::State& state) {
  const QString path = "/databases/tesmir_vpn/collections/vpn_plans/documents";
  for (auto _ : state) {
    if (server().api("GET", path).status != 200) state.SkipWithError("list failed");
  }
}
BENCHMARK(BM_HttpListPlans)->Unit(benchmark::kMicrosecond);

void BM_HttpGetOrCreate(benchmark::State& state) {
  // Signs in once before the loop, so iterations time the function execution and not password
  // hashing.
  const QByteArray session = server().signIn("active@tesmir.test", "active-password");
  const QJsonObject body{{"action", "get_or_create"},
                         {"deviceId", "bench-device-01"},
                         {"deviceName", "Bench"},
                         {"subscriptionId", "sub-active"}};
  for (auto _ : state) {
    // The same deviceId goes out on every iteration, so every call after the first repeats a
    // request for a device id already sent.
    const QJsonObject execution = server().execute("vpn-provision", body, session);
    if (execution.value("responseStatusCode").toInt() != 200)
      state.SkipWithError("provision failed");
  }
  // Ends the session afterwards through the session header, leaving the shared server without it.
  server().api("DELETE", "/account/sessions/current", {}, {{"X-Appwrite-Session", session}});
}
BENCHMARK(BM_HttpGetOrCreate)->Unit(benchmark::kMicrosecond);

// A refused sign-in at the default password cost: an unknown address (0) must cost what a
// known address with a wrong password (1) costs, or the time tells which addresses exist.
void BM_HttpSignInRefused(benchmark::State& state) {
  // The rate limit is raised because the per-address limit is the higher of 60 and this option;
  // without it repeated refusals would soon answer 429 and skip the run.
  static testing::DevServer slow(
      {"--password-iterations", "210000", "--session-rate-limit", "1000000"});
  const QJsonObject body{{"email", state.range(0) == 0 ? "nobody@tesmir.test" : "demo@tesmir.test"},
                         {"password", "wrong-password"}};
  for (auto _ : state) {
    if (slow.api("POST", "/account/sessions/email", body).status != 401) {
      state.SkipWithError("the sign-in was not refused");
    }
  }
}
BENCHMARK(BM_HttpSignInRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
