/*
 * Pins down a usage counter kept per day in a JSON file: what is counted, which local day it lands
 * in, how many days stay and when the file is written. The tests fix the time zone and move a fake
 * clock by hand. Counts go in through the record calls and are read back from the ledger, from the
 * raw file or from a second ledger on the same path. Accepted suggestions, translations and
 * reformulations are on disk at once, while typing totals can wait in memory for a later call.
 */
#include "Murmurelle/Stores/UsageLedger.h"

#include "MurmurelleLog/LogCapture.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::StoreTestFolder;

// Central European time without the zone database: UTC+1, UTC+2 in summer.
class UsageLedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because the pointer from getenv may not outlive the setenv call
        // below. An empty optional means the variable was not set at all.
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        // A variable that was unset has to be unset again, as an empty TZ is not the same as none.
        // The C library keeps the zone it has read, hence the tzset after either branch.
        if (savedTZ_)
            ::setenv("TZ", savedTZ_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Takes the month as 1 to 12 and the full year. mktime normalizes a day past the end of the
    // month, so 45 January becomes 14 February, which the thirty-day test uses.
    static WallTime local(int year, int month, int day, int hour, int minute, int second = 0) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // A negative value lets the library decide whether summer time applies on that date.
        tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(::mktime(&tm));
    }

    // Parsing throws on empty text, so calling this before the first save fails the test.
    json savedFile() const { return json::parse(testing::readText(path)); }

    StoreTestFolder folder;
    // Members are initialized in the order they are declared, so folder has to stay above this
    // line.
    std::filesystem::path path = folder / "usage-ledger.json";
    std::optional<std::string> savedTZ_;
};

TEST_F(UsageLedgerTest, DateKeysAreLocalDays) {
    EXPECT_EQ(UsageLedger::dateKey(local(2026, 3, 1, 0, 30)), "2026-03-01");  // still Feb 28 in UTC
    EXPECT_EQ(UsageLedger::dateKey(local(2026, 12, 31, 23, 59, 59)), "2026-12-31");
    // In summer, local midnight is 22:00 UTC on the day before.
    EXPECT_EQ(UsageLedger::dateKey(local(2026, 7, 4, 0, 0)), "2026-07-04");
}

