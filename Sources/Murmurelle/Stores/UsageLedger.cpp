/*
 * Counts what the program did on each local day and how fast the user types, and keeps both in one
 * JSON file. The constructor fills the observables from that file; after that, the recording
 * methods change them in memory and write the whole ledger again. Day counters pass through
 * countToday, which finds or creates today's record and saves at once, while typing totals are
 * saved at intervals. The reading methods answer from memory and make up zeroed records for days
 * that have none, without storing them. The time estimate joins today's counters with the measured
 * typing speed.
 */
#include "Murmurelle/Stores/UsageLedger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

namespace murmurelle {

namespace {

constexpr JsonFileEvents ledgerEvents{"usage_ledger_load_corrupt_reset", "usage_ledger_encode_failed",
                                      "usage_ledger_write_failed", "usage_ledger_corrupt_set_aside",
                                      "usage_ledger_load_unreadable"};

std::string formatDay(const std::tm& day) {
    char buffer[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "2024-01". The zero padding
    // makes text order the same as date order, which the sort in capped relies on.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return buffer;
}

std::tm localDay(WallTime instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

DayStat decodeDay(const nlohmann::json& in) {
    return {storedjson::stringMember(in, "date"), storedjson::integerMember(in, "keystrokesSaved"),
            storedjson::integerMember(in, "ghostsAccepted"), storedjson::integerMember(in, "translations"),
            storedjson::integerMember(in, "reformulations")};
}

// A counter read from a file may already sit at the top of its range: it stays there rather than
// wrapping round to a negative count.
std::int64_t saturatingAdd(std::int64_t total, std::int64_t more) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(total, more, &sum)) return sum;
    // An addition overflows only when both operands have the same sign, so the sign of `more`
    // alone tells which end of the range was passed.
    return more > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

nlohmann::json encodeDay(const DayStat& day) {
    return {{"date", day.date},
            {"ghostsAccepted", day.ghostsAccepted},
            {"keystrokesSaved", day.keystrokesSaved},
            {"reformulations", day.reformulations},
            {"translations", day.translations}};
}

}  // namespace

UsageLedger::UsageLedger(std::filesystem::path fileURL, Clock& clock)
    : clock_(clock), file_(std::move(fileURL), ledgerEvents, clock) {
    // The load runs in the body, not in the initialiser list, because its callback sets members
    // that are declared after file_ and so are constructed later.
    file_.load([this](const nlohmann::json& json) {
        storedjson::requireVersion(json);
        const auto chars = storedjson::integerMember(json, "cadenceTypedChars");
        const auto millis = storedjson::numberMember(json, "cadenceTypedMillis");
        // Everything is decoded into locals before the first set, so a decode that throws leaves
        // the observables as they were.
        Days days;
        for (const auto& item : storedjson::arrayMember(json, "days")) days.push_back(decodeDay(item));
        // The file may hold days out of order or more than 30 of them; capped restores both rules
        // before the list is published.
        days_.set(capped(std::move(days), maxDays));
        cadenceTypedChars_.set(std::max<std::int64_t>(chars, 0));
        // Each total is corrected on its own: -5 characters and 900 ms load as 0 and 900. A NaN
        // fails isfinite and becomes 0.
        cadenceTypedMillis_.set(std::isfinite(millis) && millis >= 0 ? millis : 0.0);
    });
}

std::string UsageLedger::dateKey(WallTime instant) {
    return formatDay(localDay(instant));
}

UsageLedger::Days UsageLedger::capped(Days days, std::size_t maxDays) {
    // Being stable, the sort keeps records of the same date in their order, so a search for the
    // first match still finds the same one.
    std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    // The oldest records go: with 31 days and a cap of 30, the range from begin() to end() - 30 is
    // one record long.
    if (days.size() > maxDays) days.erase(days.begin(), days.end() - static_cast<std::ptrdiff_t>(maxDays));
    return days;
}

DayStat UsageLedger::today() const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto key = dateKey(clock_.wallNow());
    for (const auto& day : days_.get())
        if (day.date == key) return day;
    return DayStat{key};
}

// Returns the position of today's record in days_, adding a zeroed record if there is none. The
// index holds only until days_ is next set.
std::optional<std::size_t> UsageLedger::ensureToday() {
    const auto key = dateKey(clock_.wallNow());
    const auto indexOf = [&key](const Days& days) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < days.size(); ++i)
            if (days[i].date == key) return i;
        return std::nullopt;
    };
    if (const auto index = indexOf(days_.get())) return *index;
    // The new record is tried out on a copy, so days_ does not change unless today survives the
    // cap.
    Days days = days_.get();
    days.push_back(DayStat{key});
    days = capped(std::move(days), maxDays);
    // With the clock set back behind 30 recorded days, today sorts first and is the day the cap drops:
    // the recorded days stay as they are rather than lose one to a wrong clock.
    if (!indexOf(days)) return std::nullopt;
    days_.set(std::move(days));
    // Today need not be last: records dated later, left by a clock that ran ahead, sort after it.
    return indexOf(days_.get());
}

void UsageLedger::recordTyping(std::int64_t chars, double seconds) {
    MURMURELLE_CHECK_THREAD(thread_);
    // An interval that is not a finite positive number would make the totals unwritable for good.
    if (chars < 1 || !(seconds > 0) || !std::isfinite(seconds)) return;
    const double millis = cadenceTypedMillis_.get() + seconds * 1000;
    // The sum can reach infinity although `seconds` is finite. Testing it before either set keeps
    // the two totals in step: an interval adds to both or to neither.
    if (!std::isfinite(millis)) return;
    cadenceTypedChars_.set(saturatingAdd(cadenceTypedChars_.get(), chars));
    cadenceTypedMillis_.set(millis);
    saveThrottled();
}

