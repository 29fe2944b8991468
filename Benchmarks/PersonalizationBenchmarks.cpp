// What rebuilding the personal data costs at the history's size limit, and one similar-history query
// as a generation makes it. The n-gram ids come from a real vocabulary (Gemma's, loaded without
// weights), so rows and successor lists have their real shapes.
#include "MurmurellePersonalization/EntryText.h"
#include "MurmurellePersonalization/LearnedLexicon.h"
#include "MurmurellePersonalization/NgramCounts.h"
#include "MurmurellePersonalization/SimilarHistoryRetrieval.h"

#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>
#include <ggml-backend.h>
#include <llama.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

// Every benchmark here works on one synthetic history, drawn from a seeded generator and kept in a
// function static. tokenizedHistory() turns it into id sequences through the one shared Tokenizer,
// so counting can be timed apart from tokenizing. The results come together in main, which looks
// the timings up by benchmark name and works out the tokenizer's share by subtraction.
constexpr int kEntries = 2000;  // the history's cap

const char* const kWords[] = {
    "je",       "te",        "vous",     "nous",        "le",       "la",       "les",      "un",        "une",
    "des",      "et",        "mais",     "donc",        "pour",     "avec",     "sans",     "dans",      "sur",
    "chez",     "rapport",   "réunion",  "demain",      "matin",    "soir",     "projet",   "client",    "facture",
    "envoyer",  "relire",    "merci",    "bien",        "reçu",     "dossier",  "semaine",  "prochaine", "budget",
    "équipe",   "version",   "document", "rendez-vous", "appel",    "message",  "question", "réponse",   "avant",
    "après",    "vendredi",  "lundi",    "premier",     "dernier",  "point",    "suite",    "retour",    "validation",
    "planning", "livraison", "commande", "été",         "année",    "objectif", "mail",     "pièce",     "jointe",
    "compte",   "rendu",     "the",      "meeting",     "tomorrow", "report",   "thanks",   "please",    "review",
    "draft",    "deadline",  "update",
};
const char* const kNames[] = {"Martin", "Lyon",     "Étienne", "Dupont", "Marseille", "Acme",
                              "Claire", "Bordeaux", "Nadia",   "Orange", "Lefèvre",   "Genève"};

// The generator comes in by reference, so each call continues its sequence. One more or one fewer
// draw here changes the text of every later entry.
std::string sentence(std::mt19937& random, int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i) text += ' ';
        // From the second word on, about one word in nine is a capitalised name. The test on i
        // comes first, so the opening word makes no draw for this choice.
        if (i > 0 && random() % 9 == 0)
            text += kNames[random() % std::size(kNames)];
        else
            text += kWords[random() % std::size(kWords)];
    }
    return text;
}

const std::vector<TypingHistoryEntry>& history() {
    // The lambda runs once, on the first call, and later callers share the same list. With a
    // constant seed, mt19937 gives the same numbers on each run, so timings are taken over the
    // same choices of words.
    static const std::vector<TypingHistoryEntry> entries = [] {
        std::mt19937 random(20240611);
        std::vector<TypingHistoryEntry> list;
        for (int i = 0; i < kEntries; ++i) {
            TypingHistoryEntry entry;
            // About two entries in three get a context. random() % 12 gives 0 to 11, so a context
            // has 4 to 15 words, and the accepted text below has 3 to 22 by the same sum.
            entry.contextBefore = random() % 3 ? sentence(random, 4 + random() % 12) + "." : "";
            entry.accepted = sentence(random, 3 + random() % 20);
            entry.source = random() % 2 ? EntrySource::prose : EntrySource::accept;
            list.push_back(std::move(entry));
        }
        return list;
    }();
    return entries;
}

// Gemma's tokenizer when its vocabulary file is there, else one id per word.
class Tokenizer {
public:
    Tokenizer() {
        // Installed before any other llama call, so the messages of loading are dropped too. A
        // null callback would bring back llama's default output to stderr.
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        ggml_backend_load_all_from_path(MURMURELLE_LLAMA_LIB_DIR);
        llama_backend_init();
        llama_model_params params = llama_model_default_params();
        // Tokenizing needs the vocabulary alone, so the weights are left out of the load.
        params.vocab_only = true;
        // A failed load gives null, and model_ then stays null for good: that is what sends
        // operator() to byWords().
        model_ = llama_model_load_from_file(MURMURELLE_LLAMA_MODELS_DIR "/ggml-vocab-gemma-4.gguf", params);
        if (!model_) std::fprintf(stderr, "no Gemma vocabulary: n-grams count words instead of tokens\n");
    }
    ~Tokenizer() {
        if (model_) llama_model_free(model_);
    }

    // Gives the ids of one text, from Gemma's vocabulary or, without it, from the word table. The
    // benchmarks run either way, but their n-gram figures then describe different ids.
    std::vector<std::int64_t> operator()(std::string_view text) {
        if (!model_) return byWords(text);
        const llama_vocab* vocab = llama_model_get_vocab(model_);
        // Room for one id per byte of text, and eight more.
        std::vector<llama_token> tokens(text.size() + 8);
        // The two false flags keep special tokens such as a start marker from being added, and
        // have text that looks like one read as plain text.
        const std::int32_t n = llama_tokenize(vocab, text.data(), std::int32_t(text.size()), tokens.data(),
                                              std::int32_t(tokens.size()), false, false);
        // llama_tokenize returns a negative number when the buffer is too small, and such a text
        // then counts as having no ids.
        if (n < 0) return {};
        return {tokens.begin(), tokens.begin() + n};
    }

private:
    std::vector<std::int64_t> byWords(std::string_view text) {
        std::vector<std::int64_t> ids;
        std::size_t start = 0;
        // With <= the end of the text still yields a word, so an empty text gives one id, that of
        // the empty word. For "je te", start goes 0, 3, 6 and the loop ends, since 6 is past the
        // size of 5.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(' ', start), text.size());
            // The table's size is read before the insertion, so a new word takes the next free
            // number, while emplace leaves a known word's id alone. On an empty table, "je te je"
            // gives 0, 1, 0.
            ids.push_back(words_.emplace(std::string(text.substr(start, end - start)), words_.size()).first->second);
            start = end + 1;
        }
        return ids;
    }

    llama_model* model_ = nullptr;
    // Kept between calls, so a word has the same id in every entry; without that, n-grams of
    // different entries could not add up.
    std::map<std::string, std::int64_t> words_;
};

