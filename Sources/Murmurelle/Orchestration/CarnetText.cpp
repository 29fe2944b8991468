/*
 * Turns one day's ledger figures into French phrases for the menu rows and the usage card. Both
 * builders read the day from the ledger, then pass its counts through the same phrase helpers, so
 * the two places word a figure alike. Nothing is kept between calls: the text follows the ledger
 * as it stands at the call.
 */
#include "Murmurelle/Orchestration/CarnetText.h"

#include "Murmurelle/Stores/UsageLedger.h"

#include <cmath>

namespace murmurelle {

namespace {

constexpr int sparklineDays = 7;
constexpr std::string_view narrowNoBreakSpace = "\u202F";

// The translations and proofreadings of the day, counted in plain digits; empty on a day without.
std::string actsOfDay(const DayStat& day) {
    std::string acts;
    // A count below one adds nothing, and the separator goes in only once something is written: 2
    // translations and 1 proofreading give "2 traduites · 1 relue", 0 and 1 give "1 relue".
    const auto add = [&](std::int64_t count, std::string_view one, std::string_view many) {
        if (count < 1) return;
        if (!acts.empty()) acts += " · ";
        acts += std::to_string(count) + " " + CarnetText::plural(count, one, many);
    };
    add(day.translations, "traduite", "traduites");
    add(day.reformulations, "relue", "relues");
    return acts;
}

std::string repliquesText(const DayStat& day) {
    return CarnetText::frenchInt(day.ghostsAccepted) + " " +
           CarnetText::plural(day.ghostsAccepted, "réplique murmurée", "répliques murmurées");
}

std::string frappesText(const DayStat& day) {
    return CarnetText::frenchInt(day.keystrokesSaved) + " " +
           CarnetText::plural(day.keystrokesSaved, "frappe épargnée", "frappes épargnées");
}

}  // namespace

// The magnitude is taken as -(n + 1) plus an unsigned 1, since plain negation of the smallest
// 64-bit value would overflow.
std::string CarnetText::frenchInt(std::int64_t n) {
    // Grouped by hand rather than through a locale, so the text does not depend on the locale data
    // installed on the machine.
    const std::string digits = std::to_string(n < 0 ? -(n + 1) + std::uint64_t(1) : std::uint64_t(n));
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The space goes in where a multiple of three digits is still to be written: for 12345
        // that is index 2, giving 12, the space, 345. Index 0 is left out, or 123456 would start
        // with a space.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += narrowNoBreakSpace;
        out += digits[i];
    }
    return out;
}

std::string CarnetText::plural(std::int64_t n, std::string_view singular, std::string_view plural) {
    return std::string(n <= 1 ? singular : plural);
}

std::string CarnetText::formatDuration(double seconds) {
    // Written as a negated comparison so that a NaN also ends here instead of reaching the integer
    // cast.
    if (!(seconds >= 60)) return "moins d'1 min";
    const auto minutes = static_cast<std::int64_t>(std::round(seconds / 60));  // halves away from zero
    // Tested after the rounding, so 3570 seconds (59.5 minutes) becomes 60 and reads "1 h", not
    // "60 min"; 3900 seconds reads "1 h 5".
    if (minutes <= 59) return std::to_string(minutes) + " min";
    const auto hours = minutes / 60;
    const auto rest = minutes % 60;
    if (rest == 0) return std::to_string(hours) + " h";
    return std::to_string(hours) + " h " + std::to_string(rest);
}

CarnetText::MenuLines CarnetText::menuLines(const UsageLedger& ledger) {
    const DayStat day = ledger.today();
    MenuLines lines;
    lines.repliques = "  " + repliquesText(day);
    lines.frappes = "  " + frappesText(day);
    lines.temps = "  ≈ " + formatDuration(ledger.estimatedSecondsSavedToday()) + " gagnées" +
                  (ledger.cadenceCalibrated() ? " (à ta cadence)" : "");
    if (auto acts = actsOfDay(day); !acts.empty()) lines.actes = "  " + acts;
    return lines;
}

CarnetData CarnetText::cardData(const UsageLedger& ledger, WallTime now) {
    const DayStat day = ledger.today();
    CarnetData data;
    data.repliquesLine = repliquesText(day);
    data.frappesLine = frappesText(day);
    data.tempsLine = "≈ " + formatDuration(ledger.estimatedSecondsSavedToday()) + " gagnées" +
                     (ledger.cadenceCalibrated() ? " · à ta cadence" : "");
    if (auto acts = actsOfDay(day); !acts.empty()) data.actesLine = std::move(acts);
    for (const auto& past : UsageLedger::lastDays(ledger.days(), sparklineDays, now))
        data.sparkline.push_back(static_cast<int>(past.keystrokesSaved));
    data.sparklineCaption = "les " + std::to_string(sparklineDays) + " derniers jours";
    return data;
}

}  // namespace murmurelle
