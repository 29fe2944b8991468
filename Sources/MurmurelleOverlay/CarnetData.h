#pragma once

#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// The day's usage as the usage card shows it; every line comes formatted by the application.
struct CarnetData {
    std::string repliquesLine;
    std::string frappesLine;
    std::string tempsLine;
    std::optional<std::string> actesLine;  // absent on a day without translations or proofreadings
    std::vector<int> sparkline;            // saved keystrokes of the last seven days, today last
    std::string sparklineCaption;

    bool operator==(const CarnetData&) const = default;
};

}  // namespace murmurelle
