#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

namespace devserver {

struct User {
  QString id;
  QString email;  // lower case
  QString name;
  QString phone;
  QString passwordHash;
  bool phoneVerified = false;
  QDateTime createdAt;
  QDateTime updatedAt;
};

struct Session {
  QString id;
  QString userId;
  QString secretHash;  // SHA-256 of the secret; the secret itself is never stored
  QDateTime createdAt;
  QDateTime expiresAt;
};

struct Document {
  QString collectionId;
  QString id;
  QStringList permissions;
  QJsonObject data;  // the collection's own attributes
  QDateTime createdAt;
  QDateTime updatedAt;
};

// A pending verification code for one phone and purpose.
struct OtpEntry {
  QString phone;
  QString purpose;
  QString codeHash;
  QDateTime sentAt;
  QDateTime expiresAt;
  int attempts = 0;
};

// A one-time verification ticket handed out after a correct code.
struct TicketEntry {
  QString ticketHash;
  QString phone;
  QString purpose;
  QDateTime expiresAt;
  bool used = false;
};

struct Payment {
  QString trackId;
  QString orderId;
  QString userId;
  QString planId;
  qint64 amountToman = 0;
  QString renewalSubscriptionId;  // empty for a first purchase
  QString status;                 // "pending", "paid"
  QString subscriptionId;         // set once paid
  QDateTime createdAt;
};

// SQLite storage of the server. Every statement is prepared with bound values; no outside
// text is ever put into SQL. Failures throw std::runtime_error.
class Store {
 public:
  explicit Store(const QString& databasePath);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool isEmpty();  // no users and no documents: a fresh data directory

  // Runs `work` in one transaction: all of its writes land, or none.
  template <typename Work>
  auto inTransaction(Work&& work) {
    begin();
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        commit();
      } else {
        auto result = work();
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  void insertUser(const User& user);
  std::optional<User> findUserById(const QString& id);
  std::optional<User> findUserByEmail(const QString& email);
  std::optional<User> findUserByPhone(const QString& phone);
  void updatePassword(const QString& userId, const QString& passwordHash, const QDateTime& when);

  void insertSession(const Session& session);
  std::optional<Session> findSession(const QString& id);
  std::optional<Session> findSessionBySecretHash(const QString& secretHash);
  void deleteSession(const QString& id);
  void deleteSessionsOfUser(const QString& userId);

  void putDocument(const Document& document);  // insert or replace
  std::optional<Document> findDocument(const QString& collectionId, const QString& id);
  QList<Document> listDocuments(const QString& collectionId);  // in creation order
  // The documents whose attribute equals `value`, in creation order, found through an index (a
  // user's subscriptions and devices, a subscription's devices) instead of a scan.
  enum class IndexedAttribute { kUserId, kSubscriptionId };
  QList<Document> listDocumentsWhere(const QString& collectionId, IndexedAttribute attribute,
                                     const QString& value);

  void putOtp(const OtpEntry& entry);
  std::optional<OtpEntry> findOtp(const QString& phone, const QString& purpose);
  void deleteOtp(const QString& phone, const QString& purpose);
  // Forgets codes and tickets that ran out before `now`, so neither table grows with time.
  void dropExpiredCodes(const QDateTime& now);

  void insertTicket(const TicketEntry& ticket);
  std::optional<TicketEntry> findTicket(const QString& ticketHash);
  void markTicketUsed(const QString& ticketHash);

  void putPayment(const Payment& payment);
  std::optional<Payment> findPayment(const QString& trackId);
  // Payments still "pending" made after `since`, of one user (or of everyone for an empty id).
  int countPendingPayments(const QString& userId, const QDateTime& since);

 private:
  void begin();
  void commit();
  void rollback();
  void createTables();

  QString connectionName_;
  QSqlDatabase db_;
};

}  // namespace devserver
