#include "Murmurelle/Orchestration/AsyncAXClient.h"

#include <utility>

namespace murmurelle {

AsyncAXClient::AsyncAXClient(AXClient& client, Executor& main) : client_(client), main_(main) {}

template <typename Answer>
Reply<Answer> AsyncAXClient::answer(LifetimeWatch alive, UniqueFunction<void(Answer)> done) {
    ++asksInFlight_;
    return [weak = weakFactory_.weakPtr(), alive = std::move(alive), done = std::move(done)](Answer value) mutable {
        AsyncAXClient* self = weak.get();
        if (!self) return;
        --self->asksInFlight_;
        if (alive.isValid() && done) done(std::move(value));
    };
}

Reply<void> AsyncAXClient::answer(LifetimeWatch alive, UniqueFunction<void()> done) {
    ++asksInFlight_;
    return [weak = weakFactory_.weakPtr(), alive = std::move(alive), done = std::move(done)]() mutable {
        AsyncAXClient* self = weak.get();
        if (!self) return;
        --self->asksInFlight_;
        if (alive.isValid() && done) done();
    };
}

void AsyncAXClient::checkTrust(bool prompt, LifetimeWatch alive, UniqueFunction<void(bool)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    client_.ensureTrusted(prompt, main_,
                          answer<bool>(weakFactory_.watch(),
                                       [this, alive = std::move(alive), done = std::move(done)](bool trusted) mutable {
                                           trustChecked_ = true;
                                           if (alive.isValid() && done) done(trusted);
                                       }));
}

void AsyncAXClient::snapshot(LifetimeWatch alive, UniqueFunction<void(std::optional<AXSnapshot>)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    // The backend keeps the answer, refreshed off the main thread: a permission given or taken away is
    // seen from the next pass on.
    if (!trustChecked_ || !client_.isTrusted()) {
        main_.post(guarded(std::move(alive), [done = std::move(done)]() mutable { done(std::nullopt); }));
        return;
    }
    waiting_.push_back({std::move(alive), std::move(done)});
    if (!readInFlight_) readForAskers();
}

void AsyncAXClient::readForAskers() {
    readInFlight_ = true;
    writesBeforeRead_ = writesAsked_;
    std::move(waiting_.begin(), waiting_.end(), std::back_inserter(answering_));
    waiting_.clear();
    client_.snapshot(main_, answer<AXSnapshot>(weakFactory_.watch(),
                                               [this](AXSnapshot snapshot) { snapshotRead(std::move(snapshot)); }));
}

void AsyncAXClient::snapshotRead(AXSnapshot snapshot) {
    readInFlight_ = false;
    // Read before one of our writes was asked for, the field lacks it: the pass would take the text it
    // lacks for the user's and undo what the key just did (a word-by-word accept taken back, its chunk
    // written twice). The read asked now runs after the write.
    if (writesAsked_ != writesBeforeRead_) return readForAskers();
    auto askers = std::move(answering_);
    answering_.clear();
    // Asked while this one was on its way: the field may have changed since it was read.
    if (!waiting_.empty()) readForAskers();
    for (auto& asker : askers) {
        if (asker.alive.isValid() && asker.done) asker.done(snapshot);
    }
}

void AsyncAXClient::boundsForFocusedRange(std::int64_t location, std::int64_t length, LifetimeWatch alive,
                                          UniqueFunction<void(std::optional<Rect>)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    client_.boundsForFocusedRange(location, length, main_, answer(std::move(alive), std::move(done)));
}

void AsyncAXClient::replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target,
                                    KeyboardHold hold, LifetimeWatch alive, UniqueFunction<void(bool)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    wroteAsked();
    client_.replaceTrailing(deleteChars, std::move(text), std::move(target), std::move(hold), main_,
                            answer(std::move(alive), std::move(done)));
}

void AsyncAXClient::insertAtCaret(std::string text, HostFieldTarget target, KeyboardHold hold, LifetimeWatch alive,
                                  UniqueFunction<void(WriteOutcome)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    wroteAsked();
    client_.insertAtCaret(std::move(text), std::move(target), std::move(hold), main_,
                          answer(std::move(alive), std::move(done)));
}

void AsyncAXClient::replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target,
                                     LifetimeWatch alive, UniqueFunction<void(bool)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    wroteAsked();
    client_.replaceForCommit(deleteChars, std::move(text), std::move(target), main_,
                             answer(std::move(alive), std::move(done)));
}

void AsyncAXClient::fieldTextAfterWrites(LifetimeWatch alive, UniqueFunction<void(std::string)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    // On the client's queue, behind every write asked so far.
    client_.snapshot(main_, answer<AXSnapshot>(std::move(alive), [done = std::move(done)](AXSnapshot snapshot) mutable {
                         done(snapshot.text.value_or(""));
                     }));
}

void AsyncAXClient::afterWrites(LifetimeWatch alive, UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    // The writes' answers were posted before this one.
    client_.afterAskedSoFar(main_, answer(std::move(alive), std::move(done)));
}

}  // namespace murmurelle
