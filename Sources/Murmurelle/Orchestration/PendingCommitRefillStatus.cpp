#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

// Stand-ins for behaviour that other parts of the application object bring; each does the least
// that lets the commit, the refill and the status item run.

namespace murmurelle {

void MurmurelleAppDelegate::refreshCarnet() {}

// Shows the usage card with the day's figures.
void MurmurelleAppDelegate::showCurrentCarnet() {}

void MurmurelleAppDelegate::applyCaptureToggle(bool, bool) {}

}  // namespace murmurelle
