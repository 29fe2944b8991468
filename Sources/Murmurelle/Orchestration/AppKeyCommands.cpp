#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

bool MurmurelleAppDelegate::handleKey(const KeyCommandInterceptor::Press&) {
    // Accept, dismiss, typo and commit commands are not built yet: there is never anything to act on.
    return false;
}

}  // namespace murmurelle
