#pragma once

#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace murmurelle {

// The pass's reading of the focused field: one read on its way at a time, a change the host announced
// meanwhile read again once it answered, and the field as the last read found it with the writes asked
// for by then. Main thread only.
class FieldRead {
public:
    // `reread` asks for the pass again: a change announced while a read was on its way, which may have
    // left before it.
    FieldRead(AsyncAXClient& hosts, std::function<void()> reread);
    FieldRead(const FieldRead&) = delete;
    FieldRead& operator=(const FieldRead&) = delete;

    // Asks for the focused field unless a read is on its way; `answered` on the main thread.
    void read(UniqueFunction<void(std::optional<AXSnapshot>)> answered);
    // The host announced a change: true when a read is on its way, which is then asked again once it
    // answered; false when the pass may read now.
    bool changedWhileReading();
    bool inFlight() const { return inFlight_; }

    // Keeps what a read answered, as the field the pass now works on.
    const AXSnapshot& keep(AXSnapshot snapshot);
    // The field as the last read found it, unless one of our writes was asked for since (it is then no
    // longer there) or a read is on its way (which paints when it answers).
    const AXSnapshot* lastIfCurrent() const;
    const AXSnapshot& last() const { return last_; }

private:
    AsyncAXClient& hosts_;
    std::function<void()> reread_;
    AXSnapshot last_;
    std::uint64_t lastWrites_ = 0;  // the writes asked for when `last_` was read
    bool inFlight_ = false;
    bool rereadWhenAnswered_ = false;
    ThreadChecker thread_;
    WeakPtrFactory<FieldRead> weakFactory_{this};
};

}  // namespace murmurelle
