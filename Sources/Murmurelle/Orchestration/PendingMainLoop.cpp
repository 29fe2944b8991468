#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// Stand-ins for what the rolling refill will do; the pass calls them already.
void MurmurelleAppDelegate::cancelRollingRefill() {
    ghostRefillTask_.cancel();
    ghostRefillInFlight_ = false;
}

void MurmurelleAppDelegate::maybeSpawnRollingRefill(const std::string&, const std::string&) {}

}  // namespace murmurelle
