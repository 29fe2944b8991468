#include "MurmurelleContext/ContextEnricher.h"

#include "MurmurelleContext/VisibleTextCleaner.h"

#include <algorithm>

namespace murmurelle {
namespace {

constexpr double windowTopLeftOut = 120;  // title bar and toolbars
constexpr double clearanceAboveField = 10;
constexpr double sideMargin = 100;

std::string describe(const ScreenCaptureError& error) {
    switch (error.kind) {
        case ScreenCaptureError::Kind::permissionDenied: return "screen capture not permitted";
        case ScreenCaptureError::Kind::noFrontmostWindow: return "no window to capture";
        case ScreenCaptureError::Kind::captureFailed: break;
    }
    return "capture failed: " + error.platformError;
}

}  // namespace

ContextEnricher::ContextEnricher(AppContextProbe& appProbe, ClipboardReader& clipboard, ScreenCapturer& capturer,
                                 VisionOCR& ocr, bool captureEnabled, Executor& executor, const Clock& clock,
                                 ContextTraces traces)
    : appProbe_(appProbe),
      clipboard_(clipboard),
      capturer_(capturer),
      ocr_(ocr),
      executor_(executor),
      clock_(clock),
      traces_(std::move(traces)),
      captureEnabled_(captureEnabled) {}

void ContextEnricher::setCaptureEnabled(bool enabled) {
    executor_.post([this, enabled] {
        captureEnabled_ = enabled;
        if (!enabled) visibleCache_.clear();
    });
}

void ContextEnricher::setOCRLanguages(std::vector<std::string> languages) {
    executor_.post([this, languages = std::move(languages)]() mutable {
        ocr_.setLanguages(std::move(languages));
        visibleCache_.clear();
    });
}

void ContextEnricher::invalidate() {
    executor_.post([this] { visibleCache_.clear(); });
}

void ContextEnricher::noteFrontmost(std::string bundleID) {
    // On the executor, so that it falls between the reads of the snapshots around it.
    executor_.post([this, bundleID = std::move(bundleID)] { clipboard_.noteFrontmost(bundleID); });
}

void ContextEnricher::snapshot(std::optional<Rect> focusedFieldRect, Executor& replyTo, Completion done) {
    executor_.post([this, focusedFieldRect, &replyTo, done = std::move(done)]() mutable {
        const AppContext app = appProbe_.snapshot();
        EnrichedContext context;
        if (auto name = app.promptAppName(); name != "-") context.app = std::move(name);
        context.windowTitle = app.cleanedWindowTitle();
        context.clipboard = clipboard_.read(app.bundleID);
        auto reply = [&replyTo, done = std::move(done)](EnrichedContext result) mutable {
            replyTo.post([result = std::move(result), done = std::move(done)]() mutable { done(std::move(result)); });
        };
        if (!captureEnabled_ || !app.bundleID || clipboard_.isBlocked(*app.bundleID) || !capturer_.hasPermission()) {
            reply(std::move(context));
            return;
        }
        visibleFor(
            *app.bundleID, focusedFieldRect,
            [context = std::move(context), reply = std::move(reply)](std::optional<std::string> visible) mutable {
                context.visible = std::move(visible);
                reply(std::move(context));
            });
    });
}

void ContextEnricher::visibleFor(const std::string& bundleID, const std::optional<Rect>& focusedFieldRect,
                                 VisibleDone done) {
    const auto cached = visibleCache_.find(bundleID);
    if (cached != visibleCache_.end() && clock_.monotonicNow() - cached->second.storedAt < ttl) {
        done(cached->second.visible);
        return;
    }
    capturing_ = true;
    capturer_.capture(
        bundleID, focusedFieldRect, executor_,
        [this, bundleID, focusedFieldRect, done = std::move(done)](ScreenCaptureOutcome outcome) mutable {
            if (auto* error = std::get_if<ScreenCaptureError>(&outcome)) {
                finish(bundleID, std::nullopt, describe(*error), focusedFieldRect.has_value(), std::nullopt, done);
                return;
            }
            recognise(bundleID, focusedFieldRect, std::get<ScreenCapture>(std::move(outcome)), std::move(done));
        });
}

void ContextEnricher::recognise(const std::string& bundleID, const std::optional<Rect>& focusedFieldRect,
                                ScreenCapture capture, VisibleDone done) {
    traces_.captureImage(bundleID, capture.image);
    std::optional<Rect> exclude;
    std::optional<Rect> includeRect;
    std::optional<Rect> include;
    if (focusedFieldRect) {
        exclude = projectToVisionNormalised(*focusedFieldRect, capture.windowFrame);
        includeRect = aboveFocusedFieldIncludeRect(*focusedFieldRect, capture.windowFrame);
        if (includeRect) include = projectToVisionNormalised(*includeRect, capture.windowFrame);
    }
    ocr_.extract(std::move(capture.image), exclude, include, executor_,
                 [this, bundleID, hasExclude = focusedFieldRect.has_value(), includeRect,
                  done = std::move(done)](VisionOCRResult result) mutable {
                     if (result.requestFailed) {
                         finish(bundleID, std::nullopt, "recognition failed: " + result.requestFailed->platformError,
                                hasExclude, includeRect, done);
                         return;
                     }
                     std::string cleaned = VisibleTextCleaner::clean(result.text);
                     finish(bundleID, cleaned.empty() ? std::nullopt : std::optional(std::move(cleaned)), std::nullopt,
                            hasExclude, includeRect, done);
                 });
}

// Stored even when the cache was emptied while the recognition ran: the text is as fresh as any.
void ContextEnricher::finish(const std::string& bundleID, std::optional<std::string> visible,
                             const std::optional<std::string>& error, bool hasExclude,
                             const std::optional<Rect>& includeRect, VisibleDone& done) {
    visibleCache_[bundleID] = CacheEntry{clock_.monotonicNow(), visible};
    traces_.visibleLine(bundleID, visible, error, hasExclude, includeRect);
    capturing_ = false;
    done(std::move(visible));
}

std::optional<Rect> ContextEnricher::projectToVisionNormalised(const Rect& rect, const Rect& window) {
    const double w = window.width;
    const double h = window.height;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const double lx = rect.minX() - window.minX();
    const double ly = rect.minY() - window.minY();
    const double x0 = std::clamp(lx, 0.0, w);
    const double x1 = std::clamp(lx + rect.width, 0.0, w);
    const double y0 = std::clamp(ly, 0.0, h);
    const double y1 = std::min(h, ly + rect.height);
    if (!(x0 < x1) || !(y0 < y1)) return std::nullopt;
    return Rect{x0 / w, (h - y1) / h, (x1 - x0) / w, (y1 - y0) / h};
}

std::optional<Rect> ContextEnricher::aboveFocusedFieldIncludeRect(const Rect& focused, const Rect& window) {
    const double top = window.minY() + windowTopLeftOut;
    const double bottom = std::min(window.maxY(), focused.minY() - clearanceAboveField);
    if (!(top < bottom)) return std::nullopt;
    const double left = std::max(window.minX(), focused.minX() - sideMargin);
    const double right = std::min(window.maxX(), focused.maxX() + sideMargin);
    if (!(left < right)) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

}  // namespace murmurelle
