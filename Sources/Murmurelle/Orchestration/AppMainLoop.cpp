#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

void MurmurelleAppDelegate::tick() {
    // The main-loop pass (gates, focus, caret, badge, context, following, typing aids, debounced
    // prediction and rendering) is not built yet; the pass only counts itself.
    ++passesRun_;
}

}  // namespace murmurelle
