#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleInput/CalibratedMetrics.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// A caret found on screen, 1 point wide at the right edge of the last character aligned with the
// field's text, and the field's text metrics measured from every character recognised there.
struct OCRCaretResult {
    Rect caretRect;
    CalibratedMetrics calibratedMetrics;

    bool operator==(const OCRCaretResult&) const = default;
};

// Finds the caret of a field by reading it off the screen. The caret resolver knows the locator by
// this interface alone, so that its tests can answer when they choose.
class OCRCaretLocating {
public:
    using Completion = UniqueFunction<void(std::optional<OCRCaretResult>)>;

    virtual ~OCRCaretLocating() = default;
    // `elementRect` in screen points (top-left origin); `caretIndex` counts user-perceived characters
    // of `text`. Nothing on any failure. `done` runs on `replyTo`, exactly once.
    virtual void locate(Rect elementRect, std::string bundleID, std::string text, std::int64_t caretIndex,
                        Executor& replyTo, Completion done) = 0;
};

}  // namespace murmurelle
