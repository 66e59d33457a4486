#include "store.h"

#include "secrets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <stdexcept>

namespace devserver {
namespace {

// An invalid QDateTime is stored as 0. Reading it back through fromMs yields the epoch, not an
// invalid value.
qint64 toMs(const QDateTime& when) { return when.isValid() ? when.toMSecsSinceEpoch() : 0; }
// Rows always come back in UTC, whatever zone the value was written in; the instant is the same.
QDateTime fromMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Turns a failed prepare or exec into the runtime_error that callers expect. inTransaction's catch
// relies on this exception to roll back.
[[noreturn]] void fail(const QSqlQuery& query) {
  throw std::runtime_error("storage error: " + query.lastError().text().toStdString());
}

// Prepares `sql`, binds `values` in order and runs it.
QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
  QSqlQuery query(db);
  if (!query.prepare(sql)) fail(query);
  for (const QVariant& value : values) {
    // A null QString would bind as SQL NULL; our text columns hold "" for "none".
    const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
    query.addBindValue(nullText ? QVariant(QStringLiteral("")) : value);
  }
  if (!query.exec()) fail(query);
  return query;
}

// Column positions follow kUserColumns. Changing that list means changing this reader and
// insertUser's placeholders too.
User readUser(const QSqlQuery& q) {
  return User{q.value(0).toString(),           q.value(1).toString(),
              q.value(2).toString(),           q.value(3).toString(),
              q.value(4).toString(),           q.value(5).toBool(),
              fromMs(q.value(6).toLongLong()), fromMs(q.value(7).toLongLong())};
}

// Column positions follow kSessionColumns, in the same order as insertSession binds them.
Session readSession(const QSqlQuery& q) {
  return Session{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                 fromMs(q.value(3).toLongLong()), fromMs(q.value(4).toLongLong())};
}

const QString kUserColumns =
    QStringLiteral("id, email, name, phone, password_hash, phone_verified, created_at, updated_at");
const QString kSessionColumns = QStringLiteral("id, user_id, secret_hash, created_at, expires_at");

}  // namespace

Store::Store(const QString& databasePath)
    : connectionName_(QStringLiteral("devserver-") + randomHexId(6)) {
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
  db_.setDatabaseName(databasePath);
  if (!db_.open()) {
    throw std::runtime_error("cannot open " + databasePath.toStdString() + ": " +
                             db_.lastError().text().toStdString());
  }
  // SQLite leaves foreign keys off for each new connection. Without this, the ON DELETE CASCADE on
  // sessions would not act when a user row is deleted.
  run(db_, QStringLiteral("PRAGMA foreign_keys = ON"));
  // A development server: a write-ahead log without a sync per commit keeps requests quick.
  run(db_, QStringLiteral("PRAGMA journal_mode = WAL"));
  run(db_, QStringLiteral("PRAGMA synchronous = NORMAL"));
  createTables();
}

Store::~Store() {
  // The handle is closed and released before removeDatabase, because Qt expects no QSqlDatabase to
  // refer to a connection when it is removed.
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
}

void Store::createTables() {
  // Every statement uses IF NOT EXISTS, so running them on an existing file changes nothing. It
  // also means a column added to a CREATE TABLE here never reaches a file that already has that
  // table. The seq AUTOINCREMENT column gives the creation order used by the list queries. The two
  // documents indexes are built on json_extract expressions that listDocumentsWhere must spell
  // identically.
  const QStringList statements{
      "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
      "name TEXT NOT NULL, phone TEXT NOT NULL, password_hash TEXT NOT NULL, "
      "phone_verified INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
      "CREATE INDEX IF NOT EXISTS users_phone ON users (phone)",
      "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL "
      "REFERENCES users (id) ON DELETE CASCADE, secret_hash TEXT NOT NULL UNIQUE, "
      "created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS documents (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
      "collection_id TEXT NOT NULL, id TEXT NOT NULL, permissions TEXT NOT NULL, "
      "data TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
      "UNIQUE (collection_id, id))",
      "CREATE INDEX IF NOT EXISTS documents_user_id ON documents "
      "(collection_id, json_extract(data, '$.user_id'))",
      "CREATE INDEX IF NOT EXISTS documents_subscription_id ON documents "
      "(collection_id, json_extract(data, '$.subscription_id'))",
      "CREATE TABLE IF NOT EXISTS otp_codes (phone TEXT NOT NULL, purpose TEXT NOT NULL, "
      "code_hash TEXT NOT NULL, sent_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, "
      "attempts INTEGER NOT NULL, PRIMARY KEY (phone, purpose))",
      "CREATE TABLE IF NOT EXISTS tickets (ticket_hash TEXT PRIMARY KEY, phone TEXT NOT NULL, "
      "purpose TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS payments (track_id TEXT PRIMARY KEY, order_id TEXT NOT NULL, "
      "user_id TEXT NOT NULL, plan_id TEXT NOT NULL, amount_toman INTEGER NOT NULL, "
      "renewal_subscription_id TEXT NOT NULL, status TEXT NOT NULL, "
      "subscription_id TEXT NOT NULL, created_at INTEGER NOT NULL)",
      "CREATE INDEX IF NOT EXISTS payments_pending ON payments (status, user_id, created_at)",
  };
  for (const QString& statement : statements) run(db_, statement);
}

