#pragma once

#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// The AX client as the main thread asks it: each call goes to the client's one queue, where a read
// asked after a write runs after it, and its answer comes back on the main executor, so that the main
// thread never waits for a host. Above the queue it keeps what the pass needs: one read of the field
// on its way at a time, every snapshot asked meanwhile answered by the next, and a read that left
// before one of our writes was asked for made again (it cannot show the write). A reply is dropped
// when the watch given with the call has become invalid (its asker went), or once this object is gone.
// Main thread only.
class AsyncAXClient {
public:
    AsyncAXClient(AXClient& client, Executor& main);
    AsyncAXClient(const AsyncAXClient&) = delete;
    AsyncAXClient& operator=(const AsyncAXClient&) = delete;

    // Whether this process may use the accessibility service, asking the user for the permission when
    // `prompt` is set and it is missing. The service answers on the session bus, on the client's queue;
    // until a first check answered, the snapshot takes the process for untrusted, and from then on
    // goes by the answer the backend keeps.
    void checkTrust(bool prompt, LifetimeWatch alive, UniqueFunction<void(bool)> done);

    // The focused field; nothing while this process may not use the accessibility service.
    void snapshot(LifetimeWatch alive, UniqueFunction<void(std::optional<AXSnapshot>)> done);
    // The screen rectangle of (location, length) UTF-16 units of the focused field's value.
    void boundsForFocusedRange(std::int64_t location, std::int64_t length, LifetimeWatch alive,
                               UniqueFunction<void(std::optional<Rect>)> done);

    // The writes, in the order they were asked for; `done` says whether the host took the write.
    void replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, LifetimeWatch alive,
                         UniqueFunction<void(bool)> done) {
        replaceTrailing(deleteChars, std::move(text), std::move(target), {}, std::move(alive), std::move(done));
    }
    // `hold`: the keys held since the key that asked for the write, which reach the host after it.
    void replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, KeyboardHold hold,
                         LifetimeWatch alive, UniqueFunction<void(bool)> done);
    // Text at the caret of `target` only, the field read back after it.
    void insertAtCaret(std::string text, HostFieldTarget target, KeyboardHold hold, LifetimeWatch alive,
                       UniqueFunction<void(WriteOutcome)> done);
    void replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target, LifetimeWatch alive,
                          UniqueFunction<void(bool)> done);
    // The focused field's text (empty when none could be read), read after every write asked so far.
    void fieldTextAfterWrites(LifetimeWatch alive, UniqueFunction<void(std::string)> done);
    // `done` once every write asked for so far has answered.
    void afterWrites(LifetimeWatch alive, UniqueFunction<void()> done);

    // How many writes were ever asked for: a snapshot answered when it was n holds every write before.
    std::uint64_t writesAsked() const { return writesAsked_; }
    // How many asks have not been answered yet: the tests wait on it, as the program never does.
    std::size_t asksInFlight() const { return asksInFlight_; }

private:
    struct SnapshotAsker {
        LifetimeWatch alive;
        UniqueFunction<void(std::optional<AXSnapshot>)> done;
    };

    // `done` as the client's reply: counted while on its way, run while its asker lives.
    template <typename Answer>
    Reply<Answer> answer(LifetimeWatch alive, UniqueFunction<void(Answer)> done);
    Reply<void> answer(LifetimeWatch alive, UniqueFunction<void()> done);
    void readForAskers();
    void snapshotRead(AXSnapshot snapshot);
    void wroteAsked() { ++writesAsked_; }

    AXClient& client_;
    Executor& main_;
    bool trustChecked_ = false;  // a first check answered: the backend's answer stands from then on
    std::uint64_t writesAsked_ = 0;
    std::size_t asksInFlight_ = 0;
    bool readInFlight_ = false;
    std::uint64_t writesBeforeRead_ = 0;
    std::vector<SnapshotAsker> answering_;  // asked before the read on its way left
    std::vector<SnapshotAsker> waiting_;    // asked since: the next read answers them
    ThreadChecker thread_;
    WeakPtrFactory<AsyncAXClient> weakFactory_{this};
};

}  // namespace murmurelle
