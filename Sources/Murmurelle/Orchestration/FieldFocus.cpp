#include "Murmurelle/Orchestration/FieldFocus.h"

#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"

namespace murmurelle {

FieldFocus::FieldFocus(PersonalLearning& learning, GhostFollowing& ghost) : learning_(learning), ghost_(ghost) {}

bool FieldFocus::track(const std::string& bundleID, const AXSnapshot& snapshot) {
    MURMURELLE_CHECK_THREAD(thread_);
    const std::string& text = *snapshot.text;
    if (lastFocusedBundleID_ == bundleID) {
        textAtFocusByBundle_.try_emplace(bundleID, text);
    } else {
        learning_.fieldLeft();
        textAtFocusByBundle_[bundleID] = text;
        lastFocusedBundleID_ = bundleID;
        ghost_.fieldLeft();
    }
    // What the history records of a field is its end, which a long field's stretch may not reach.
    learning_.fieldSeen(snapshot.textEnd ? *snapshot.textEnd : text, snapshot.textRevision, bundleID,
                        !snapshot.textEnd && snapshot.textOffset.value_or(0) == 0);
    return textAtFocusByBundle_.at(bundleID) == text;
}

}  // namespace murmurelle
