/*
 * Wraps each operation on the counts in a closure and hands it to counts_, together with the
 * executor that gets the reply. A call may return before its work runs, so arguments are moved
 * into the closure. NgramCounts is touched only inside these closures, which is why nothing here
 * locks.
 */
#include "MurmurellePersonalization/NgramModel.h"

#include "MurmurellePersonalization/NgramCounts.h"

namespace murmurelle {

NgramModel::NgramModel(Executor& queue, std::optional<std::string> tokenizerTag)
    : counts_(queue, std::move(tokenizerTag)) {}

// Defined here because the header only forward-declares NgramCounts, and destroying counts_ is
// compiled here with the full type.
NgramModel::~NgramModel() = default;

// Callers name R explicitly, since it cannot be deduced from a lambda.
template <class R>
void NgramModel::run(Executor& caller, UniqueFunction<R(NgramCounts&)> work, UniqueFunction<void(R)> done) {
    counts_.postAndReply(caller, std::move(work), std::move(done));
}

// A separate overload, because void(R) cannot be formed with R = void.
void NgramModel::run(Executor& caller, UniqueFunction<void(NgramCounts&)> work, UniqueFunction<void()> done) {
    counts_.postAndReply(caller, std::move(work), std::move(done));
}

void NgramModel::tokenizerTag(Executor& caller, UniqueFunction<void(std::optional<std::string>)> done) {
    // The lambda returns by value, so the tag is copied on the queue and no reference into the
    // counts reaches the caller.
    run<std::optional<std::string>>(
        caller, [](NgramCounts& counts) { return counts.tokenizerTag(); }, std::move(done));
}

void NgramModel::setTokenizerTag(std::string tag, Executor& caller, UniqueFunction<void()> done) {
    run(
        caller, [tag = std::move(tag)](NgramCounts& counts) mutable { counts.setTokenizerTag(std::move(tag)); },
        std::move(done));
}

void NgramModel::clear(Executor& caller, UniqueFunction<void()> done) {
    run(
        caller, [](NgramCounts& counts) { counts.clear(); }, std::move(done));
}

void NgramModel::isEmpty(Executor& caller, UniqueFunction<void(bool)> done) {
    run<bool>(
        caller, [](NgramCounts& counts) { return counts.isEmpty(); }, std::move(done));
}

void NgramModel::ingest(std::vector<std::int64_t> tokens, Executor& caller, UniqueFunction<void()> done) {
    run(
        caller, [tokens = std::move(tokens)](NgramCounts& counts) { counts.ingest(tokens); }, std::move(done));
}

void NgramModel::ingestTexts(std::vector<std::string> texts, NgramTokenize tokenize, Executor& caller,
                             UniqueFunction<void()> done) {
    run(
        caller,
        [texts = std::move(texts), tokenize = std::move(tokenize)](NgramCounts& counts) {
            // One ingest per text: {1, 2} and {3, 4} never count 2 before 3. The batch is a single
            // operation, so no other sees it half counted.
            for (const std::string& text : texts) counts.ingest(tokenize(text));
        },
        std::move(done));
}

void NgramModel::candidates(std::vector<std::int64_t> context, Executor& caller,
                            UniqueFunction<void(std::vector<NgramCandidate>)> done) {
    run<std::vector<NgramCandidate>>(
        caller, [context = std::move(context)](NgramCounts& counts) { return counts.candidates(context); },
        std::move(done));
}

void NgramModel::bonus(std::int64_t nextToken, std::vector<std::int64_t> context, Executor& caller,
                       UniqueFunction<void(float)> done) {
    run<float>(
        caller,
        [nextToken, context = std::move(context)](NgramCounts& counts) { return counts.bonus(nextToken, context); },
        std::move(done));
}

void NgramModel::snapshot(Executor& caller, UniqueFunction<void(NgramSnapshot)> done) {
    // Taken on the queue, so a later ingest finds the rows shared and copies them before writing.
    run<NgramSnapshot>(
        caller, [](NgramCounts& counts) { return counts.snapshot(); }, std::move(done));
}

}  // namespace murmurelle
