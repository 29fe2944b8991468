#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

void MurmurelleAppDelegate::observePreferences() {
    // The reactions to settings changes come later; start-up has already applied the current values.
}

}  // namespace murmurelle
