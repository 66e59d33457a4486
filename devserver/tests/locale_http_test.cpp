// GET /v1/locale over real HTTP: the caller's address as the server sees it.

#include "devserver_harness.h"

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

TEST(LocaleHttp, TheCallersAddressComesBackAsTheBackendWritesIt) {
  DevServer server;
  const HttpReply reply = server.api("GET", "/locale");
  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  EXPECT_EQ(reply.json().value("ip").toString(), "127.0.0.1");
  EXPECT_EQ(reply.json().value("countryCode").toString(), "--");
  // Like every route of the API, it belongs to a project.
  EXPECT_EQ(server.request("GET", "/v1/locale").status, 404);
}

}  // namespace
}  // namespace devserver::testing
