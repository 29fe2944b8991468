#include "Murmurelle/Orchestration/AsyncAXClient.h"

#include "MurmurelleBase/PostAndReply.h"

#include <utility>

namespace murmurelle {

namespace {

// A write's answer on the main thread, while the client lives: the asker's `done` while the asker
// lives, then `landed`.
template <typename Outcome>
Reply<Outcome> afterWrite(LifetimeWatch client, LifetimeWatch alive, UniqueFunction<void(Outcome)> done,
                          UniqueFunction<void()> landed) {
    return guarded(std::move(client), [alive = std::move(alive), done = std::move(done),
                                       landed = std::move(landed)](Outcome written) mutable {
        if (alive.isValid() && done) done(written);
        landed();
    });
}

}  // namespace

AsyncAXClient::AsyncAXClient(AXClient& client, Executor& main) : client_(client), main_(main) {}

// The trust check in flight is joined here; its reply finds the watch gone.
AsyncAXClient::~AsyncAXClient() = default;

void AsyncAXClient::checkTrust(bool prompt, LifetimeWatch alive, UniqueFunction<void(bool)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    ++readsInFlight_;
    postAndReply(
        trustQueue_, main_, weakFactory_.watch(), [&client = client_, prompt] { return client.ensureTrusted(prompt); },
        [this, alive = std::move(alive), done = std::move(done)](bool trusted) mutable {
            --readsInFlight_;
            trusted_ = trusted;
            if (alive.isValid() && done) done(trusted);
        });
}

void AsyncAXClient::refreshTrust() {
    // Asked at every pass, this would wake two threads more each time for an answer that changes when
    // the user goes to the desktop's settings.
    const auto now = std::chrono::steady_clock::now();
    if (trustRefreshing_ || now - trustAskedAt_ < trustRefreshInterval) return;
    trustRefreshing_ = true;
    trustAskedAt_ = now;
    postAndReply(
        trustQueue_, main_, weakFactory_.watch(), [&client = client_] { return client.isTrusted(); },
        [this](bool trusted) {
            trustRefreshing_ = false;
            trusted_ = trusted;
        });
}

void AsyncAXClient::snapshot(LifetimeWatch alive, UniqueFunction<void(std::optional<AXSnapshot>)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    // The trust as last asked: a permission given or taken away is seen from the next pass on.
    refreshTrust();
    if (!trusted_) {
        main_.post(guarded(std::move(alive), [done = std::move(done)]() mutable { done(std::nullopt); }));
        return;
    }
    // A field read while one of our writes is on its way may show it not done yet (reads and writes run
    // on two queues): the pass would take the text it lacks for the user's and undo what the key just
    // did (a word-by-word accept taken back, its chunk written twice). It reads once they answered.
    if (writesInFlight_ > 0) {
        afterWrites_.push_back([this, alive = std::move(alive), done = std::move(done)]() mutable {
            snapshot(std::move(alive), std::move(done));
        });
        return;
    }
    ++readsInFlight_;
    const std::uint64_t writesBefore = writesAsked_;
    client_.snapshot(main_, guarded(weakFactory_.watch(), [this, writesBefore, alive = std::move(alive),
                                                           done = std::move(done)](AXSnapshot snapshot) mutable {
                         --readsInFlight_;
                         if (!alive.isValid()) return;
                         // Read before one of our writes was asked for: the same, read again.
                         if (writesAsked_ != writesBefore) return this->snapshot(std::move(alive), std::move(done));
                         done(std::move(snapshot));
                     }));
}

void AsyncAXClient::boundsForFocusedRange(std::int64_t location, std::int64_t length, LifetimeWatch alive,
                                          UniqueFunction<void(std::optional<Rect>)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    ++readsInFlight_;
    client_.boundsForFocusedRange(
        location, length, main_,
        guarded(weakFactory_.watch(),
                [this, alive = std::move(alive), done = std::move(done)](std::optional<Rect> rect) mutable {
                    --readsInFlight_;
                    if (alive.isValid()) done(rect);
                }));
}

void AsyncAXClient::replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target,
                                    LifetimeWatch alive, UniqueFunction<void(bool)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    ++writesInFlight_;
    ++writesAsked_;
    client_.replaceTrailing(deleteChars, std::move(text), std::move(target), main_,
                            afterWrite(weakFactory_.watch(), std::move(alive), std::move(done), [this] { writeLanded(); }));
}

void AsyncAXClient::insertAtCaret(std::string text, HostFieldTarget target, LifetimeWatch alive,
                                  UniqueFunction<void(WriteOutcome)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    ++writesInFlight_;
    ++writesAsked_;
    client_.insertAtCaret(std::move(text), std::move(target), main_,
                          afterWrite(weakFactory_.watch(), std::move(alive), std::move(done), [this] { writeLanded(); }));
}

void AsyncAXClient::replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target,
                                     LifetimeWatch alive, UniqueFunction<void(bool)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    ++writesInFlight_;
    ++writesAsked_;
    client_.replaceForCommit(deleteChars, std::move(text), std::move(target), main_,
                             afterWrite(weakFactory_.watch(), std::move(alive), std::move(done), [this] { writeLanded(); }));
}

void AsyncAXClient::fieldTextAfterWrites(LifetimeWatch alive, UniqueFunction<void(std::string)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (writesInFlight_ == 0) return readField(std::move(alive), std::move(done));
    afterWrites_.push_back([this, alive = std::move(alive), done = std::move(done)]() mutable {
        readField(std::move(alive), std::move(done));
    });
}

void AsyncAXClient::afterWrites(LifetimeWatch alive, UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (writesInFlight_ == 0) {
        if (alive.isValid()) done();
        return;
    }
    afterWrites_.push_back([alive = std::move(alive), done = std::move(done)]() mutable {
        if (alive.isValid()) done();
    });
}

void AsyncAXClient::readField(LifetimeWatch alive, UniqueFunction<void(std::string)> done) {
    ++readsInFlight_;
    client_.snapshot(main_, guarded(weakFactory_.watch(), [this, alive = std::move(alive), done = std::move(done)](
                                                               AXSnapshot snapshot) mutable {
                         --readsInFlight_;
                         if (alive.isValid()) done(snapshot.text.value_or(""));
                     }));
}

void AsyncAXClient::writeLanded() {
    if (--writesInFlight_ != 0) return;
    auto waiting = std::move(afterWrites_);
    afterWrites_.clear();
    for (auto& read : waiting) read();
}

}  // namespace murmurelle
