/*
 * Counts which token came after each token and after each adjacent pair, and answers a lookup from
 * the pair's counts before falling back to the single token's.
 */
#include "MurmurelleLlama/LlamaCorpusNgram.h"

namespace murmurelle {

// candidates returns a reference, so its empty answer needs static lifetime.
static const LlamaTokenCounts kNoCounts;

void LlamaCorpusNgram::ingest(std::span<const LlamaToken> t) {
    if (t.size() < 2) return;
    for (std::size_t i = 1; i < t.size(); ++i) {
        bigram[t[i - 1]][t[i]] += 1;
        // Tokens 5, 6, 7 add 6→7 to bigram and (5, 6)→7 to trigram.
        if (i >= 2) trigram[pairKey(t[i - 2], t[i - 1])][t[i]] += 1;
    }
}

void LlamaCorpusNgram::clear() {
    bigram.clear();
    trigram.clear();
}

const LlamaTokenCounts& LlamaCorpusNgram::candidates(std::span<const LlamaToken> c) const {
    if (c.size() >= 2) {
        const auto found = trigram.find(pairKey(c[c.size() - 2], c.back()));
        if (found != trigram.end() && !found->second.empty()) return found->second;
    }
    if (!c.empty()) {
        const auto found = bigram.find(c.back());
        if (found != bigram.end()) return found->second;
    }
    return kNoCounts;
}

}  // namespace murmurelle
