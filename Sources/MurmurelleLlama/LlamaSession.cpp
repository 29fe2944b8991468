/*
 * Ties one model to the prompt cache bookkeeping and the corpus indexes, and runs generations and
 * scoring on them. kvSlots_ records which tokens the context's memory holds, so each step here
 * that replaces the model or wipes that memory clears it as well. generate() and sequenceLogProb()
 * first reload a model whose file has changed, then work on the context. setCorpus() needs a
 * loaded model, because its indexes are made of that model's token ids.
 */
#include "MurmurelleLlama/Private/LlamaSession.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/Private/LlamaGenerator.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {

LlamaSession::LlamaSession(const Clock& clock, const Environment& environment)
    : clock_(clock), environment_(environment) {}

bool LlamaSession::load(const std::string& modelPath, std::uint32_t contextTokens,
                        std::optional<std::int32_t> threads) {
    if (model_.isLoaded() && model_.loadedPath() == modelPath) return true;  // the cache stays warm
    // Cleared even if the load then fails: the model drops its old context before it tries the new
    // file.
    kvSlots_.clear();
    return model_.load(modelPath, contextTokens, threads);
}

// Returns whether a model is loaded afterwards. If the changed file cannot be loaded, the old
// model is gone as well, and later calls return false until load() succeeds.
bool LlamaSession::reloadIfModelFileChanged() {
    if (!model_.fileChanged()) return model_.isLoaded();
    Log::warn(LogModule::predictor, "llama_model_file_changed");
    kvSlots_.clear();  // its tokens were decoded by the model that goes
    return model_.reload();
}

void LlamaSession::unload() {
    model_.unload();
    kvSlots_.clear();
}

std::size_t LlamaSession::countTokens(std::string_view text) const {
    return model_.tokenize(text, /*addSpecial=*/false, /*parseSpecial=*/false).size();
}

std::size_t LlamaSession::countTokensWithBOS(std::string_view text) const {
    return model_.tokenize(text, /*addSpecial=*/true, /*parseSpecial=*/false).size();
}

// Scores the continuation token by token, each given all tokens before it. An empty continuation
// gives a score of 0 over 0 tokens; an absent result means that there is no model, the text does
// not fit or decoding failed.
std::optional<LlamaSequenceScore> LlamaSession::sequenceLogProb(std::string_view context,
                                                                std::string_view continuation) {
    if (!reloadIfModelFileChanged()) return std::nullopt;
    if (continuation.empty()) return LlamaSequenceScore{};
    std::vector<LlamaToken> prefix = model_.tokenize(context, true, false);
    const std::vector<LlamaToken> whole =
        model_.tokenize(std::string(context) + std::string(continuation), true, false);
    // Joining the texts can change the tokens at the seam, so the tail starts where the two lists
    // part. With 1 7 8 for the context and 1 7 9 4 for the whole, the prefix is cut to 1 7 and the
    // tail is 9 4.
    const auto common =
        std::size_t(std::mismatch(prefix.begin(), prefix.end(), whole.begin(), whole.end()).first - prefix.begin());
    prefix.resize(common);
    std::vector<LlamaToken> tail(whole.begin() + std::ptrdiff_t(common), whole.end());
    if (tail.empty()) return LlamaSequenceScore{};
    if (prefix.size() + tail.size() > std::size_t(model_.contextLength())) return std::nullopt;
    if (prefix.size() > std::size_t(model_.batchLength())) return std::nullopt;  // one batch at most

    llama_context* ctx = model_.context();
    // Negative arguments stand for every sequence and every position, so no cached prompt can
    // influence the score.
    if (llama_memory_t memory = llama_get_memory(ctx)) llama_memory_seq_rm(memory, -1, -1, -1);
    kvSlots_.clear();  // the next generation recomputes its prompt
    if (llama_decode(ctx, llama_batch_get_one(prefix.data(), std::int32_t(prefix.size()))) != 0) {
        return std::nullopt;
    }
    const std::int32_t n = model_.vocabularySize();
    LlamaSequenceScore score;
    for (LlamaToken token : tail) {
        const float* logits = llama_get_logits_ith(ctx, -1);
        if (!logits) return std::nullopt;
        // The best logit is subtracted before exponentiating, so no term exceeds 1 and the sum
        // cannot overflow. Two logits of 1000 give a sum of 2 and, for either token, 0 - ln 2,
        // about -0.69.
        const float best = *std::max_element(logits, logits + n);
        double sum = 0;
        for (std::int32_t i = 0; i < n; ++i) sum += std::exp(double(logits[i]) - double(best));
        score.sumLogProb += double(logits[token]) - double(best) - std::log(sum);
        // Decoded after its own score is taken: this call replaces the logits with those for the
        // next token.
        if (llama_decode(ctx, llama_batch_get_one(&token, 1)) != 0) return std::nullopt;
    }
    score.tokenCount = std::int64_t(tail.size());
    return score;
}