void Store::begin() {
  // begin, commit and rollback are private and reached only through inTransaction. A commit that
  // throws there is caught by the template's handler and rolled back.
  if (!db_.transaction()) throw std::runtime_error("cannot begin a transaction");
}
void Store::commit() {
  if (!db_.commit()) throw std::runtime_error("cannot commit a transaction");
}
// The result is ignored, since this runs while another exception is already propagating.
void Store::rollback() { db_.rollback(); }

// Counts both tables in a single statement. Sessions, codes and payments are not counted, so a
// file holding only those still reads as fresh.
bool Store::isEmpty() {
  QSqlQuery q = run(db_, QStringLiteral("SELECT (SELECT COUNT(*) FROM users) + "
                                        "(SELECT COUNT(*) FROM documents)"));
  return q.next() && q.value(0).toLongLong() == 0;
}

void Store::insertUser(const User& u) {
  run(db_,
      QStringLiteral("INSERT INTO users (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)").arg(kUserColumns),
      {u.id, u.email, u.name, u.phone, u.passwordHash, u.phoneVerified ? 1 : 0, toMs(u.createdAt),
       toMs(u.updatedAt)});
}

std::optional<User> Store::findUserById(const QString& id) {
  QSqlQuery q =
      run(db_, QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(kUserColumns), {id});
  if (!q.next()) return std::nullopt;
  return readUser(q);
}

// SQLite compares TEXT byte for byte here, so the e-mail must be passed in the same case it was
// stored in.
std::optional<User> Store::findUserByEmail(const QString& email) {
  QSqlQuery q =
      run(db_, QStringLiteral("SELECT %1 FROM users WHERE email = ?").arg(kUserColumns), {email});
  if (!q.next()) return std::nullopt;
  return readUser(q);
}

std::optional<User> Store::findUserByPhone(const QString& phone) {
  // Phone is indexed but not unique. When several users share a phone, which one is returned is
  // not defined, since there is no ORDER BY.
  QSqlQuery q =
      run(db_, QStringLiteral("SELECT %1 FROM users WHERE phone = ? LIMIT 1").arg(kUserColumns),
          {phone});
  if (!q.next()) return std::nullopt;
  return readUser(q);
}

void Store::updatePassword(const QString& userId, const QString& passwordHash,
                           const QDateTime& when) {
  // An unknown userId matches no row and raises no error. The same holds for the updates and
  // deletes below.
  run(db_, QStringLiteral("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?"),
      {passwordHash, toMs(when), userId});
}

void Store::insertSession(const Session& s) {
  run(db_, QStringLiteral("INSERT INTO sessions (%1) VALUES (?, ?, ?, ?, ?)").arg(kSessionColumns),
      {s.id, s.userId, s.secretHash, toMs(s.createdAt), toMs(s.expiresAt)});
}

std::optional<Session> Store::findSession(const QString& id) {
  QSqlQuery q =
      run(db_, QStringLiteral("SELECT %1 FROM sessions WHERE id = ?").arg(kSessionColumns), {id});
  if (!q.next()) return std::nullopt;
  return readSession(q);
}

