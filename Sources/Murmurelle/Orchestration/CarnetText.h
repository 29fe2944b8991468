#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleOverlay/CarnetData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class UsageLedger;

// The day's usage in French words, as the status menu and the usage card write it.
class CarnetText {
public:
    // "12 345" with a narrow no-break space between the groups.
    static std::string frenchInt(std::int64_t n);
    // The singular for 0 and 1.
    static std::string plural(std::int64_t n, std::string_view singular, std::string_view plural);
    static std::string formatDuration(double seconds);

    // The four usage rows of the status menu.
    struct MenuLines {
        std::string repliques;
        std::string frappes;
        std::string temps;
        std::optional<std::string> actes;  // the row is hidden when absent
    };
    static MenuLines menuLines(const UsageLedger& ledger);
    // The usage card's content at `now`.
    static CarnetData cardData(const UsageLedger& ledger, WallTime now);
};

}  // namespace murmurelle
