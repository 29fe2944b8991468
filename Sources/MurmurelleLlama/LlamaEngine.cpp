/*
 * Turns each public call into work on one serial queue, where the session is used, and posts the
 * result back to the caller's executor. run and runVoid are the common path: they wrap the work in
 * a check of ending_, so that the destructor can empty the queue quickly. The arguments are moved
 * or copied into the work, because it runs after the call has returned. setCorpus also keeps a
 * cancel token within reach of other threads, so that a newer corpus or the destructor can stop an
 * indexing already under way.
 */
#include "MurmurelleLlama/LlamaEngine.h"

#include "MurmurelleLlama/Private/LlamaSession.h"

#include <utility>

namespace murmurelle {

// The session is handed references to the clock and the environment, not copies.
LlamaEngine::LlamaEngine(const Clock& clock, const Environment& environment)
    : queue_("llama-engine"), session_(queue_, std::cref(clock), std::cref(environment)) {}

LlamaEngine::~LlamaEngine() {
    // The queue runs what is left before it joins: a corpus being indexed stops instead of finishing,
    // and what is still queued (the table's 2,000 texts to tokenize after a rebuild) has nobody to answer.
    ending_.cancel();
    // setCorpus replaces corpusCancel_ under the same mutex.
    std::lock_guard lock(corpusMutex_);
    corpusCancel_.cancel();
}

template <class R, class Work>
void LlamaEngine::run(Executor& caller, Completion<R> done, Work work) {
    // The work holds its own copy of ending_, which shares the flag that the destructor sets.
    session_.postAndReply(
        caller,
        [work = std::move(work), ending = ending_](LlamaSession& session) mutable -> R {
            // R must be default-constructible: a skipped operation still replies, with false for
            // load or 0 for countTokens.
            if (ending.isCancelled()) return R{};
            return work(session);
        },
        std::move(done));
}

template <class Work>
void LlamaEngine::runVoid(Executor& caller, UniqueFunction<void()> done, Work work) {
    session_.postAndReply(
        caller,
        [work = std::move(work), ending = ending_](LlamaSession& session) mutable {
            // Even when the work is skipped, the reply is still posted.
            if (!ending.isCancelled()) work(session);
        },
        std::move(done));
}

void LlamaEngine::load(std::string modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads,
                       Executor& caller, Completion<bool> done) {
    run(caller, std::move(done), [modelPath = std::move(modelPath), contextTokens, threads](LlamaSession& session) {
        return session.load(modelPath, contextTokens, threads);
    });
}

void LlamaEngine::unload(Executor& caller, UniqueFunction<void()> done) {
    runVoid(caller, std::move(done), [](LlamaSession& session) { session.unload(); });
}

void LlamaEngine::setCorpus(std::vector<std::string> texts, Executor& caller, UniqueFunction<void()> done) {
    // One copy goes into corpusCancel_ and one into the queued work, so a cancel through the
    // member reaches this indexing.
    CancelToken cancel;
    {
        // Each corpus replaces the whole of the last one: the one still being indexed is of no more use.
        std::lock_guard lock(corpusMutex_);
        // Done on the calling thread: on the queue, the cancel would wait behind the very indexing
        // it has to stop.
        corpusCancel_.cancel();
        corpusCancel_ = cancel;
    }
    runVoid(caller, std::move(done), [texts = std::move(texts), cancel = std::move(cancel)](LlamaSession& session) {
        session.setCorpus(texts, cancel);
    });
}

void LlamaEngine::generate(PromptText prompt, int maxTokens, LlamaSampling sampling, CancelToken cancel,
                           LlamaTokenCallback onToken, Executor& caller, Completion<GenerationOutcome> done) {
    // The lambda is mutable, so that the callback it owns reaches the session as a non-const
    // object.
    run(caller, std::move(done),
        [prompt = std::move(prompt), maxTokens, sampling = std::move(sampling), cancel = std::move(cancel),
         onToken = std::move(onToken)](LlamaSession& session) mutable {
            return session.generate(prompt, maxTokens, sampling, cancel, onToken);
        });
}

// Asked right after load, this answers for the state that load leaves, as it runs behind it on the
// queue.
void LlamaEngine::isReady(Executor& caller, Completion<bool> done) {
    run(caller, std::move(done), [](LlamaSession& session) { return session.isReady(); });
}

// Called during a generation, it answers once that has ended, so the count is never taken halfway
// through a step.
void LlamaEngine::cachedTokenCount(Executor& caller, Completion<std::size_t> done) {
    run(caller, std::move(done), [](LlamaSession& session) { return session.cachedTokenCount(); });
}

void LlamaEngine::modelPath(Executor& caller, Completion<std::optional<std::string>> done) {
    run(caller, std::move(done), [](LlamaSession& session) { return session.modelPath(); });
}

void LlamaEngine::countTokens(std::string text, Executor& caller, Completion<std::size_t> done) {
    run(caller, std::move(done), [text = std::move(text)](LlamaSession& session) { return session.countTokens(text); });
}

void LlamaEngine::countTokensWithBOS(std::string text, Executor& caller, Completion<std::size_t> done) {
    run(caller, std::move(done),
        [text = std::move(text)](LlamaSession& session) { return session.countTokensWithBOS(text); });
}

// An empty optional is also the reply when the engine ends before the work has run.
void LlamaEngine::sequenceLogProb(std::string context, std::string continuation, Executor& caller,
                                  Completion<std::optional<LlamaSequenceScore>> done) {
    run(caller, std::move(done),
        [context = std::move(context), continuation = std::move(continuation)](LlamaSession& session) {
            return session.sequenceLogProb(context, continuation);
        });
}

// Runs behind an earlier setCorpus, so it does not report on an index that is half built.
void LlamaEngine::hasCorpus(Executor& caller, Completion<bool> done) {
    run(caller, std::move(done), [](LlamaSession& session) { return session.hasCorpus(); });
}

void LlamaEngine::suffixArrayCandidates(std::vector<LlamaToken> after, Executor& caller,
                                        Completion<LlamaCorpusSuffixArray::Match> done) {
    run(caller, std::move(done),
        [after = std::move(after)](LlamaSession& session) { return session.suffixArrayCandidates(after); });
}

void LlamaEngine::tokenizeForCorpus(std::string text, Executor& caller, Completion<std::vector<LlamaToken>> done) {
    run(caller, std::move(done),
        [text = std::move(text)](LlamaSession& session) { return session.tokenizeForCorpus(text); });
}

void LlamaEngine::probePromotion(std::string prefix, std::int64_t matchLen, std::int64_t minCount, float share,
                                 Executor& caller, Completion<PromotionProbe> done) {
    run(caller, std::move(done), [prefix = std::move(prefix), matchLen, minCount, share](LlamaSession& session) {
        return session.probePromotion(prefix, matchLen, minCount, share);
    });
}

}  // namespace murmurelle