std::optional<Session> Store::findSessionBySecretHash(const QString& secretHash) {
  QSqlQuery q =
      run(db_, QStringLiteral("SELECT %1 FROM sessions WHERE secret_hash = ?").arg(kSessionColumns),
          {secretHash});
  if (!q.next()) return std::nullopt;
  return readSession(q);
}

void Store::deleteSession(const QString& id) {
  run(db_, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {id});
}

void Store::deleteSessionsOfUser(const QString& userId) {
  // Ends every session of the user, for example after its password changes.
  run(db_, QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
}

void Store::putDocument(const Document& d) {
  // Both JSON columns are written in compact form and parsed back by readDocument.
  const QString permissions = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(d.permissions)).toJson(QJsonDocument::Compact));
  const QString data = QString::fromUtf8(QJsonDocument(d.data).toJson(QJsonDocument::Compact));
  // An update keeps the row (and so the document's place in creation order).
  run(db_,
      QStringLiteral("INSERT INTO documents (collection_id, id, permissions, data, created_at, "
                     "updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (collection_id, id) DO "
                     "UPDATE SET permissions = excluded.permissions, data = excluded.data, "
                     "updated_at = excluded.updated_at"),
      {d.collectionId, d.id, permissions, data, toMs(d.createdAt), toMs(d.updatedAt)});
}

namespace {
// Missing or unparsable JSON reads as an empty permission list or an empty object rather than
// failing.
Document readDocument(const QSqlQuery& q) {
  Document d;
  d.collectionId = q.value(0).toString();
  d.id = q.value(1).toString();
  for (const QJsonValue& p : QJsonDocument::fromJson(q.value(2).toByteArray()).array()) {
    d.permissions.append(p.toString());
  }
  d.data = QJsonDocument::fromJson(q.value(3).toByteArray()).object();
  d.createdAt = fromMs(q.value(4).toLongLong());
  d.updatedAt = fromMs(q.value(5).toLongLong());
  return d;
}
const QString kDocumentColumns =
    QStringLiteral("collection_id, id, permissions, data, created_at, updated_at");
}  // namespace

std::optional<Document> Store::findDocument(const QString& collectionId, const QString& id) {
  QSqlQuery q = run(db_,
                    QStringLiteral("SELECT %1 FROM documents WHERE collection_id = ? AND id = ?")
                        .arg(kDocumentColumns),
                    {collectionId, id});
  if (!q.next()) return std::nullopt;
  return readDocument(q);
}

QList<Document> Store::listDocuments(const QString& collectionId) {
  QSqlQuery q = run(db_,
                    QStringLiteral("SELECT %1 FROM documents WHERE collection_id = ? ORDER BY seq")
                        .arg(kDocumentColumns),
                    {collectionId});
  QList<Document> documents;
  while (q.next()) documents.append(readDocument(q));
  return documents;
}

QList<Document> Store::listDocumentsWhere(const QString& collectionId, IndexedAttribute attribute,
                                          const QString& value) {
  // The expression is spelled exactly as in its index, so SQLite uses the index.
  const QString path = attribute == IndexedAttribute::kUserId ? QStringLiteral("$.user_id")
                                                              : QStringLiteral("$.subscription_id");
  // The path is one of the two constants above and is spliced into the SQL text; the caller's
  // value is bound.
  QSqlQuery q = run(db_,
                    QStringLiteral("SELECT %1 FROM documents WHERE collection_id = ? AND "
                                   "json_extract(data, '%2') = ? ORDER BY seq")
                        .arg(kDocumentColumns, path),
                    {collectionId, value});
  QList<Document> documents;
  while (q.next()) documents.append(readDocument(q));
  return documents;
}

void Store::putOtp(const OtpEntry& e) {
  run(db_,
      QStringLiteral("INSERT OR REPLACE INTO otp_codes (phone, purpose, code_hash, sent_at, "
                     "expires_at, attempts) VALUES (?, ?, ?, ?, ?, ?)"),
      {e.phone, e.purpose, e.codeHash, toMs(e.sentAt), toMs(e.expiresAt), e.attempts});
}

