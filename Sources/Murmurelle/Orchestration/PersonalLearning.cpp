// What reaches the personal history: the raw text of a field the user left, and the ghosts accepted
// word by word or whole.
#include "Murmurelle/Orchestration/PersonalLearning.h"

#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/BundleBlocklist.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/SecretHeuristic.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

namespace {

constexpr std::size_t minRawInputLength = 8;
constexpr std::size_t maxRawInputLength = 200;
constexpr std::size_t contextTailLength = 80;

bool flagSet(const UserDefaults& defaults, std::string_view key) {
    const auto* value = defaults.value(key);
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

bool deriveMidWordContinuation(std::string_view contextBefore, std::string_view accepted) {
    const auto last = text::lastGrapheme(contextBefore);
    const auto first = text::firstGrapheme(accepted);
    return !last.empty() && !first.empty() && OutputFilter::isWordChar(last) && OutputFilter::isWordChar(first);
}

const std::vector<std::string>& PersonalLearning::historyBlockedBundlePrefixes() {
    static const std::vector<std::string> prefixes{
        "com.1password",
        "com.agilebits.onepassword",
        "com.apple.keychainaccess",
        "com.lastpass",
        "com.dashlane",
        "com.bitwarden",
        "com.boursorama",
        "com.bnpparibas",
        "com.lcl",
        "com.sg",
        "com.creditmutuel",
        "com.revolut",
    };
    return prefixes;
}

bool PersonalLearning::isBlockedForHistory(const std::optional<std::string>& bundleID) {
    if (!bundleID) return true;
    if (bundleBlocklist().contains(*bundleID)) return true;
    for (const auto& prefix : historyBlockedBundlePrefixes())
        if (bundleID->starts_with(prefix)) return true;
    return false;
}

PersonalLearning::PersonalLearning(Executor& main, const Clock& clock, PreferencesStore& store,
                                   PredictorViewModel& predictor)
    : main_(main), clock_(clock), store_(store), predictor_(predictor) {}

void PersonalLearning::startHistoryJob() {
    // Each step holds this part weakly and ends the job once it is gone. The flags are set only
    // after their clean-up returned, so a clean-up cut short runs again at the next launch.
    store_.history().load(main_, bindWeak(&PersonalLearning::historyLoaded, weakFactory_.weakPtr()));
}

void PersonalLearning::historyLoaded() {
    auto& history = store_.history();
    // A large corpus takes its time: the history serves as it stands meanwhile, and learns the
    // corpus once it is in.
    history.importPendingIfNeeded(main_, bindWeak(&PersonalLearning::corpusImported, weakFactory_.weakPtr()));
    if (flagSet(store_.defaults(), "corpusPrunedV2")) return pruneV3();
    history.pruneLowQuality(main_, bindWeak(&PersonalLearning::prunedV2, weakFactory_.weakPtr()));
}

void PersonalLearning::corpusImported(int added) {
    if (added != 0) rebuildFromHistory();
}

void PersonalLearning::prunedV2(int deleted) {
    store_.defaults().set("corpusPrunedV2", true);
    Log::info(LogModule::context, "corpus_prune_v2_done", deleted);
    pruneV3();
}

void PersonalLearning::pruneV3() {
    if (flagSet(store_.defaults(), "corpusPrunedV3")) return rebuildFromHistory();
    store_.history().pruneLowQuality(main_, bindWeak(&PersonalLearning::prunedV3, weakFactory_.weakPtr()));
}

void PersonalLearning::prunedV3(int deleted) {
    store_.defaults().set("corpusPrunedV3", true);
    Log::info(LogModule::context, "corpus_prune_v3_done", deleted);
    rebuildFromHistory();
}

void PersonalLearning::rebuildFromHistory() {
    store_.history().allEntries(main_, bindWeak(&PersonalLearning::rebuildPersonalization, weakFactory_.weakPtr()));
}

void PersonalLearning::rebuildPersonalization(std::vector<TypingHistoryEntry> entries) {
    predictor_.rebuildPersonalization(std::move(entries), nullptr);
}

void PersonalLearning::clearPersonalization() {
    // The job holds the store and the predictor, which live as long as the program.
    auto& predictor = predictor_;
    store_.history().clear(main_, [&predictor] { predictor.rebuildPersonalization({}, nullptr); });
}

void PersonalLearning::fieldSeen(const std::string& text, std::optional<std::uint64_t> revision,
                                 const std::string& bundleID, bool fromFieldStart) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!revision || revision != rawInputRevision_) {
        rawInputText_ = text;
        rawInputFromFieldStart_ = fromFieldStart;
    }
    rawInputRevision_ = revision;
    rawInputBundleID_ = bundleID;
}

