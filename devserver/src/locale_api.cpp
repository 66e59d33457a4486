/*
 * Answers the locale query with the connection's peer address and fixed values for an unknown
 * place: placeholder codes, "Unknown" names, eu false and an empty currency.
 */
#include "locale_api.h"

#include <QJsonObject>

namespace devserver {

HttpResponse getLocale(const HttpRequest& request) {
  return HttpResponse::json(200, QJsonObject{
                                     {"ip", request.peerAddress},
                                     {"countryCode", "--"},
                                     {"country", "Unknown"},
                                     {"continentCode", "--"},
                                     {"continent", "Unknown"},
                                     {"eu", false},
                                     {"currency", ""},
                                 });
}

}  // namespace devserver
