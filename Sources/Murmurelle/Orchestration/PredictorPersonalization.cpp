#include "Murmurelle/Orchestration/PredictorViewModel.h"

namespace murmurelle {

void PredictorViewModel::rebuildPersonalization(std::vector<TypingHistoryEntry> entries, UniqueFunction<void()> done) {
    // Rebuilding the n-gram table and the lexicon comes with personal learning; the snapshot is kept
    // so that the instant route already sees the user's prose.
    historySnapshot_ = std::move(entries);
    if (done) main_.post(std::move(done));
}

}  // namespace murmurelle
