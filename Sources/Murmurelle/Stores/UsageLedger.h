#pragma once

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// What the program did for the user on one local calendar day.
struct DayStat {
    std::string date;  // "YYYY-MM-DD" in the local time zone
    std::int64_t keystrokesSaved = 0;
    std::int64_t ghostsAccepted = 0;  // accept actions: each Tab and each accept-all counts one
    std::int64_t translations = 0;
    std::int64_t reformulations = 0;

    bool operator==(const DayStat&) const = default;
};

// The daily counters of the last 30 active days and the user's own typing speed, kept in
// "usage-ledger.json". Main thread only.
class UsageLedger {
public:
    using Days = std::vector<DayStat>;

    static constexpr std::size_t maxDays = 30;
    static constexpr std::chrono::seconds typingSaveInterval{5};
    static constexpr std::int64_t calibrationChars = 200;
    static constexpr double defaultMillisPerChar = 180;
    static constexpr double secondsDeductedPerAccept = 0.4;

    UsageLedger(std::filesystem::path fileURL, Clock& clock);

    const Days& days() const { return days_.get(); }
    std::int64_t cadenceTypedChars() const { return cadenceTypedChars_.get(); }
    double cadenceTypedMillis() const { return cadenceTypedMillis_.get(); }
    [[nodiscard]] Subscription observeDays(Observable<Days>::Observer observer) {
        return days_.observe(std::move(observer));
    }
    [[nodiscard]] Subscription observeCadenceTypedChars(Observable<std::int64_t>::Observer observer) {
        return cadenceTypedChars_.observe(std::move(observer));
    }
    [[nodiscard]] Subscription observeCadenceTypedMillis(Observable<double>::Observer observer) {
        return cadenceTypedMillis_.observe(std::move(observer));
    }
    const std::filesystem::path& fileURL() const { return file_.fileURL(); }

    // Today's counters; a zeroed record (not stored) before anything was counted today.
    DayStat today() const;

    // Called up to twenty times a second while the user types, so it writes at most every 5 s.
    void recordTyping(std::int64_t chars, double seconds);
    void recordAccepted(std::int64_t charsSaved);
    void recordTranslation();
    void recordReformulation();

    double millisPerChar() const { return millisPerChar(cadenceTypedChars(), cadenceTypedMillis()); }
    static double millisPerChar(std::int64_t typedChars, double typedMillis);
    bool cadenceCalibrated() const { return cadenceTypedChars() >= calibrationChars; }
    static double estimatedSecondsSaved(std::int64_t keystrokesSaved, std::int64_t ghostsAccepted,
                                        double millisPerChar);
    double estimatedSecondsSavedToday() const;

    // The `count` days ending today, oldest first; days without a record come as zeroed records.
    Days lastDays(int count) const;
    static Days lastDays(const Days& days, int count, WallTime today);
    static std::string dateKey(WallTime instant);
    // Sorted by date (stable), cut to the last `maxDays`.
    static Days capped(Days days, std::size_t maxDays);

private:
    // Nothing when today cannot be among the days kept: every recorded day is later than today.
    std::optional<std::size_t> ensureToday();
    // Counts one action in today's record, then saves; counts nothing when today has no record.
    void countToday(const std::function<void(DayStat&)>& count);
    void saveThrottled();
    void save();

    Clock& clock_;
    GuardedJsonFile file_;
    Observable<Days> days_;
    Observable<std::int64_t> cadenceTypedChars_{0};
    Observable<double> cadenceTypedMillis_{0.0};
    // Measured on the monotonic clock, so a clock set back cannot hold typing saves off for hours.
    std::optional<MonotonicTime> lastSaveAt_;
    bool reportedDayOutOfRange_ = false;
    ThreadChecker thread_;
};

}  // namespace murmurelle