std::optional<OtpEntry> Store::findOtp(const QString& phone, const QString& purpose) {
  QSqlQuery q = run(db_,
                    QStringLiteral("SELECT phone, purpose, code_hash, sent_at, expires_at, "
                                   "attempts FROM otp_codes WHERE phone = ? AND purpose = ?"),
                    {phone, purpose});
  if (!q.next()) return std::nullopt;
  return OtpEntry{q.value(0).toString(),           q.value(1).toString(),
                  q.value(2).toString(),           fromMs(q.value(3).toLongLong()),
                  fromMs(q.value(4).toLongLong()), q.value(5).toInt()};
}

void Store::deleteOtp(const QString& phone, const QString& purpose) {
  run(db_, QStringLiteral("DELETE FROM otp_codes WHERE phone = ? AND purpose = ?"),
      {phone, purpose});
}

void Store::insertTicket(const TicketEntry& t) {
  run(db_,
      QStringLiteral("INSERT INTO tickets (ticket_hash, phone, purpose, expires_at, used) "
                     "VALUES (?, ?, ?, ?, ?)"),
      {t.ticketHash, t.phone, t.purpose, toMs(t.expiresAt), t.used ? 1 : 0});
}

std::optional<TicketEntry> Store::findTicket(const QString& ticketHash) {
  QSqlQuery q = run(db_,
                    QStringLiteral("SELECT ticket_hash, phone, purpose, expires_at, used FROM "
                                   "tickets WHERE ticket_hash = ?"),
                    {ticketHash});
  if (!q.next()) return std::nullopt;
  return TicketEntry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     fromMs(q.value(3).toLongLong()), q.value(4).toBool()};
}

void Store::markTicketUsed(const QString& ticketHash) {
  run(db_, QStringLiteral("UPDATE tickets SET used = 1 WHERE ticket_hash = ?"), {ticketHash});
}

void Store::putPayment(const Payment& p) {
  run(db_,
      QStringLiteral("INSERT OR REPLACE INTO payments (track_id, order_id, user_id, plan_id, "
                     "amount_toman, renewal_subscription_id, status, subscription_id, "
                     "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {p.trackId, p.orderId, p.userId, p.planId, p.amountToman, p.renewalSubscriptionId, p.status,
       p.subscriptionId, toMs(p.createdAt)});
}

std::optional<Payment> Store::findPayment(const QString& trackId) {
  QSqlQuery q = run(db_,
                    QStringLiteral("SELECT track_id, order_id, user_id, plan_id, amount_toman, "
                                   "renewal_subscription_id, status, subscription_id, "
                                   "created_at FROM payments WHERE track_id = ?"),
                    {trackId});
  if (!q.next()) return std::nullopt;
  return Payment{q.value(0).toString(), q.value(1).toString(),   q.value(2).toString(),
                 q.value(3).toString(), q.value(4).toLongLong(), q.value(5).toString(),
                 q.value(6).toString(), q.value(7).toString(),   fromMs(q.value(8).toLongLong())};
}

// Uses <=, so an entry expiring exactly at `now` is dropped. findOtp and findTicket do not filter
// by time, so an expired entry stays readable until this runs.
void Store::dropExpiredCodes(const QDateTime& now) {
  run(db_, QStringLiteral("DELETE FROM otp_codes WHERE expires_at <= ?"), {toMs(now)});
  run(db_, QStringLiteral("DELETE FROM tickets WHERE expires_at <= ?"), {toMs(now)});
}

// Counts only payments created strictly after `since`. With since at 13:00:00.000, a payment made
// at exactly that millisecond is not counted. An empty userId selects the query over all users.
int Store::countPendingPayments(const QString& userId, const QDateTime& since) {
  QSqlQuery q =
      userId.isEmpty()
          ? run(db_,
                QStringLiteral("SELECT COUNT(*) FROM payments WHERE status = 'pending' AND "
                               "created_at > ?"),
                {toMs(since)})
          : run(db_,
                QStringLiteral("SELECT COUNT(*) FROM payments WHERE status = 'pending' AND "
                               "user_id = ? AND created_at > ?"),
                {userId, toMs(since)});
  return q.next() ? q.value(0).toInt() : 0;
}

}  // namespace devserver
