// Stand-ins for operations of the ghost following, the rolling refill and the personal learning that
// the key commands and the model warmth call, holding the least those commands rely on.
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurellePersonalization/SecretHeuristic.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

void MurmurelleAppDelegate::clearGhostAnchor() {
    ghostAnchorBase_.clear();
    ghostAnchorFull_.clear();
    ghostAnchorBundle_.clear();
}

void MurmurelleAppDelegate::cancelRollingRefill() {
    ghostRefillTask_.cancel();
    ghostRefillInFlight_ = false;
}

void MurmurelleAppDelegate::recordPartialAcceptanceToHistoryIfAllowed() {
    if (partialAcceptedSoFar_.empty() || !store_.personalizationEnabled.get() || !partialAcceptedAtBundleID_) return;
    store_.history().append(TypingHistoryEntry{parts_.clock.wallNow(),
                                               SecretHeuristic::contextTail(partialAcceptedAtPrefix_, 80),
                                               partialAcceptedSoFar_, partialAcceptedAtBundleID_, std::nullopt,
                                               EntrySource::accept},
                            main_);
}

void MurmurelleAppDelegate::recordAcceptanceToHistoryIfAllowed(const std::string& accepted,
                                                               const std::string& prePrefix,
                                                               const std::optional<std::string>& bundleID) {
    if (!store_.personalizationEnabled.get() || !bundleID) return;
    store_.history().append(TypingHistoryEntry{parts_.clock.wallNow(), SecretHeuristic::contextTail(prePrefix, 80),
                                               accepted, bundleID, std::nullopt, EntrySource::accept},
                            main_);
}

std::string PredictorViewModel::corpusString(const TypingHistoryEntry& entry) {
    return entry.contextBefore.empty() ? entry.accepted : entry.contextBefore + " " + entry.accepted;
}

}  // namespace murmurelle
