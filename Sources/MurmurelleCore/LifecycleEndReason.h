#pragma once

namespace murmurelle {

// Why a shown ghost ended. Only a partial accept carries a payload: how many chunks were taken.
struct LifecycleEndReason {
    enum class Kind {
        acceptedPartial,
        acceptedFull,
        dismissedByEsc,
        typedPastWithoutOverlap,
        typedDiverged,
        replacedByOther,
        replacedByOtherStable,
        modelSwap,
        focusChange,
        blocklist,
    };

    Kind kind = Kind::acceptedFull;
    int chunks = 0;  // meaningful for acceptedPartial only

    static LifecycleEndReason acceptedPartial(int chunks) { return {Kind::acceptedPartial, chunks}; }
    static LifecycleEndReason of(Kind kind) { return {kind, 0}; }
};

}  // namespace murmurelle
