#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleContext/AppContextProbe.h"
#include "MurmurelleContext/ClipboardReader.h"
#include "MurmurelleContext/ContextTraces.h"
#include "MurmurelleContext/EnrichedContext.h"
#include "MurmurelleContext/ScreenCapturer.h"
#include "MurmurelleContext/VisionOCR.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// Gathers what surrounds the field the user types in: the application and its window, the clipboard,
// and, while capture is on and permitted, the text seen in the window above the field, recognised and
// cleaned. The recognised text is kept per application for `ttl`, a failure too.
//
// An application whose clipboard is blocked (a password manager, a bank) is never captured either:
// its window would otherwise be recognised into the prompt and the traces.
//
// Everything runs on the enricher's executor, one call at a time, in the order of calling; a snapshot
// waits for its capture and recognition without holding the executor, so later calls (an
// invalidation, a switch, another snapshot) run meanwhile. `isCapturing` may be asked from any thread.
class ContextEnricher {
public:
    static constexpr std::chrono::seconds ttl{5};

    ContextEnricher(AppContextProbe& appProbe, ClipboardReader& clipboard, ScreenCapturer& capturer, VisionOCR& ocr,
                    bool captureEnabled, Executor& executor, const Clock& clock, ContextTraces traces);

    bool captureEnabled() const { return captureEnabled_; }
    bool isCapturing() const { return capturing_; }

    // Off also forgets every recognised text; on keeps them.
    void setCaptureEnabled(bool enabled);
    // The recogniser's languages (an empty list keeps its default); forgets every recognised text.
    void setOCRLanguages(std::vector<std::string> languages);
    void invalidate();
    // Tells the clipboard reader which application is in front when nothing reads the clipboard.
    void noteFrontmost(std::string bundleID);

    using Completion = UniqueFunction<void(EnrichedContext)>;
    // The context for the frontmost application now. `focusedFieldRect` in screen points, top-left
    // origin. `done` runs on `replyTo`.
    void snapshot(std::optional<Rect> focusedFieldRect, Executor& replyTo, Completion done);

    // A screen rectangle as a region of the window's image: normalised, bottom-left origin, clipped to
    // the window; nothing when no part of it lies in the window or the window has no area.
    static std::optional<Rect> projectToVisionNormalised(const Rect& rect, const Rect& window);
    // The part of the window above the field (without the window's top 120 points, 10 points clear of
    // the field, 100 points either side of it), in screen points; nothing when there is no such part.
    static std::optional<Rect> aboveFocusedFieldIncludeRect(const Rect& focused, const Rect& window);

private:
    struct CacheEntry {
        MonotonicTime storedAt;
        std::optional<std::string> visible;
    };
    using VisibleDone = UniqueFunction<void(std::optional<std::string>)>;

    void visibleFor(const std::string& bundleID, const std::optional<Rect>& focusedFieldRect, VisibleDone done);
    void recognise(const std::string& bundleID, const std::optional<Rect>& focusedFieldRect, ScreenCapture capture,
                   VisibleDone done);
    void finish(const std::string& bundleID, std::optional<std::string> visible,
                const std::optional<std::string>& error, bool hasExclude, const std::optional<Rect>& includeRect,
                VisibleDone& done);

    AppContextProbe& appProbe_;
    ClipboardReader& clipboard_;
    ScreenCapturer& capturer_;
    VisionOCR& ocr_;
    Executor& executor_;
    const Clock& clock_;
    const ContextTraces traces_;
    std::atomic<bool> captureEnabled_;
    std::atomic<bool> capturing_{false};
    std::map<std::string, CacheEntry, std::less<>> visibleCache_;  // on the executor only
};

}  // namespace murmurelle