TEST_F(UsageLedgerTest, AcceptingCountsOnlyPositiveSavings) {
    FakeClock clock(local(2026, 5, 10, 9, 0));
    UsageLedger ledger(path, clock);
    ledger.recordAccepted(0);
    ledger.recordAccepted(-3);
    // A refused count leaves no trace: neither an empty record for the day nor a file.
    EXPECT_TRUE(ledger.days().empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    ledger.recordAccepted(12);
    EXPECT_EQ(ledger.days(), (UsageLedger::Days{{"2026-05-10", 12, 1, 0, 0}}));
    EXPECT_EQ(savedFile()["days"][0]["keystrokesSaved"], 12);
    ledger.recordTranslation();
    ledger.recordReformulation();
    ledger.recordReformulation();
    // The fields after the date are keystrokes saved, suggestions accepted, translations and
    // reformulations.
    EXPECT_EQ(UsageLedger(path, clock).today(), (DayStat{"2026-05-10", 12, 1, 1, 2}));
}

TEST_F(UsageLedgerTest, ADayRollsOverAtLocalMidnightAndAClockSetBackFilesTheEarlierDayInOrder) {
    FakeClock clock(local(2026, 5, 10, 23, 59, 30));
    UsageLedger ledger(path, clock);
    ledger.recordAccepted(3);
    // 23:59:30 plus a minute is 00:00:30 on 11 May, so the next count opens a new record.
    clock.advance(60s);
    EXPECT_EQ(ledger.today(), DayStat{"2026-05-11"}) << "a new day shows zeros before anything is counted";
    ledger.recordTranslation();
    // The clock now says 9 May, a day with no record yet. Its record has to go in front of the
    // other two, not at the end.
    clock.shiftWallClock(-48h);
    ledger.recordReformulation();

    UsageLedger::Days expected = {{"2026-05-09", 0, 0, 0, 1}, {"2026-05-10", 3, 1, 0, 0}, {"2026-05-11", 0, 0, 1, 0}};
    EXPECT_EQ(ledger.days(), expected);
    EXPECT_EQ(UsageLedger(path, clock).days(), expected);
}

TEST_F(UsageLedgerTest, ThirtyDaysAreKeptAfterLoadingAndAfterEachNewDay) {
    json days = json::array();
    for (int i = 0; i < 45; ++i) {
        // 7 and 45 have no common factor, so the steps 0, 7, 14 and so on reach each number from 0
        // to 44 once.
        const int day = (i * 7) % 45;  // every day once, out of order
        days.push_back({{"date", UsageLedger::dateKey(local(2026, 1, 1 + day, 12, 0))},
                        {"ghostsAccepted", day},
                        {"keystrokesSaved", 0},
                        {"reformulations", 0},
                        {"translations", 0}});
    }
    testing::writeText(
        path, json{{"cadenceTypedChars", -5}, {"cadenceTypedMillis", -1.5}, {"days", days}, {"version", 1}}.dump());
    FakeClock clock(local(2026, 3, 1, 12, 0));
    UsageLedger ledger(path, clock);
    // The file holds 1 January to 14 February, and the newest 30 of those start on 16 January. The
    // cap counts records, not age: on 1 March the oldest one kept is 44 days old.
    ASSERT_EQ(ledger.days().size(), 30u);
    EXPECT_EQ(ledger.days().front().date, "2026-01-16");
    EXPECT_EQ(ledger.days().back().date, "2026-02-14");
    EXPECT_TRUE(std::is_sorted(ledger.days().begin(), ledger.days().end(),
                               [](const auto& a, const auto& b) { return a.date < b.date; }));
    // The negative totals in the file load as zero and do not cost the file its days.
    EXPECT_EQ(ledger.cadenceTypedChars(), 0);
    EXPECT_EQ(ledger.cadenceTypedMillis(), 0.0);

    // 1 March is the 31st record, so 16 January drops out.
    ledger.recordAccepted(5);
    ASSERT_EQ(ledger.days().size(), 30u);
    EXPECT_EQ(ledger.days().front().date, "2026-01-17");
    EXPECT_EQ(ledger.days().back(), (DayStat{"2026-03-01", 5, 1, 0, 0}));
}

// A clock set back behind all 30 recorded days: today would be the oldest record, the one the cap
// drops. The recorded days stay whole and nothing lands in another day's record.
TEST_F(UsageLedgerTest, AClockSetBackBehindThirtyRecordedDaysCountsNothingAndKeepsTheDays) {
    FakeClock clock(local(2026, 4, 1, 12, 0));
    {
        UsageLedger ledger(path, clock);
        // Fills 1 to 30 April and leaves the clock on 1 May.
        for (int day = 0; day < 30; ++day) {
            ledger.recordAccepted(2);
            clock.advance(24h);
        }
        ASSERT_EQ(ledger.days().size(), 30u);
    }
    const std::string before = testing::readText(path);
    // 400 days before 1 May 2026 is in March 2025, earlier than every record.
    clock.shiftWallClock(-24h * 400);
    LogCapture log;
    UsageLedger ledger(path, clock);
    const auto days = ledger.days();
    ledger.recordAccepted(9);
    ledger.recordTranslation();
    ledger.recordReformulation();
    EXPECT_EQ(ledger.days(), days);
    // The current day still reads as zeros, although no record is stored for it.
    EXPECT_EQ(ledger.today(), DayStat{UsageLedger::dateKey(clock.wallNow())});
    EXPECT_EQ(testing::readText(path), before);
    EXPECT_EQ(log.count("usage_ledger_day_out_of_range"), 1u) << "said once, not at every count";

    // Back to the right time, counting goes on as before.
    clock.shiftWallClock(24h * 400);
    ledger.recordTranslation();
    EXPECT_EQ(ledger.today().translations, 1);
}

TEST_F(UsageLedgerTest, CountersAtTheTopOfTheirRangeStayThere) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    testing::writeText(path, json{{"cadenceTypedChars", top},
                                  {"cadenceTypedMillis", 1.0e6},
                                  {"days",
                                   {{{"date", "2026-05-10"},
                                     {"ghostsAccepted", top},
                                     {"keystrokesSaved", top - 1},
                                     {"reformulations", top},
                                     {"translations", top}}}},
                                  {"version", 1}}
                                 .dump());
    FakeClock clock(local(2026, 5, 10, 9, 0));
    UsageLedger ledger(path, clock);
    ledger.recordAccepted(5);
    ledger.recordTranslation();
    ledger.recordReformulation();
    ledger.recordTyping(3, 0.5);
    EXPECT_EQ(ledger.today(), (DayStat{"2026-05-10", top, top, top, top}));
    EXPECT_EQ(ledger.cadenceTypedChars(), top);
    EXPECT_EQ(UsageLedger(path, clock).today(), ledger.today()) << "and they are written as such";
}

TEST_F(UsageLedgerTest, TypingUpdatesReachTheFileAtMostEveryFiveSeconds) {
    FakeClock clock(local(2026, 5, 10, 9, 0));
    UsageLedger ledger(path, clock);
    ledger.recordTyping(3, 0.6);  // the first save of the run goes out at once
    EXPECT_EQ(savedFile()["cadenceTypedChars"], 3);

    clock.advance(2s);
    ledger.recordTyping(3, 0.6);
    clock.advance(2s);
    ledger.recordTyping(3, 0.6);
    EXPECT_EQ(ledger.cadenceTypedChars(), 9);
    // Seconds go in and milliseconds are kept: three times 0.6 s makes 1800.
    EXPECT_DOUBLE_EQ(ledger.cadenceTypedMillis(), 1800);
    EXPECT_EQ(savedFile()["cadenceTypedChars"], 3) << "still the last save";

    // 2 + 2 + 1 seconds have passed since the first save. Exactly five is enough, and the save
    // carries the updates held back as well: 3 + 3 + 3 + 1 = 10.
    clock.advance(1s);
    ledger.recordTyping(1, 0.1);
    EXPECT_EQ(savedFile()["cadenceTypedChars"], 10);

    // A wall clock set back does not hold typing saves off: the interval runs on monotonic time.
    clock.shiftWallClock(-1h);
    clock.advance(5s);
    ledger.recordTyping(1, 0.1);
    EXPECT_EQ(savedFile()["cadenceTypedChars"], 11);
}

