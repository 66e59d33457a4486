/*
 * Builds the initial store from a JSON seed file: applySeed parses it and, inside one transaction,
 * inserts the users and then each collection's documents. On the way, "_in_days" fields become
 * dates and each document gets permissions by collection. Any problem throws std::runtime_error
 * prefixed with "seed: ". applyServerOverrides separately rewrites the host and port of every
 * stored server configuration.
 */
#include "seed.h"

#include "clock.h"
#include "collections.h"
#include "password_hash.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace devserver {
namespace {

[[noreturn]] void bad(const QString& why) {
  throw std::runtime_error("seed: " + why.toStdString());
}

QStringList permissionsFor(const QString& collectionId, const QJsonObject& data) {
  // Plans get readAny() and configs readUsers(); every other collection is owned through the
  // document's user_id, which must be present.
  if (collectionId == kPlansCollection) return {readAny()};
  if (collectionId == kConfigsCollection) return {readUsers()};
  const QString owner = data.value("user_id").toString();
  if (owner.isEmpty()) bad(collectionId + " documents need a user_id");
  return {readUser(owner)};
}

QJsonObject resolveRelativeDates(const QJsonObject& input, const QDateTime& now) {
  QJsonObject data;
  // QJsonObject iterates keys in sorted order, so when both "expires_at" and "expires_in_days" are
  // given, the relative one is inserted later and wins.
  for (auto it = input.begin(); it != input.end(); ++it) {
    if (it.key().endsWith(QLatin1String("_in_days"))) {
      // chopped(8) removes "_in_days", so "expires_in_days" becomes "expires_at"; days may be
      // fractional, with 0.5 giving 43200 seconds.
      const QString target = it.key().chopped(8) + QStringLiteral("_at");
      data.insert(target, formatBackendDate(
                              now.addSecs(static_cast<qint64>(it.value().toDouble() * 86400))));
    } else {
      data.insert(it.key(), it.value());
    }
  }
  return data;
}

void seedUsers(ServerContext& context, const QJsonArray& users, const QDateTime& now) {
  for (const QJsonValue& value : users) {
    const QJsonObject u = value.toObject();
    User user;
    user.id = u.value("id").toString();
    // The email is trimmed and lowercased before it is stored; the password is checked on its raw
    // length, and only its hash is kept.
    user.email = u.value("email").toString().trimmed().toLower();
    user.name = u.value("name").toString();
    user.phone = u.value("phone").toString();
    const QString password = u.value("password").toString();
    if (user.id.isEmpty() || user.email.isEmpty() || password.size() < 8) {
      bad(QStringLiteral("every user needs an id, an email and a password of 8+ characters"));
    }
    user.passwordHash = hashPassword(password, context.passwordIterations());
    // A seeded phone number counts as verified.
    user.phoneVerified = !user.phone.isEmpty();
    user.createdAt = now;
    user.updatedAt = now;
    context.store->insertUser(user);
  }
}

void seedDocuments(ServerContext& context, const QJsonObject& collections, const QDateTime& now) {
  for (auto it = collections.begin(); it != collections.end(); ++it) {
    const CollectionSchema* schema = findCollection(it.key());
    if (!schema) bad(QStringLiteral("unknown collection ") + it.key());
    for (const QJsonValue& value : it.value().toArray()) {
      QJsonObject data = resolveRelativeDates(value.toObject(), now);
      Document document;
      document.collectionId = it.key();
      // $id is taken out of the data first, so it is exempt from the attribute check below.
      document.id = data.take("$id").toString();
      if (document.id.isEmpty()) bad(it.key() + QStringLiteral(" document without $id"));
      for (auto field = data.begin(); field != data.end(); ++field) {
        // The check runs after date resolution, so a "<name>_in_days" field needs "<name>_at" to
        // be an attribute of the collection.
        if (!schema->attributes.contains(field.key())) {
          bad(QStringLiteral("%1 has no attribute %2").arg(it.key(), field.key()));
        }
      }
      document.permissions = permissionsFor(it.key(), data);
      document.data = data;
      document.createdAt = now;
      document.updatedAt = now;
      context.store->putDocument(document);
    }
  }
}

}  // namespace

void applySeed(ServerContext& context, const QString& seedFile) {
  QFile file(seedFile);
  if (!file.open(QIODevice::ReadOnly)) bad(QStringLiteral("cannot read ") + seedFile);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (!document.isObject()) bad(seedFile + QStringLiteral(": ") + error.errorString());
  const QJsonObject seed = document.object();
  const QDateTime now = context.clock.now();
  context.store->inTransaction([&] {
    seedUsers(context, seed.value("users").toArray(), now);
    seedDocuments(context, seed.value("documents").toObject(), now);
  });
}

void applyServerOverrides(ServerContext& context) {
  // A port of 0 and an empty host both mean not given; each given value is applied on its own, so
  // a host alone keeps the stored ports.
  if (context.options.vlessHost.isEmpty() && context.options.vlessPort == 0) return;
  for (Document config : context.store->listDocuments(kConfigsCollection)) {
    if (!context.options.vlessHost.isEmpty()) config.data.insert("host", context.options.vlessHost);
    if (context.options.vlessPort != 0) config.data.insert("port", context.options.vlessPort);
    config.updatedAt = context.clock.now();
    context.store->putDocument(config);
  }
}

}  // namespace devserver
