/*
 * Finds where the caret stands and which font the ghost should take, even when the host reports
 * neither. A caret from the host wins, then a recent one from the same application, then the last
 * estimate if its input is unchanged, and only then a new estimate from the enricher. When the
 * enricher refines an estimate, the kept one is dropped and the owner is told through the
 * callback.
 */
#include "Murmurelle/Orchestration/CaretPlacement.h"

#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleLog/Log.h"

#include <utility>

namespace murmurelle {

CaretPlacement::CaretPlacement(const Clock& clock, GhostFollowing& ghost, ScreenContext& screenContext,
                               std::function<void()> refined)
    : clock_(clock), ghost_(ghost), screenContext_(screenContext), refined_(std::move(refined)) {}

std::optional<Rect> CaretPlacement::caretRect(const AXSnapshot& snapshot, const std::string& bundleID) {
    MURMURELLE_CHECK_THREAD(thread_);
    const MonotonicTime now = clock_.monotonicNow();
    const GhostSurface& surface = *ghost_.surface();
    if (snapshot.caretRect && surface.isOnScreen(*snapshot.caretRect)) {
        caretOffScreenLogged_ = false;
        lastCaretRectByApp_[bundleID] = *snapshot.caretRect;
        lastCaretRectTimestampByApp_[bundleID] = now;
        return snapshot.caretRect;
    }
    const auto stamp = lastCaretRectTimestampByApp_.find(bundleID);
    // Only carets reported by the host are stamped, so returning an old one does not prolong its
    // window. Both maps are written together, which is why at() finds an entry here.
    if (stamp != lastCaretRectTimestampByApp_.end() && now - stamp->second < recentCaretWindow)
        return lastCaretRectByApp_.at(bundleID);
    // An estimate that came out empty is kept too: the same input then gives nothing again without
    // another ask.
    if (lastEstimate_ && lastEstimate_->sameInput(snapshot, bundleID)) return lastEstimate_->resolved;
    // The estimate may be refined once this part is gone.
    auto refined = bindWeak(&CaretPlacement::estimateRefined, weakFactory_.weakPtr());
    std::optional<Rect> resolved;
    if (snapshot.caretRect) {
        // Outside every screen: the caret is placed as for a host that gives none.
        if (!caretOffScreenLogged_) Log::info(LogModule::ax, "caret_rect_off_screen");
        caretOffScreenLogged_ = true;
        // Cleared in a copy, because the estimate below is filed under the caret the host really
        // gave; otherwise sameInput would never match for an off-screen caret.
        AXSnapshot withoutCaret = snapshot;
        withoutCaret.caretRect.reset();
        resolved = screenContext_.enricher().resolveCaret(withoutCaret, std::move(refined));
    } else {
        resolved = screenContext_.enricher().resolveCaret(snapshot, std::move(refined));
    }
    if (resolved && !surface.isOnScreen(*resolved)) resolved.reset();
    lastEstimate_ =
        Estimate{bundleID,           snapshot.text, snapshot.caretIndex, snapshot.elementRect, snapshot.caretRect,
                 snapshot.caretFont, resolved};
    return resolved;
}

bool CaretPlacement::Estimate::sameInput(const AXSnapshot& snapshot, const std::string& bundle) const {
    // The text comes last, so it is compared only once everything else matches.
    return bundle == bundleID && snapshot.caretIndex == caretIndex && snapshot.elementRect == elementRect &&
           snapshot.caretRect == hostCaret && snapshot.caretFont == caretFont && snapshot.text == text;
}

std::optional<FontSpec> CaretPlacement::font(const AXSnapshot& snapshot, const std::string& bundleID) {
    MURMURELLE_CHECK_THREAD(thread_);
    GhostSurface& surface = *ghost_.surface();
    if (snapshot.caretFont && snapshot.caretFont->familyName && snapshot.caretFont->pointSize) {
        const double size = *snapshot.caretFont->pointSize;
        auto font = surface.font(*snapshot.caretFont->familyName, size);
        // A family that is not installed keeps its size: a host font of 13 points becomes the
        // system font at 13.
        if (!font) font = surface.systemFont(size);
        lastReliableFontByBundle_[bundleID] = *font;
        return font;
    }
    if (const auto metrics = screenContext_.enricher().calibration(bundleID)) {
        const FontSpec font = surface.systemFont(metrics->fontPointSize());
        lastReliableFontByBundle_[bundleID] = font;
        return font;
    }
    // Neither source answered: the last font found for this application stands in, if there was
    // one.
    const auto known = lastReliableFontByBundle_.find(bundleID);
    if (known == lastReliableFontByBundle_.end()) return std::nullopt;
    return known->second;
}

void CaretPlacement::estimateRefined() {
    // Dropped before the callback, so that a caretRect call made from it does not get the old
    // estimate back.
    lastEstimate_.reset();
    if (refined_) refined_();
}

}  // namespace murmurelle
