#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// Stand-ins for what the rolling refill and the model warmth will do; the pass calls them already.
void MurmurelleAppDelegate::cancelRollingRefill() {
    ghostRefillTask_.cancel();
    ghostRefillInFlight_ = false;
}

void MurmurelleAppDelegate::maybeSpawnRollingRefill(const std::string&, const std::string&) {}

void MurmurelleAppDelegate::manageGhostWarmth(const std::string&) {}

}  // namespace murmurelle