void PersonalLearning::fieldLeft() {
    recordRawInputIfAllowed(rawInputText_, rawInputBundleID_);
}

void PersonalLearning::recordRawInputIfAllowed(const std::string& text, const std::optional<std::string>& bundleID) {
    if (!store_.personalizationEnabled.get() || !store_.storeWithoutAccepted.get() || !bundleID) return;
    // A record that starts inside a word is not the user's text: a long field's stretch and the cut
    // to the last characters begin at a word's start.
    const std::string_view whole =
        rawInputFromFieldStart_ ? std::string_view(text) : HistoryTextFilters::fromFirstWholeWord(text::trimmed(text));
    const std::string trimmed(
        text::trimmed(HistoryTextFilters::wordAlignedSuffix(text::trimmed(whole), maxRawInputLength)));
    if (text::graphemeCount(trimmed) < minRawInputLength || trimmed == lastRecordedRawInput_) return;
    if (isBlockedForHistory(bundleID)) return;

    lastRecordedRawInput_ = trimmed;
    storeHistoryEntry(TypingHistoryEntry{
        .timestamp = clock_.wallNow(),
        .contextBefore = {},
        .accepted = trimmed,
        .bundleID = bundleID,
        .midWordContinuation = std::nullopt,
        .source = EntrySource::prose,
    });
    Log::info(LogModule::context, "raw_input_recorded");
}

void PersonalLearning::recordPartialAcceptanceToHistoryIfAllowed(const Accepted& accepted) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (accepted.soFar.empty() || !store_.personalizationEnabled.get()) return;
    if (isBlockedForHistory(accepted.atBundleID)) return;
    std::string context = SecretHeuristic::contextTail(accepted.atPrefix, contextTailLength);
    const bool midWord = deriveMidWordContinuation(context, accepted.soFar);
    storeHistoryEntry(TypingHistoryEntry{
        .timestamp = clock_.wallNow(),
        .contextBefore = std::move(context),
        .accepted = accepted.soFar,
        .bundleID = accepted.atBundleID,
        .midWordContinuation = midWord,
        .source = EntrySource::accept,
    });
}

void PersonalLearning::recordAcceptanceToHistoryIfAllowed(const std::string& accepted, const std::string& prePrefix,
                                                          const std::optional<std::string>& bundleID) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!store_.personalizationEnabled.get() || isBlockedForHistory(bundleID)) return;
    // A dictionary completion says nothing about how the user writes.
    if (predictor_.suggestionSource.get() == SuggestionSource::wordComplete) return;
    std::string context = SecretHeuristic::contextTail(prePrefix, contextTailLength);
    const bool midWord = deriveMidWordContinuation(context, accepted);
    storeHistoryEntry(TypingHistoryEntry{
        .timestamp = clock_.wallNow(),
        .contextBefore = std::move(context),
        .accepted = accepted,
        .bundleID = bundleID,
        .midWordContinuation = midWord,
        .source = EntrySource::accept,
    });
}

void PersonalLearning::storeHistoryEntry(TypingHistoryEntry entry) {
    // What the user typed comes back as ghost text: it is kept as a field may receive it.
    entry.accepted = OutputFilter::forHostField(entry.accepted);
    entry.contextBefore = OutputFilter::forHostField(entry.contextBefore);
    if (text::trimmed(entry.accepted).empty()) return;
    if (entry.midWordContinuation)
        entry.midWordContinuation = deriveMidWordContinuation(entry.contextBefore, entry.accepted);
    auto& history = store_.history();
    // A clear asked for while the entry is on its way erases it from the store; the generation keeps it
    // out of the personal data as well.
    const std::uint64_t generation = history.generation();
    history.append(entry, main_, bindWeak(&PersonalLearning::ingestStored, weakFactory_.weakPtr(), entry, generation));
}

void PersonalLearning::ingestStored(const TypingHistoryEntry& entry, std::uint64_t generation, bool stored) {
    if (stored) predictor_.ingestAccepted(entry, generation, nullptr);
}

}  // namespace murmurelle
