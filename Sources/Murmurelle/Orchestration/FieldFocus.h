#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <map>
#include <optional>
#include <string>

namespace murmurelle {

class GhostFollowing;
class PersonalLearning;

// Which application's field the pass follows, and the text it held when the focus came to it: a
// field still as it was then is none the user typed in. Moving to another application ends what the
// learning and the ghost kept of the one left. Main thread only.
class FieldFocus {
public:
    FieldFocus(PersonalLearning& learning, GhostFollowing& ghost);
    FieldFocus(const FieldFocus&) = delete;
    FieldFocus& operator=(const FieldFocus&) = delete;

    // Each pass over a field with a text; true while it holds the text it had at the focus.
    bool track(const std::string& bundleID, const AXSnapshot& snapshot);

private:
    PersonalLearning& learning_;
    GhostFollowing& ghost_;
    std::map<std::string, std::string> textAtFocusByBundle_;
    std::optional<std::string> lastFocusedBundleID_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