void UsageLedger::recordAccepted(std::int64_t charsSaved) {
    MURMURELLE_CHECK_THREAD(thread_);
    // An accept that saved nothing is not counted as an accept either, and creates no record for
    // today.
    if (charsSaved < 1) return;
    countToday([charsSaved](DayStat& day) {
        day.keystrokesSaved = saturatingAdd(day.keystrokesSaved, charsSaved);
        day.ghostsAccepted = saturatingAdd(day.ghostsAccepted, 1);
    });
}

void UsageLedger::recordTranslation() {
    MURMURELLE_CHECK_THREAD(thread_);
    countToday([](DayStat& day) { day.translations = saturatingAdd(day.translations, 1); });
}

void UsageLedger::recordReformulation() {
    MURMURELLE_CHECK_THREAD(thread_);
    countToday([](DayStat& day) { day.reformulations = saturatingAdd(day.reformulations, 1); });
}

void UsageLedger::countToday(const std::function<void(DayStat&)>& count) {
    const auto index = ensureToday();
    if (!index) {
        // The flag is never cleared, so a ledger logs this once in its lifetime and not on every
        // action.
        if (!reportedDayOutOfRange_) Log::warn(LogModule::ui, "usage_ledger_day_out_of_range");
        reportedDayOutOfRange_ = true;
        return;
    }
    // The counters are changed on a copy and published with one set, so both changes of an accept
    // arrive together.
    Days days = days_.get();
    count(days[*index]);
    days_.set(std::move(days));
    save();
}

double UsageLedger::millisPerChar(std::int64_t typedChars, double typedMillis) {
    // Below 200 characters the sample is too small and the default of 180 ms applies. From there
    // on it is the plain average: 400 characters in 60000 ms give 150.
    if (typedChars >= calibrationChars && typedMillis > 0) return typedMillis / static_cast<double>(typedChars);
    return defaultMillisPerChar;
}

double UsageLedger::estimatedSecondsSaved(std::int64_t keystrokesSaved, std::int64_t ghostsAccepted,
                                          double millisPerChar) {
    // At 180 ms, 100 keystrokes and 5 accepts give 18 - 2 = 16 s. With 5 keystrokes and 3 accepts
    // the result is 0.9 - 1.2, below zero, and is reported as 0.
    const double seconds = millisPerChar * static_cast<double>(keystrokesSaved) / 1000.0 -
                           secondsDeductedPerAccept * static_cast<double>(ghostsAccepted);
    return seconds > 0 ? seconds : 0.0;
}

double UsageLedger::estimatedSecondsSavedToday() const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto day = today();
    return estimatedSecondsSaved(day.keystrokesSaved, day.ghostsAccepted, millisPerChar());
}

UsageLedger::Days UsageLedger::lastDays(int count) const {
    return lastDays(days_.get(), count, clock_.wallNow());
}

UsageLedger::Days UsageLedger::lastDays(const Days& days, int count, WallTime today) {
    Days out;
    if (count < 1) return out;
    // The map points into `days`, which must stay unchanged while it is in use; the records are
    // copied only on output.
    std::map<std::string, const DayStat*> byDate;
    for (const auto& day : days) byDate.emplace(day.date, &day);  // the first of a date stays
    const std::tm base = localDay(today);
    // A count of 3 runs through the offsets -2, -1 and 0, so the output is oldest first and ends
    // with today.
    for (int offset = -(count - 1); offset <= 0; ++offset) {
        // Midday, so that a daylight-saving change can never move the result onto another date.
        std::tm moved = base;
        // The day may drop to zero or below; mktime normalises it, so 1 March with an offset of -1
        // becomes the last day of February.
        moved.tm_mday += offset;
        moved.tm_hour = 12;
        moved.tm_min = 0;
        moved.tm_sec = 0;
        // -1 makes mktime work out whether daylight saving applies on the moved day, instead of
        // reusing today's answer.
        moved.tm_isdst = -1;
        const std::string key = ::mktime(&moved) == -1 ? formatDay(base) : formatDay(moved);
        const auto found = byDate.find(key);
        out.push_back(found != byDate.end() ? *found->second : DayStat{key});
    }
    return out;
}

void UsageLedger::saveThrottled() {
    // The first call saves at once because no time is stored yet. After a save at 0 s, a call at 3
    // s writes nothing and one at 5 s writes; the skipped totals stay in memory for the next save.
    if (!lastSaveAt_ || clock_.monotonicNow() - *lastSaveAt_ >= typingSaveInterval) save();
}

void UsageLedger::save() {
    // Stamped on every save. A day counter's save writes the typing totals too, so it also puts
    // off the next typing save.
    lastSaveAt_ = clock_.monotonicNow();
    nlohmann::json days = nlohmann::json::array();
    for (const auto& day : days_.get()) days.push_back(encodeDay(day));
    file_.save(storedjson::withVersion({{"cadenceTypedChars", cadenceTypedChars_.get()},
                                        {"cadenceTypedMillis", cadenceTypedMillis_.get()},
                                        {"days", std::move(days)}}));
}

}  // namespace murmurelle
