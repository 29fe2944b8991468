/*
 * Checks that a history entry survives the trip to JSON and back, and that decoding answers a bad
 * record with an empty result. Decoding takes stamps counted from 2001, while an entry in memory
 * holds wall time built here from Unix seconds, so the two scales meet in the stamp checks. The
 * encoding tests print to text and parse again, which covers number formatting as well. The last
 * test pushes the time conversion beyond what a clock count can hold.
 */
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(TypingHistoryEntryTest, DecodesTheLegacyForm) {
    // The two epochs lie 978307200 seconds apart, so this stamp must come out as 1678307200.5
    // seconds since 1970.
    const auto decoded = entryFromJson(nlohmann::json::parse(
        R"({"timestamp": 700000000.5, "contextBefore": "Bonjour", "accepted": " Madame", "bundleID": null})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source, EntrySource::accept);  // absent source: an accepted suggestion
    EXPECT_FALSE(decoded->bundleID);
    EXPECT_FALSE(decoded->midWordContinuation);
    // Stamps count from 2001-01-01 in this form.
    EXPECT_DOUBLE_EQ(secondsSince1970(decoded->timestamp), 978'307'200.0 + 700'000'000.5);
}

TEST(TypingHistoryEntryTest, RejectsMalformedRecords) {
    // Apart from the array, each input has a single defect, so a failure points at one check. An
    // absent source is accepted elsewhere, but an unknown one rejects the record.
    const struct {
        const char* label;
        const char* json;
    } cases[] = {
        {"unknown source", R"({"timestamp": 1, "contextBefore": "", "accepted": "x", "source": "typed"})"},
        {"missing accepted", R"({"timestamp": 1, "contextBefore": ""})"},
        {"timestamp as text", R"({"timestamp": "1", "contextBefore": "", "accepted": "x"})"},
        {"midWordContinuation as number",
         R"({"timestamp": 1, "contextBefore": "", "accepted": "x", "midWordContinuation": 1})"},
        {"not an object", R"(["x"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(entryFromJson(nlohmann::json::parse(c.json)));
    }
}

TEST(TypingHistoryEntryTest, EncodingRoundTripsAndLeavesAbsentKeysOut) {
    const TypingHistoryEntry full{wallTimeFromSecondsSince1970(1'712'345'678.123456),
                                  "Il fait",
                                  " beau",
                                  "org.example.Mail",
                                  true,
                                  EntrySource::prose};
    EXPECT_EQ(entryFromJson(nlohmann::json::parse(toJson(full).dump())), full);

    const TypingHistoryEntry bare{
        wallTimeFromSecondsSince1970(1'712'345'678), "", "Bonjour", std::nullopt, std::nullopt, EntrySource::accept};
    const auto json = toJson(bare);
    EXPECT_FALSE(json.contains("bundleID"));
    EXPECT_FALSE(json.contains("midWordContinuation"));
    EXPECT_EQ(json.at("source"), "accept");
    // Plain nlohmann::json sorts its keys, which would put "accepted" first; this holds only while
    // toJson keeps the order of insertion.
    EXPECT_EQ(json.begin().key(), "timestamp");
    EXPECT_EQ(entryFromJson(nlohmann::json::parse(json.dump())), bare);
}

TEST(TypingHistoryEntryTest, SourceNamesRoundTrip) {
    for (auto source : {EntrySource::prose, EntrySource::accept})
        EXPECT_EQ(fromString<EntrySource>(toString(source)), source);
    // The capital makes it another name: matching is by exact case.
    EXPECT_FALSE(fromString<EntrySource>("Prose"));
}

// Far-future stamps once overflowed the clock's count and read back as dates of the 18th century.
TEST(TypingHistoryEntryTest, FarFutureStampsStayInTheFuture) {
    const double year2200 = 7'258'118'400.0;
    // Counted in nanoseconds, even 1e10 seconds, a date in 2286, would pass the limit of a signed
    // 64-bit value, about 9.2e18.
    for (const double seconds : {1e10, 1e12, 1e19, 1e300, -1e300}) {
        SCOPED_TRACE(seconds);
        const double back = secondsSince1970(wallTimeFromSecondsSince1970(seconds));
        if (seconds > 0) {
            EXPECT_GT(back, year2200);
        } else {
            EXPECT_LT(back, 0);
        }
    }
    const auto decoded =
        entryFromJson(nlohmann::json::parse(R"({"timestamp": 1e15, "contextBefore": "", "accepted": "x"})"));
    ASSERT_TRUE(decoded);
    EXPECT_GT(secondsSince1970(decoded->timestamp), year2200);
    EXPECT_DOUBLE_EQ(secondsSince1970(wallTimeFromSecondsSince1970(1e9)), 1e9) << "ordinary stamps untouched";
}

}  // namespace
}  // namespace murmurelle
