/*
 * Drives the badge's surface from the last known field rectangle and a count of missed passes,
 * which show and hideNow both reset. Until install has run, calls only update that state.
 */
#include "Murmurelle/Orchestration/PresenceBadge.h"

namespace murmurelle {

PresenceBadge::PresenceBadge(SurfaceFactory& surfaces) : surfaces_(surfaces) {}

void PresenceBadge::install() {
    MURMURELLE_CHECK_THREAD(thread_);
    surface_ = surfaces_.makePresence();
}

void PresenceBadge::show(const Rect& fieldRect) {
    MURMURELLE_CHECK_THREAD(thread_);
    lastFieldRect_ = fieldRect;
    missedPasses_ = 0;
    if (surface_) surface_->show(fieldRect);
}

void PresenceBadge::holdOrHide() {
    MURMURELLE_CHECK_THREAD(thread_);
    // The count is tested before it grows: with maxMisses at 5, six misses in a row keep the badge
    // and the seventh hides it.
    if (lastFieldRect_ && missedPasses_ <= maxMisses) {
        ++missedPasses_;
        if (surface_) surface_->show(*lastFieldRect_);
        return;
    }
    hideNow();
}

void PresenceBadge::hideNow() {
    MURMURELLE_CHECK_THREAD(thread_);
    lastFieldRect_.reset();
    missedPasses_ = 0;
    if (surface_) surface_->hide();
}

}  // namespace murmurelle
