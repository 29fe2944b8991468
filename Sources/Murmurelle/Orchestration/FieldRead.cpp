#include "Murmurelle/Orchestration/FieldRead.h"

#include <utility>

namespace murmurelle {

FieldRead::FieldRead(AsyncAXClient& hosts, std::function<void()> reread) : hosts_(hosts), reread_(std::move(reread)) {}

void FieldRead::read(UniqueFunction<void(std::optional<AXSnapshot>)> answered) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (inFlight_) return;
    inFlight_ = true;
    hosts_.snapshot(weakFactory_.watch(),
                    [this, answered = std::move(answered)](std::optional<AXSnapshot> snapshot) mutable {
                        inFlight_ = false;
                        if (std::exchange(rereadWhenAnswered_, false) && reread_) reread_();
                        answered(std::move(snapshot));
                    });
}

bool FieldRead::changedWhileReading() {
    MURMURELLE_CHECK_THREAD(thread_);
    // Without another read, the change would wait for the next pass, and a prediction for the text
    // before it would start meanwhile.
    if (inFlight_) rereadWhenAnswered_ = true;
    return inFlight_;
}

const AXSnapshot& FieldRead::keep(AXSnapshot snapshot) {
    MURMURELLE_CHECK_THREAD(thread_);
    last_ = std::move(snapshot);
    lastWrites_ = hosts_.writesAsked();
    return last_;
}

const AXSnapshot* FieldRead::lastIfCurrent() const {
    MURMURELLE_CHECK_THREAD(thread_);
    // Drawn from the text before one of our writes, the ghost would show again what a key just wrote,
    // at the caret before it.
    if (inFlight_ || !last_.bundleID || hosts_.writesAsked() != lastWrites_) return nullptr;
    return &last_;
}

}  // namespace murmurelle
