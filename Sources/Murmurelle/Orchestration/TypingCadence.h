#pragma once

#include "Murmurelle/Orchestration/GraphemeTally.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

class UsageLedger;

// The user's own typing speed, measured from how the focused field grows between two passes: a few
// characters more within two seconds of the last growth are typing, and go to the usage ledger; a
// paste, a pause, a deletion or another application start the measure again. Main thread only.
class TypingCadence {
public:
    static constexpr auto window = std::chrono::seconds(2);
    static constexpr int maxGrowth = 6;

    TypingCadence(const Clock& clock, UsageLedger& ledger);
    TypingCadence(const TypingCadence&) = delete;
    TypingCadence& operator=(const TypingCadence&) = delete;

    // Each pass over a field with a text.
    void observe(const AXSnapshot& snapshot, const std::string& bundleID);

private:
    const Clock& clock_;
    UsageLedger& ledger_;
    GraphemeTally textCount_;
    // The characters of the text as last counted, with the text's revision: a pass over a field that
    // did not change reuses it instead of going over the whole document again.
    std::optional<std::uint64_t> revision_;
    std::size_t characters_ = 0;
    int lastLength_ = 0;
    std::optional<std::string> lastBundle_;
    std::optional<MonotonicTime> lastGrowthAt_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
