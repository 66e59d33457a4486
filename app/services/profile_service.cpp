/*
 * Signs out, and gathers the profile page's data in a fixed order. It reads the current account
 * first, then lists that user's subscription documents with the newest first, and converts each
 * document into a subscription item.
 */
#include "services/profile_service.h"

#include "backend/app_error.h"
#include "backend/appwrite_query.h"
#include "models/lenient_json.h"

namespace tesmir {

QCoro::Task<void> ProfileService::logout() { co_await _account.deleteSession("current"); }

QCoro::Task<UserProfileData> ProfileService::fetchUserProfile() {
  // The reference is copied to a local before the co_await, so nothing after the await reads a
  // member.
  DatabasesService& databases = _databases;  // this service may be gone after the co_await
  const AppwriteUser user = co_await _account.get();
  // A named vector: GCC 12 cannot keep an initializer list alive across co_await.
  std::vector<std::string> queries = {Query::equal("user_id", user.id),
                                      Query::orderDesc("$createdAt")};
  const AppwriteDocumentList list =
      co_await databases.listDocuments("tesmir_vpn", "vpn_subscriptions", std::move(queries));

  UserProfileData profile;
  // An empty account name is replaced with a fixed default label.
  profile.name = user.name.empty() ? std::string("کاربر تسمیر") : user.name;
  profile.email = user.email;
  for (const AppwriteDocument& document : list.documents) {
    auto created = document.data.find("$createdAt");
    // A $createdAt that is present but unreadable aborts the whole fetch. A record without one is
    // left to fromDocument to judge.
    if (created != document.data.end() && !lenient::readDate(*created)) {
      throw FormatError("Invalid date format: " + lenient::textForm(*created));
    }
    try {
      profile.subscriptions.push_back(
          UserSubscriptionItem::fromDocument(document.id, document.data));
    } catch (const std::invalid_argument& error) {
      // Conversion errors are rethrown as FormatError, so callers see one error type for every
      // malformed record.
      throw FormatError(error.what());
    }
  }
  co_return profile;
}

}  // namespace tesmir
