#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleContext/OCRCaretLocating.h"
#include "MurmurelleInput/CaretEstimator.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace murmurelle {

// The caret of a field whose host reports no caret rectangle: an estimate from the field's text and
// font, and, for the browsers that draw their fields themselves, a refinement in the background that
// reads the field off the screen and keeps its measured text metrics as the application's
// calibration, which every later estimate for it uses. Calibrations last as long as the process.
// Main thread only; the refinement's answer comes back there.
class CaretResolver {
public:
    static const std::set<std::string>& ocrRequiredBundles();
    static constexpr std::chrono::milliseconds ocrCooldown{2000};
    static constexpr double calibrationShiftThreshold = 20;  // points
    static constexpr double ocrInBoundsSlack = 12;           // points

    // Master switch of the refinement, for the whole process.
    static void setOCREnabled(bool enabled);
    static bool isOCREnabled();

    // `main` is the main thread's executor, where the locator answers.
    CaretResolver(OCRCaretLocating& locator, const CaretEstimator& estimator, Executor& main, const Clock& clock);
    ~CaretResolver();
    CaretResolver(const CaretResolver&) = delete;
    CaretResolver& operator=(const CaretResolver&) = delete;

    // The snapshot's caret rectangle when it has one; else the estimate, with the application's
    // calibration when there is one. Never waits: a refinement it starts answers later, and then
    // `onRefined` runs once on the main thread, only if the refinement stored a new calibration.
    std::optional<Rect> resolve(const AXSnapshot& snapshot, UniqueFunction<void()> onRefined);

    std::optional<CalibratedMetrics> calibration(const std::string& bundleID) const;
    // Whether a refinement of that application is running.
    bool isRefining(const std::string& bundleID) const;

private:
    struct Calibration {
        CalibratedMetrics metrics;
        Rect observedElementRect;
        MonotonicTime observedAt;
    };

    bool shouldFireOCR(const std::string& bundleID, const Rect& elementRect, MonotonicTime now) const;
    void startRefinement(const std::string& bundleID, const Rect& elementRect, const std::string& text,
                         std::int64_t caretIndex, UniqueFunction<void()> onRefined);

    OCRCaretLocating& locator_;
    const CaretEstimator& estimator_;
    Executor& main_;
    const Clock& clock_;
    std::map<std::string, Calibration> calibrations_;
    std::set<std::string> pendingOCRBundles_;
    std::map<std::string, MonotonicTime> lastOCRTimestamps_;
    ThreadChecker thread_;
    WeakPtrFactory<CaretResolver> weak_{this};  // last: a refinement that answers after the resolver went is dropped
};

}  // namespace murmurelle
