/*
 * Tests the lenient readers with table-driven cases. Each integer and flag case parses a JSON
 * literal and compares the reader's result. The date and text tests check single values, including
 * null and blank input.
 */
#include "models/lenient_json.h"

#include <gtest/gtest.h>

namespace tesmir::lenient {
namespace {

TEST(FirstPresentTest, TakesTheFirstKeyWithANonNullValue) {
  const Json object = Json::parse(R"({"a": null, "b": 2, "c": 3})");
  EXPECT_EQ(firstPresent(object, {"a", "b", "c"}), 2);
  EXPECT_EQ(firstPresent(object, {"c", "b"}), 3);
  EXPECT_TRUE(firstPresent(object, {"x", "a"}).is_null());
  EXPECT_TRUE(firstPresent(Json::array(), {"a"}).is_null());
}

// One integer case: the JSON literal, the rule to read it by, and the expected result, where
// nothing means unreadable.
struct IntCase {
  const char* json;
  IntRule rule;
  std::optional<std::int64_t> expected;
};

// Stable, short test names in CTest.
void PrintTo(const IntCase&, std::ostream* os) { *os << "case"; }

class ReadIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadIntTest, ReadsLeniently) {
  EXPECT_EQ(readOptionalInt(Json::parse(GetParam().json), GetParam().rule), GetParam().expected)
      << GetParam().json;
}

// The three rules are the default truncation without commas, rounding half away from zero, and
// rounding with commas stripped.
constexpr IntRule kTruncate{};
constexpr IntRule kRound{Rounding::kHalfAwayFromZero, false};
constexpr IntRule kRoundCommas{Rounding::kHalfAwayFromZero, true};

// Quoted "2.9" gives nothing because strings go through parseDecimal, which takes only whole
// numbers, while the bare 2.9 is a real and is truncated. Commas are accepted only under
// kRoundCommas, true is unreadable, and 1e300 and the twenty-digit string are past the 64-bit
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIntTest,
    ::testing::Values(
        IntCase{"42", kTruncate, 42}, IntCase{"-7", kTruncate, -7}, IntCase{"2.9", kTruncate, 2},
        IntCase{"-2.9", kTruncate, -2}, IntCase{"2.5", kRound, 3}, IntCase{"-2.5", kRound, -3},
        IntCase{R"("3")", kTruncate, 3}, IntCase{R"("  12 ")", kTruncate, 12},
        IntCase{R"("2.9")", kTruncate, std::nullopt}, IntCase{R"("")", kTruncate, std::nullopt},
        IntCase{R"("abc")", kTruncate, std::nullopt},
        IntCase{R"("1,234,567")", kTruncate, std::nullopt},
        IntCase{R"("1,234,567")", kRoundCommas, 1234567}, IntCase{"null", kTruncate, std::nullopt},
        IntCase{"true", kTruncate, std::nullopt}, IntCase{"1e300", kTruncate, std::nullopt},
        IntCase{R"("99999999999999999999")", kTruncate, std::nullopt}));

// One flag case: a JSON literal and the flag it must read as.
struct FlagCase {
  const char* json;
  bool expected;
};

// Stable, short test names in CTest.
void PrintTo(const FlagCase&, std::ostream* os) { *os << "case"; }

class ReadFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ReadFlagTest, ReadsLeniently) {
  EXPECT_EQ(readFlag(Json::parse(GetParam().json)), GetParam().expected) << GetParam().json;
}

// " YES " passes after trimming and lower-casing. The number 2 and "on" are not among the accepted
// words, so they read false.
INSTANTIATE_TEST_SUITE_P(Cases, ReadFlagTest,
                         ::testing::Values(FlagCase{"true", true}, FlagCase{"false", false},
                                           FlagCase{R"(" YES ")", true}, FlagCase{R"("1")", true},
                                           FlagCase{"1", true}, FlagCase{"2", false},
                                           FlagCase{R"("no")", false}, FlagCase{"null", false},
                                           FlagCase{R"("on")", false}));

TEST(ReadDateTest, ParsesIsoTextsAndRejectsTheRest) {
  // The offset form is compared in UTC so the check does not depend on the machine's time zone.
  const auto withOffset = readDate(Json("2020-10-15T06:38:00.000+00:00"));
  ASSERT_TRUE(withOffset.has_value());
  EXPECT_EQ(withOffset->toUTC().toString(Qt::ISODate), "2020-10-15T06:38:00Z");
  // Surrounding blanks are trimmed first, then the space at index ten becomes "T", and the
  // trailing Z gives UTC.
  const auto withSpace = readDate(Json(" 2024-05-01 10:00:00Z "));
  ASSERT_TRUE(withSpace.has_value());
  EXPECT_EQ(withSpace->toUTC().toString(Qt::ISODate), "2024-05-01T10:00:00Z");
  EXPECT_FALSE(readDate(Json("")).has_value());
  EXPECT_FALSE(readDate(Json("yesterday")).has_value());
  EXPECT_FALSE(readDate(Json()).has_value());
}

TEST(ReadTextTest, TrimsTheTextFormAndGivesEmptyForNull) {
  EXPECT_EQ(readText(Json("  a b ")), "a b");
  EXPECT_EQ(readText(Json(5)), "5");
  // A whole real keeps ".0" rather than reading as "2".
  EXPECT_EQ(readText(Json(2.0)), "2.0");
  EXPECT_EQ(readText(Json(true)), "true");
  EXPECT_EQ(readText(Json()), "");
}

}  // namespace
}  // namespace tesmir::lenient
