/*
 * Checks status parsing end to end. State text is matched trimmed and in any case, and both
 * payload shapes are read, including short lists. Numbers are read leniently with their overflow
 * and malformed-text edges. Map key precedence is covered, other payload shapes are rejected, and
 * equality and hashing take in every field.
 */
#include "corvane/vless_status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "corvane/url/errors.h"

namespace corvane {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

TEST(VlessConnectionStateTest, ParsesTrimmedTextInAnyCase) {
  struct Case {
    const char* text;
    VlessConnectionState kind;
  };
  const Case cases[] = {
      {"CONNECTED", VlessConnectionState::connected},
      {"  connected\n", VlessConnectionState::connected},
      {"Connecting", VlessConnectionState::connecting},
      {"DISCONNECTED", VlessConnectionState::disconnected},
      {"disconnecting", VlessConnectionState::disconnecting},
      {"VlessConnectionState.connected", VlessConnectionState::unknown},
      {"", VlessConnectionState::unknown},
      {"CONNECTED!", VlessConnectionState::unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseVlessConnectionState(c.text), c.kind) << '"' << c.text << '"';
  }
}

TEST(VlessStatusTest, ReadsTheSixTextsTheNativeSideSends) {
  VlessStatus status =
      VlessStatus::fromEvent(EncodableList{"12", "1024", "2048", "50000", "90000", "CONNECTED"});
  EXPECT_EQ(status.duration, 12);
  EXPECT_EQ(status.uploadSpeed, 1024);
  EXPECT_EQ(status.downloadSpeed, 2048);
  EXPECT_EQ(status.upload, 50000);
  EXPECT_EQ(status.download, 90000);
  EXPECT_EQ(status.state, "CONNECTED");
  EXPECT_EQ(status.stateKind, VlessConnectionState::connected);
  EXPECT_EQ(status.toString(),
            "VlessStatus(duration: 12, uploadSpeed: 1024, downloadSpeed: 2048, upload: 50000, "
            "download: 90000, state: CONNECTED)");
}

TEST(VlessStatusTest, ShortListsFillInZerosAndDisconnected) {
  // One list may mix integer and text elements; the missing positions read 0 and DISCONNECTED.
  VlessStatus two = VlessStatus::fromList({int32_t{5}, "6"});
  EXPECT_EQ(two.duration, 5);
  EXPECT_EQ(two.uploadSpeed, 6);
  EXPECT_EQ(two.downloadSpeed, 0);
  EXPECT_EQ(two.upload, 0);
  EXPECT_EQ(two.download, 0);
  EXPECT_EQ(two.state, "DISCONNECTED");
  EXPECT_EQ(two.stateKind, VlessConnectionState::disconnected);

  VlessStatus nullState = VlessStatus::fromList({"1", "2", "3", "4", "5", EncodableValue()});
  EXPECT_EQ(nullState.state, "DISCONNECTED");
  // An empty list must equal a default-constructed status, so the defaults are zeros,
  // "DISCONNECTED" and the disconnected kind.
  EXPECT_EQ(VlessStatus::fromList({}), VlessStatus());
}

TEST(VlessStatusTest, NumbersAreReadLeniently) {
  struct Case {
    EncodableValue value;
    int64_t expected;
  };
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  // "0x" is a prefix with no digits, so it reads 0. "9223372036854775808" is one past the positive
  // limit and reads 0, while its negative reaches the minimum. Doubles are held at the range ends.
  const Case cases[] = {
      {int32_t{-7}, -7},
      {int64_t{1} << 40, int64_t{1} << 40},
      {12.9, 12},
      {-3.7, -3},
      {std::nan(""), 0},
      {1e300, kMax},
      {-1e300, kMin},
      {"abc", 0},
      {"  42 ", 42},
      {"+8", 8},
      {"-8", -8},
      {"0x1F", 31},
      {"-0x10", -16},
      {"0x", 0},
      {"12abc", 0},
      {"1.5", 0},
      {"--1", 0},
      {"-+1", 0},
      {"0x-1", 0},
      {"", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", 0},
      {"-9223372036854775808", kMin},
      {true, 0},
      {EncodableValue(), 0},
      {EncodableList{"1"}, 0},
  };
  // Each case runs through both a one-element list and a one-key map, so the two readers must
  // agree.
  for (const Case& c : cases) {
    // Element 0 of a list and "duration" of a map go through the same reading.
    EXPECT_EQ(VlessStatus::fromList({c.value}).duration, c.expected)
        << channels::ToDebugString(c.value);
    EXPECT_EQ(VlessStatus::fromMap({{"duration", c.value}}).duration, c.expected)
        << channels::ToDebugString(c.value);
  }
}

TEST(VlessStatusTest, MapsTakeTheFirstKeyOfEachField) {
  // Both downloadSpeed and download_speed are present; the reader's key order, not the map's,
  // picks which one wins.
  VlessStatus status = VlessStatus::fromMap({
      {"status", "connecting"},
      {"upload_speed", "7"},
      {"downloadSpeed", int32_t{8}},
      {"download_speed", int32_t{99}},
      {"upload", int64_t{100}},
      {"download", 200.5},
      {"duration", "3"},
  });
  EXPECT_EQ(status.state, "connecting");
  EXPECT_EQ(status.stateKind, VlessConnectionState::connecting);
  EXPECT_EQ(status.uploadSpeed, 7);
  EXPECT_EQ(status.downloadSpeed, 8);  // the camel-case key comes first
  EXPECT_EQ(status.upload, 100);
  // The double 200.5 is truncated to 200.
  EXPECT_EQ(status.download, 200);
  EXPECT_EQ(status.duration, 3);

  // A null state falls through to "status"; no key at all reads DISCONNECTED.
  EXPECT_EQ(VlessStatus::fromMap({{"state", EncodableValue()}, {"status", "CONNECTED"}}).state,
            "CONNECTED");
  EXPECT_EQ(VlessStatus::fromMap({{"state", "x"}, {"status", "CONNECTED"}}).state, "x");
  EXPECT_EQ(VlessStatus::fromMap({}).state, "DISCONNECTED");
  // A key that is present decides, even when its value is null.
  EXPECT_EQ(
      VlessStatus::fromMap({{"uploadSpeed", EncodableValue()}, {"upload_speed", "5"}}).uploadSpeed,
      0);
  // A non-text state is read as its printed form.
  EXPECT_EQ(VlessStatus::fromMap({{"state", int32_t{3}}}).state, "3");
}

TEST(VlessStatusTest, PayloadsThatAreNotListsOrMapsAreRejected) {
  // Text, integer, null and boolean payloads are neither lists nor maps.
  const EncodableValue payloads[] = {EncodableValue("CONNECTED"), EncodableValue(int32_t{5}),
                                     EncodableValue(), EncodableValue(true)};
  for (const EncodableValue& payload : payloads) {
    EXPECT_FALSE(VlessStatus::tryParse(payload).has_value()) << channels::ToDebugString(payload);
    EXPECT_THROW(VlessStatus::fromEvent(payload), url::FormatError);
  }
  try {
    VlessStatus::fromEvent("hello");
    FAIL() << "no error";
  } catch (const url::FormatError& e) {
    // The "FormatException: " prefix comes from the error's what(), not from the message fromEvent
    // builds.
    EXPECT_STREQ(e.what(), "FormatException: Unsupported VLESS status payload: hello");
  }
  // Empty containers are valid payloads and give the default status.
  EXPECT_TRUE(VlessStatus::tryParse(EncodableMap{}).has_value());
  EXPECT_TRUE(VlessStatus::tryParse(EncodableList{}).has_value());
}

TEST(VlessStatusTest, EqualityAndHashCoverEveryField) {
  const VlessStatus base = VlessStatus::fromList({"1", "2", "3", "4", "5", "CONNECTED"});
  // Six copies of base, each changed in exactly one field below.
  std::vector<VlessStatus> variants(6, base);
  variants[0].duration = 9;
  variants[1].uploadSpeed = 9;
  variants[2].downloadSpeed = 9;
  variants[3].upload = 9;
  variants[4].download = 9;
  // The state differs only in case, and both parse to connected, so inequality here rests on the
  // raw state text alone.
  variants[5] = VlessStatus::fromList({"1", "2", "3", "4", "5", "connected"});
  std::unordered_set<VlessStatus> set{base};
  for (const VlessStatus& other : variants) {
    EXPECT_NE(base, other) << other.toString();
    set.insert(other);
  }
  // Seven distinct members: base plus six variants that each compare unequal to it.
  EXPECT_EQ(set.size(), 7u);
  EXPECT_EQ(base, VlessStatus::fromList({"1", "2", "3", "4", "5", "CONNECTED"}));
  // Equal statuses built from a list and from a map must hash alike.
  EXPECT_EQ(std::hash<VlessStatus>{}(base),
            std::hash<VlessStatus>{}(VlessStatus::fromMap({{"duration", "1"},
                                                           {"uploadSpeed", "2"},
                                                           {"downloadSpeed", "3"},
                                                           {"upload", "4"},
                                                           {"download", "5"},
                                                           {"state", "CONNECTED"}})));
}

}  // namespace
}  // namespace corvane