TEST_F(UsageLedgerTest, IntervalsThatAreNotFinitePositiveNumbersAreIgnored) {
    FakeClock clock(local(2026, 5, 10, 9, 0));
    UsageLedger ledger(path, clock);
    // Each pair breaks one condition: characters and seconds must be above zero, and the time must
    // be finite, also in milliseconds. 1e308 s would be 1e311 ms, beyond the largest double, about
    // 1.8e308.
    for (const auto& [chars, seconds] : std::vector<std::pair<std::int64_t, double>>{
             {0, 0.5}, {-2, 0.5}, {3, 0}, {3, -1}, {3, INFINITY}, {3, std::nan("")}, {3, 1e308}})
        ledger.recordTyping(chars, seconds);
    EXPECT_EQ(ledger.cadenceTypedChars(), 0);
    EXPECT_EQ(ledger.cadenceTypedMillis(), 0.0);
    ledger.recordTyping(3, 0.5);
    ledger.recordTyping(3, 1e307);  // finite, but its milliseconds are not
    EXPECT_EQ(ledger.cadenceTypedChars(), 3);
    // JSON has no infinity. The library would write null for it, and reading that as a double
    // throws.
    EXPECT_TRUE(std::isfinite(savedFile()["cadenceTypedMillis"].get<double>()));
}

TEST_F(UsageLedgerTest, SpeedCalibrationAndTimeSaved) {
    // Below 200 typed characters the fixed 180 ms applies; from 200 on it is the measured average,
    // 30000 / 200 = 150.
    EXPECT_EQ(UsageLedger::millisPerChar(199, 30000), 180);
    EXPECT_EQ(UsageLedger::millisPerChar(200, 30000), 150);
    // Enough characters but no time also gives the fixed value, not a speed of zero.
    EXPECT_EQ(UsageLedger::millisPerChar(500, 0), 180);
    // 100 keystrokes at 150 ms are 15 s, less 0.4 s for each of the 5 accepted suggestions: 13 s.
    EXPECT_DOUBLE_EQ(UsageLedger::estimatedSecondsSaved(100, 5, 150), 13.0);
    // 0.3 s less 2 s would be negative, so the result stops at zero.
    EXPECT_EQ(UsageLedger::estimatedSecondsSaved(2, 5, 150), 0.0);

    FakeClock clock(local(2026, 5, 10, 9, 0));
    UsageLedger ledger(path, clock);
    // 66 times 3 is 198 characters, two short of calibration. The next call brings the totals to
    // 200 characters and 30 s, thus 150 ms each.
    for (int i = 0; i < 66; ++i) ledger.recordTyping(3, 0.45);
    EXPECT_FALSE(ledger.cadenceCalibrated());
    ledger.recordTyping(2, 0.3);
    EXPECT_TRUE(ledger.cadenceCalibrated());
    EXPECT_DOUBLE_EQ(ledger.millisPerChar(), 150);
    ledger.recordAccepted(40);
    EXPECT_DOUBLE_EQ(ledger.estimatedSecondsSavedToday(), 40 * 0.15 - 0.4);
}

TEST_F(UsageLedgerTest, LastDaysFillsTheGapsOldestFirst) {
    const auto today = local(2026, 3, 30, 10, 0);  // just after the spring change of time
    // 27 March appears twice and the first record counts, so the week shows 4 and not 99. The week
    // also spans 29 March, which has only 23 hours, and each date must still come up once.
    const UsageLedger::Days days = {
        {"2026-03-27", 4, 1, 0, 0}, {"2026-03-30", 9, 2, 0, 0}, {"2026-03-27", 99, 9, 0, 0}};
    const auto week = UsageLedger::lastDays(days, 7, today);
    ASSERT_EQ(week.size(), 7u);
    // Joined into one string, the whole week shows up in a failure message.
    std::string dates;
    for (const auto& day : week) dates += day.date.substr(5) + ":" + std::to_string(day.keystrokesSaved) + " ";
    EXPECT_EQ(dates, "03-24:0 03-25:0 03-26:0 03-27:4 03-28:0 03-29:0 03-30:9 ");
    EXPECT_TRUE(UsageLedger::lastDays(days, 0, today).empty());
    EXPECT_TRUE(UsageLedger::lastDays(days, -1, today).empty());
    // At 00:05 local time it is still 31 December in UTC; the zero record must carry the local
    // date.
    EXPECT_EQ(UsageLedger::lastDays({}, 1, local(2026, 1, 1, 0, 5)), (UsageLedger::Days{{"2026-01-01"}}));
}

}  // namespace
}  // namespace murmurelle
