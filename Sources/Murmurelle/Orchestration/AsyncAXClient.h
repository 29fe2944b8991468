#pragma once

#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// The AX client as the main thread asks it: each call goes straight to the client's own read or write
// queue, and its answer comes back on the main executor, so that the main thread never waits for a
// host. A commit typing a long reply on the write queue never holds the reads of the pass. A reply is
// dropped when the watch given with the call has become invalid (its asker went). Main thread only.
class AsyncAXClient {
public:
    AsyncAXClient(AXClient& client, Executor& main);
    ~AsyncAXClient();
    AsyncAXClient(const AsyncAXClient&) = delete;
    AsyncAXClient& operator=(const AsyncAXClient&) = delete;

    // Whether this process may use the accessibility service, asking the user for the permission when
    // `prompt` is set and it is missing. The service answers on the session bus, off the main thread;
    // until a first check answered, the snapshot takes the process for untrusted.
    void checkTrust(bool prompt, LifetimeWatch alive, UniqueFunction<void(bool)> done);

    // The focused field; nothing while this process may not use the accessibility service.
    void snapshot(LifetimeWatch alive, UniqueFunction<void(std::optional<AXSnapshot>)> done);
    // The screen rectangle of (location, length) UTF-16 units of the focused field's value.
    void boundsForFocusedRange(std::int64_t location, std::int64_t length, LifetimeWatch alive,
                               UniqueFunction<void(std::optional<Rect>)> done);

    // The writes, in the order they were asked for; `done` says whether the host took the write.
    void replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, LifetimeWatch alive,
                         UniqueFunction<void(bool)> done);
    // Text at the caret of `target` only, the field read back after it.
    void insertAtCaret(std::string text, HostFieldTarget target, LifetimeWatch alive,
                       UniqueFunction<void(WriteOutcome)> done);
    void replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target, LifetimeWatch alive,
                          UniqueFunction<void(bool)> done);
    // The focused field's text (empty when none could be read), read once every write asked for so far
    // has landed.
    void fieldTextAfterWrites(LifetimeWatch alive, UniqueFunction<void(std::string)> done);
    // `done` once every write asked for so far has answered: at once when none is on its way.
    void afterWrites(LifetimeWatch alive, UniqueFunction<void()> done);

    // How many asks are on their way to a host (a read that waits for the writes counts as a write
    // until they landed): the tests wait on these, as the program never does.
    std::size_t readsInFlight() const { return readsInFlight_; }
    std::size_t writesInFlight() const { return writesInFlight_; }
    // How many writes were ever asked for: a read answered when it was n holds every write before.
    std::uint64_t writesAsked() const { return writesAsked_; }

private:
    void readField(LifetimeWatch alive, UniqueFunction<void(std::string)> done);
    void refreshTrust();
    void writeLanded();

    AXClient& client_;
    Executor& main_;
    // The last answer of the trust check, which the snapshot goes by; a snapshot asks the client again
    // off the main thread (its answer is a value it keeps), one refresh at a time, at most twice a
    // second.
    bool trusted_ = false;
    bool trustRefreshing_ = false;
    static constexpr std::chrono::milliseconds trustRefreshInterval{500};
    std::chrono::steady_clock::time_point trustAskedAt_;
    std::size_t readsInFlight_ = 0;
    std::size_t writesInFlight_ = 0;
    std::uint64_t writesAsked_ = 0;  // ever, so that a read can tell whether a write was asked for since it began
    // Reads that wait for the writes on their way.
    std::vector<UniqueFunction<void()>> afterWrites_;
    ThreadChecker thread_;
    // The client has no asynchronous trust check: it is asked here, on a thread of its own, so that the
    // main thread never waits for the session bus nor for the client's lock.
    SerialQueue trustQueue_{"ax.trust"};
    WeakPtrFactory<AsyncAXClient> weakFactory_{this};
};

}  // namespace murmurelle
