#include "Murmurelle/Orchestration/GhostPrediction.h"

#include "Murmurelle/Orchestration/CustomInstructions.h"
#include "Murmurelle/Orchestration/FieldPass.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/BindWeak.h"

namespace murmurelle {

namespace {

constexpr auto predictDebounce = std::chrono::milliseconds(15);

}  // namespace

GhostPrediction::GhostPrediction(Executor& main, PreferencesStore& store, PredictorViewModel& predictor,
                                 ScreenContext& screenContext)
    : main_(main), store_(store), predictor_(predictor), screenContext_(screenContext) {}

void GhostPrediction::schedule(const FieldPass& pass) {
    if (last_.matches(pass.prefixRevision, pass.prefix)) return;
    // The wait runs from the last change of the text: a pass over the same text in the same field leaves
    // it running. The pending prediction carries that field's snapshot, so another field starts it again.
    Pending pending{pass.snapshot.pid, pass.snapshot.element, pass.prefix};
    if (pending_ == pending && debounceTask_.isArmed()) return;
    debounceTask_.cancel();
    pending_ = std::move(pending);
    debounceTask_ = murmurelle::schedule(
        main_, predictDebounce,
        bindWeak(&GhostPrediction::predictPending, weakFactory_.weakPtr(), pass.prefix, pass.prefixRevision,
                 screenContext_.prefix(), CustomInstructions::current(store_.defaults()), pass.snapshot));
}

void GhostPrediction::predictPending(const std::string& prefix, std::uint64_t prefixRevision,
                                     const std::string& context, const std::string& instructions,
                                     const AXSnapshot& snapshot) {
    pending_.reset();
    if (last_.text() == prefix) return;
    last_.set(prefix, prefixRevision, predictor_.isModelReady());
    predictor_.predict(prefix, context, instructions, snapshot);
}

}  // namespace murmurelle
