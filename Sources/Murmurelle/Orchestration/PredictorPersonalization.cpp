// The predictor's personal data, rebuilt from the whole history or extended by one stored entry: the
// snapshot the instant route reads, the learned names, the engine's corpus and the n-gram table.
#include "Murmurelle/Orchestration/PredictorViewModel.h"

#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

namespace {

std::vector<std::string> corpusOf(const std::vector<TypingHistoryEntry>& entries) {
    std::vector<std::string> corpus;
    corpus.reserve(entries.size());
    for (const auto& entry : entries) corpus.push_back(PredictorViewModel::corpusString(entry));
    return corpus;
}

}  // namespace

std::string PredictorViewModel::corpusString(const TypingHistoryEntry& entry) {
    if (entry.contextBefore.empty()) return entry.accepted;
    return entry.contextBefore + " " + entry.accepted;
}

bool PredictorViewModel::historyClearedSince(std::uint64_t generation) const {
    return history_ && history_->generation() != generation;
}

void PredictorViewModel::rebuildPersonalization(std::vector<TypingHistoryEntry> entries, UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    const std::uint64_t generation = history_ ? history_->generation() : 0;
    historySnapshot_.assign(entries.rbegin(), entries.rend());
    learnedLexicon_ = LearnedLexicon::build(historySnapshot_, LearnedLexicon::defaultStopwords());
    std::vector<std::string> corpus = corpusOf(entries);
    runtime_->setCorpus(corpus,
                        guarded(lifetime_.watch(), [this, corpus, generation, done = std::move(done)]() mutable {
                            const auto container = runtime_->container();
                            if (!container || historyClearedSince(generation)) {
                                if (!container) personalizationNeedsHistory_ = true;
                                if (done) done();
                                return;
                            }
                            personalizationNeedsHistory_ = false;
                            // Queued on the table's executor ahead of every ingest below, which come back from the
                            // tokenizer.
                            ngramModel_.clear(main_);
                            ngramModel_.setTokenizerTag(modelId_, main_);
                            ingestTokens(container, std::move(corpus), generation, std::move(done));
                        }));
}

void PredictorViewModel::ingestAccepted(TypingHistoryEntry entry, std::uint64_t generation,
                                        UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (historyClearedSince(generation)) {
        if (done) main_.post(std::move(done));
        return;
    }
    historySnapshot_.insert(historySnapshot_.begin(), entry);
    if (historySnapshot_.size() > ingestedSnapshotLimit) historySnapshot_.resize(ingestedSnapshotLimit);
    learnedLexicon_ = LearnedLexicon::build(historySnapshot_, LearnedLexicon::defaultStopwords());
    runtime_->setCorpus(
        corpusOf(historySnapshot_),
        guarded(lifetime_.watch(), [this, entry = std::move(entry), generation, done = std::move(done)]() mutable {
            const auto container = runtime_->container();
            if (!container || historyClearedSince(generation)) {
                // The table misses this entry until it is built again.
                if (!container) personalizationNeedsHistory_ = true;
                if (done) done();
                return;
            }
            ingestTokens(container, {corpusString(entry)}, generation, std::move(done));
        }));
}

void PredictorViewModel::handCorpusToEngine(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    runtime_->setCorpus(corpusOf(historySnapshot_), guarded(lifetime_.watch(), [done = std::move(done)]() mutable {
                            if (done) done();
                        }));
}

// Every text goes to the tokenizer at once; its answers come back in order, so the table ingests the
// sequences in the history's order. A clear asked for meanwhile drops what is still on its way.
void PredictorViewModel::ingestTokens(std::shared_ptr<const CompanionModelContainer> container,
                                      std::vector<std::string> texts, std::uint64_t generation,
                                      UniqueFunction<void()> done) {
    if (texts.empty()) {
        if (done) done();
        return;
    }
    const std::size_t last = texts.size() - 1;
    auto finish = std::make_shared<UniqueFunction<void()>>(std::move(done));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        container->tokenize(std::move(texts[i]), main_,
                            guarded(lifetime_.watch(), [this, generation, finish,
                                                        isLast = i == last](std::vector<std::int64_t> ids) mutable {
                                if (historyClearedSince(generation)) {
                                    if (isLast && *finish) (*finish)();
                                    return;
                                }
                                UniqueFunction<void()> then;
                                if (isLast)
                                    then = [finish] {
                                        if (*finish) (*finish)();
                                    };
                                ngramModel_.ingest(std::move(ids), main_, std::move(then));
                            }));
    }
}

}  // namespace murmurelle
