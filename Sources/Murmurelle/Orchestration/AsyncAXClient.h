#pragma once

#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <optional>
#include <utility>

namespace murmurelle {

// The AX client as the main thread asks it: every read and write runs on a worker executor and its
// answer comes back on the main executor, so that the main thread never waits for a host. Reads and
// writes have a worker each, so that a commit typing a long reply never holds the reads of the pass.
// A reply is dropped when the watch given with the call has become invalid (its asker went).
class AsyncAXClient {
public:
    AsyncAXClient(AXClient& client, Executor& reads, Executor& writes, Executor& main)
        : client_(client), reads_(reads), writes_(writes), main_(main) {}
    AsyncAXClient(const AsyncAXClient&) = delete;
    AsyncAXClient& operator=(const AsyncAXClient&) = delete;

    // The focused field; nothing while this process may not use the accessibility service.
    void snapshot(LifetimeWatch alive, UniqueFunction<void(std::optional<AXSnapshot>)> done) {
        postAndReply(
            reads_, main_, std::move(alive),
            [&client = client_]() -> std::optional<AXSnapshot> {
                if (!client.isTrusted()) return std::nullopt;
                return client.snapshot();
            },
            std::move(done));
    }

    // The screen rectangle of (location, length) UTF-16 units of the focused field's value.
    void boundsForFocusedRange(std::int64_t location, std::int64_t length, LifetimeWatch alive,
                               UniqueFunction<void(std::optional<Rect>)> done) {
        postAndReply(
            reads_, main_, std::move(alive),
            [&client = client_, location, length] { return client.boundsForFocusedRange(location, length); },
            std::move(done));
    }

    // Runs `write(client)` on the writes' worker, then `done` with its result on the main thread.
    // Writes run in the order they were asked for.
    template <class Write>
    void write(LifetimeWatch alive, Write write, Reply<std::invoke_result_t<Write&, AXClient&>> done) {
        postAndReply(
            writes_, main_, std::move(alive), [&client = client_, write = std::move(write)]() mutable {
                return write(client);
            },
            std::move(done));
    }

private:
    AXClient& client_;
    Executor& reads_;
    Executor& writes_;
    Executor& main_;
};

}  // namespace murmurelle