Tokenizer& tokenizer() {
    static Tokenizer instance;
    return instance;
}

const std::vector<std::vector<std::int64_t>>& tokenizedHistory() {
    static const auto sequences = [] {
        std::vector<std::vector<std::int64_t>> list;
        for (const auto& entry : history()) list.push_back(tokenizer()(entryText(entry)));
        return list;
    }();
    return sequences;
}

void LexiconRebuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LearnedLexicon::build(history(), LearnedLexicon::defaultStopwords()));
}
BENCHMARK(LexiconRebuild)->Unit(benchmark::kMillisecond);

// What the model's queue does: clear, then count every text's ids.
void NgramRebuildCounting(benchmark::State& state) {
    // Fetched before the loop, which leaves tokenizing out of this figure.
    const auto& sequences = tokenizedHistory();
    NgramCounts counts;
    for (auto _ : state) {
        counts.clear();
        for (const auto& ids : sequences) counts.ingest(ids);
        // Reading a total after the ingests gives the loop a result that the optimiser must keep.
        benchmark::DoNotOptimize(counts.bigramTotal());
    }
}
BENCHMARK(NgramRebuildCounting)->Unit(benchmark::kMillisecond);

// The whole rebuild as the application runs it, the tokenizer included.
void NgramRebuildWithTokenizer(benchmark::State& state) {
    tokenizedHistory();  // loads the vocabulary outside the timing
    NgramCounts counts;
    for (auto _ : state) {
        counts.clear();
        // Tokenizes each entry again on purpose, where NgramRebuildCounting uses the kept ids. The
        // gap between the two is the tokenizer's cost.
        for (const auto& entry : history()) counts.ingest(tokenizer()(entryText(entry)));
        benchmark::DoNotOptimize(counts.bigramTotal());
    }
}
BENCHMARK(NgramRebuildWithTokenizer)->Unit(benchmark::kMillisecond);

// One generation's examples: rank the whole history against a tail, then build the block.
void SimilarHistoryQuery(benchmark::State& state) {
    // The tail shares words with kWords and a name with kNames, such as "rapport", "vendredi" and
    // "Claire", so the generated entries have something to match.
    const std::string tail =
        "Bonjour Claire, merci pour le rapport de la réunion de vendredi. Je relis le "
        "document avec l'équipe et je vous envoie la version";
    for (auto _ : state) {
        const auto ranked = SimilarHistoryRetrieval::rank(history(), tail, 3);
        benchmark::DoNotOptimize(SimilarHistoryRetrieval::buildExamplesBlock(ranked, 400));
    }
}
BENCHMARK(SimilarHistoryQuery)->Unit(benchmark::kMillisecond);

// A snapshot per generation: shared rows against a copy of them, each followed by the one ingest
// that an accepted text brings (which is where sharing pays its copy).
void SnapshotShared(benchmark::State& state) {
    NgramCounts counts;
    for (const auto& ids : tokenizedHistory()) counts.ingest(ids);
    for (auto _ : state) {
        // The snapshot lives for one pass, so letting go of it is timed along with taking it.
        NgramSnapshot snapshot = counts.snapshot();
        benchmark::DoNotOptimize(snapshot.isEmpty());
    }
}
BENCHMARK(SnapshotShared)->Unit(benchmark::kMicrosecond);

void SnapshotEagerCopy(benchmark::State& state) {
    NgramCounts counts;
    for (const auto& ids : tokenizedHistory()) counts.ingest(ids);
    // Taken once before the loop, so the figure covers building a snapshot from these rows and not
    // the call to snapshot().
    const NgramSnapshot shared = counts.snapshot();
    for (auto _ : state) {
        NgramSnapshot copy(shared.bigramRowEntries(), shared.bigramRowTotal(), shared.trigramRowEntries(),
                           shared.trigramRowTotal(), shared.laplace());
        benchmark::DoNotOptimize(copy.isEmpty());
    }
}
BENCHMARK(SnapshotEagerCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        // The names must match the benchmark functions registered above; renaming one means
        // changing it here as well.
        auto ms = [&reporter](const char* name) { return reporter.milliseconds(name); };
        std::printf("\n%d history entries:\n", murmurelle::kEntries);
        // Tokenizing is the whole rebuild less the counting: 30 ms and 10 ms would print 20 ms.
        // They are separate measurements, so noise in either shows up in the difference.
        std::printf("  rebuild lexicon %.2f ms + n-grams %.2f ms (of which counting %.2f ms, tokenizing %.2f ms)\n",
                    ms("LexiconRebuild"), ms("NgramRebuildWithTokenizer"), ms("NgramRebuildCounting"),
                    ms("NgramRebuildWithTokenizer") - ms("NgramRebuildCounting"));
        std::printf("  one similar-history query %.2f ms\n", ms("SimilarHistoryQuery"));
        if (auto ratio = reporter.ratio("SnapshotEagerCopy", "SnapshotShared"))
            std::printf("  snapshot: an eager copy costs %.0f x a shared one\n", *ratio);
    });
}
