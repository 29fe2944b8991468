// The predictor's personal data, rebuilt from the whole history or extended by one stored entry: the
// snapshot the instant route reads, the learned names, the engine's corpus and the n-gram table.
#include "Murmurelle/Orchestration/PredictorViewModel.h"

#include "MurmurelleBase/PostAndReply.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include <algorithm>

namespace murmurelle {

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
    // Reversed in place and moved: a full history is megabytes, which the main thread does not copy.
    std::reverse(entries.begin(), entries.end());
    historySnapshot_ = std::make_shared<const Snapshot>(std::move(entries));
    corpusOfSnapshot(true, [this, generation, done = std::move(done)](std::vector<std::string> corpus,
                                                                      std::vector<std::string> table) mutable {
        runtime_->setCorpus(std::move(corpus), guarded(lifetime_.watch(), [this, table = std::move(table), generation,
                                                                           done = std::move(done)]() mutable {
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
                                ingestTokens(container, std::move(table), generation, std::move(done));
                            }));
    });
    learnFromSnapshot();
}

void PredictorViewModel::ingestAccepted(TypingHistoryEntry entry, std::uint64_t generation,
                                        UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (historyClearedSince(generation)) {
        if (done) main_.post(std::move(done));
        return;
    }
    Snapshot snapshot;
    snapshot.reserve(std::min(historySnapshot_->size() + 1, ingestedSnapshotLimit));
    snapshot.push_back(entry);
    for (const auto& kept : *historySnapshot_) {
        if (snapshot.size() == ingestedSnapshotLimit) break;
        snapshot.push_back(kept);
    }
    historySnapshot_ = std::make_shared<const Snapshot>(std::move(snapshot));
    corpusOfSnapshot(false, [this, entry = std::move(entry), generation, done = std::move(done)](
                                std::vector<std::string> corpus, std::vector<std::string>) mutable {
        runtime_->setCorpus(std::move(corpus), guarded(lifetime_.watch(), [this, entry = std::move(entry), generation,
                                                                           done = std::move(done)]() mutable {
                                const auto container = runtime_->container();
                                if (!container || historyClearedSince(generation)) {
                                    // The table misses this entry until it is built again.
                                    if (!container) personalizationNeedsHistory_ = true;
                                    if (done) done();
                                    return;
                                }
                                ingestTokens(container, {corpusString(entry)}, generation, std::move(done));
                            }));
    });
    learnFromSnapshot();
}

void PredictorViewModel::handCorpusToEngine(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    corpusOfSnapshot(
        false, [this, done = std::move(done)](std::vector<std::string> corpus, std::vector<std::string>) mutable {
            runtime_->setCorpus(std::move(corpus), guarded(lifetime_.watch(), [done = std::move(done)]() mutable {
                                    if (done) done();
                                }));
        });
}

void PredictorViewModel::corpusOfSnapshot(
    bool oldestFirst, UniqueFunction<void(std::vector<std::string> engine, std::vector<std::string> table)> then) {
    struct Texts {
        std::vector<std::string> engine, table;
    };
    postAndReply(
        ngramQueue_, main_, lifetime_.watch(),
        [snapshot = historySnapshot_, oldestFirst] {
            Texts texts;
            texts.engine.reserve(snapshot->size());
            if (oldestFirst)
                for (auto entry = snapshot->rbegin(); entry != snapshot->rend(); ++entry)
                    texts.engine.push_back(corpusString(*entry));
            else
                for (const auto& entry : *snapshot) texts.engine.push_back(corpusString(entry));
            texts.table = texts.engine;
            return texts;
        },
        [then = std::move(then)](Texts texts) mutable { then(std::move(texts.engine), std::move(texts.table)); });
}

// Over a full history of long texts the names and the searched prose take a second to make: on the n-gram
// table's queue, not the main thread. Until they come back the ones made before answer; an empty history
// empties them at once. A newer snapshot, or the predictor's end, stops the build under way and drops
// what it made.
void PredictorViewModel::learnFromSnapshot() {
    namesBuild_.cancel();
    namesBuild_ = CancelToken();
    const std::uint64_t build = ++namesBuilds_;
    // From the first snapshot on, the instant route searches only what comes back from here: left to
    // make it itself, its first keystroke would spend the build on the main thread.
    if (build == 1) policy_.adoptProse(HistoryCorpus(policy_.rules()));
    if (historySnapshot_->empty()) {
        learnedLexicon_ = {};
        policy_.adoptProse(HistoryCorpus(policy_.rules()));
        return;
    }
    struct Learnt {
        LearnedLexicon lexicon;
        HistoryCorpus prose;
    };
    postAndReply(
        ngramQueue_, main_, lifetime_.watch(),
        [snapshot = historySnapshot_, rules = policy_.rules(), cancel = namesBuild_] {
            return Learnt{LearnedLexicon::build(*snapshot, LearnedLexicon::defaultStopwords(), cancel),
                          SuggestionPolicyEngine::proseCorpus(rules, *snapshot, cancel)};
        },
        [this, build](Learnt learnt) {
            if (build != namesBuilds_) return;
            learnedLexicon_ = std::move(learnt.lexicon);
            policy_.adoptProse(std::move(learnt.prose));
        });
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
