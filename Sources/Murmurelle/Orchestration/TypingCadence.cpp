/*
 * Turns the change in a text's length between two passes into typing samples for the ledger. Each
 * pass compares its count with the previous one, provided the application is the same, then stores
 * count, application and time of growth for the next.
 */
#include "Murmurelle/Orchestration/TypingCadence.h"

#include "Murmurelle/Stores/UsageLedger.h"

namespace murmurelle {

TypingCadence::TypingCadence(const Clock& clock, UsageLedger& ledger) : clock_(clock), ledger_(ledger) {}

void TypingCadence::observe(const AXSnapshot& snapshot, const std::string& bundleID) {
    MURMURELLE_CHECK_THREAD(thread_);
    // A text without a revision is counted on every pass.
    if (!snapshot.textRevision || revision_ != snapshot.textRevision) {
        // A long field read around its caret: the units before the stretch stand for its characters,
        // which keeps the growth between two passes right.
        characters_ = textCount_.count(*snapshot.text) + static_cast<std::size_t>(snapshot.textOffset.value_or(0));
        revision_ = snapshot.textRevision;
    }
    const auto count = static_cast<int>(characters_);
    const MonotonicTime now = clock_.monotonicNow();
    if (lastBundle_ == bundleID) {
        const int growth = count - lastLength_;
        if (growth < 0) {
            lastGrowthAt_ = now;
        } else if (growth > 0) {
            if (lastGrowthAt_) {
                const auto since = now - *lastGrowthAt_;
                // Three characters 0.5 s after the last growth are recorded as 3 and 0.5; seven at
                // once, or a gap of 2 s, only restart the measure.
                if (since > std::chrono::nanoseconds::zero() && since < window && growth <= maxGrowth)
                    ledger_.recordTyping(growth, std::chrono::duration<double>(since).count());
            }
            lastGrowthAt_ = now;
        }
    } else {
        lastGrowthAt_ = now;
    }
    lastLength_ = count;
    lastBundle_ = bundleID;
}

}  // namespace murmurelle