// Replaces both indexes. The old ones go first, so without a model, or after a cancel during
// tokenizing, both are left empty rather than out of date.
void LlamaSession::setCorpus(const std::vector<std::string>& texts, const CancelToken& cancel) {
    corpusNgram_.clear();
    corpusSuffixArray_.clear();
    if (!model_.isLoaded()) return;
    std::vector<std::vector<LlamaToken>> entries;
    for (const std::string& text : texts) {
        // A history at its cap takes seconds to index: a quit, or a newer corpus, does not wait for it.
        if (cancel.isCancelled()) {
            corpusNgram_.clear();
            return;
        }
        const std::string_view trimmed = text::trimmed(text);
        if (trimmed.empty()) continue;
        std::vector<LlamaToken> ids = tokenizeForCorpus(trimmed);
        // The n-gram counts read the ids before the move below hands them to the suffix array's
        // input.
        corpusNgram_.ingest(ids);
        entries.push_back(std::move(ids));
    }
    // When the build does not finish, the finished n-gram counts go too, so that the corpus is not
    // half in use.
    if (!corpusSuffixArray_.build(entries, cancel)) {
        corpusNgram_.clear();
        return;
    }
    if (!corpusNgram_.bigram.empty()) Log::info(LogModule::predictor, "corpus_ngram_built");
    if (!corpusSuffixArray_.isEmpty()) Log::info(LogModule::predictor, "corpus_suffix_array_built");
}

LlamaCorpusSuffixArray::Match LlamaSession::suffixArrayCandidates(std::span<const LlamaToken> after) const {
    return corpusSuffixArray_.longestMatch(after);
}

std::vector<LlamaToken> LlamaSession::tokenizeForCorpus(std::string_view text) const {
    return model_.tokenize(text, /*addSpecial=*/false, /*parseSpecial=*/false);
}

// Looks up the end of the prefix, at most maxMatchLen tokens, and applies the three thresholds to
// what follows it in the corpus. Without a match, all fields keep their defaults.
LlamaPromotionProbe LlamaSession::probePromotion(std::string_view prefix, std::int64_t matchLen, std::int64_t minCount,
                                                 float share) const {
    if (prefix.empty()) return {};
    const std::vector<LlamaToken> ids = tokenizeForCorpus(prefix);
    const std::span<const LlamaToken> all(ids);
    const auto match =
        corpusSuffixArray_.longestMatch(all.last(std::min(all.size(), LlamaCorpusSuffixArray::maxMatchLen)));
    if (match.matchLength == 0) return {};
    LlamaPromotionProbe probe;
    probe.matchLen = std::int64_t(match.matchLength);
    for (const auto& [token, count] : match.candidates) {
        probe.topCount = std::max(probe.topCount, count);
        probe.total += count;
    }
    probe.share = probe.total > 0 ? float(probe.topCount) / float(probe.total) : 0;
    // Counts of 4 and 1 give a top of 4 and a total of 5; at a share of 0.6 the bar is 3, so the
    // share test passes. The total is taken as at least 1, so that a positive share cannot be met
    // by no continuations at all.
    probe.wouldArm = probe.matchLen >= matchLen && probe.topCount >= minCount &&
                     float(probe.topCount) >= share * float(std::max<std::int64_t>(probe.total, 1));
    return probe;
}

GenerationOutcome LlamaSession::generate(const PromptText& prompt, int maxTokens, const LlamaSampling& sampling,
                                         const CancelToken& cancel, LlamaTokenCallback& onToken) {
    reloadIfModelFileChanged();  // without a model left, the generation fails as without one
    // Made after the reload check, so that the generator meets slots already emptied if the model
    // was replaced.
    LlamaGenerator generator({model_, kvSlots_, corpusNgram_, corpusSuffixArray_}, clock_, environment_);
    return generator.run(prompt, maxTokens, sampling, cancel, onToken);
}

}  // namespace murmurelle
