// What reaches the personal history: the raw text of a field the user left, and the ghosts accepted
// word by word or whole. Each recording ends in the store, and only what the store kept goes on to the
// predictor's personal data.
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/SecretHeuristic.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

namespace {

constexpr std::size_t minRawInputLength = 8;
constexpr std::size_t maxRawInputLength = 200;
constexpr std::size_t contextTailLength = 80;

}  // namespace

bool deriveMidWordContinuation(std::string_view contextBefore, std::string_view accepted) {
    const auto last = text::lastGrapheme(contextBefore);
    const auto first = text::firstGrapheme(accepted);
    return !last.empty() && !first.empty() && OutputFilter::isWordChar(last) && OutputFilter::isWordChar(first);
}

const std::vector<std::string>& MurmurelleAppDelegate::historyBlockedBundlePrefixes() {
    static const std::vector<std::string> prefixes{
        "com.1password", "com.agilebits.onepassword", "com.apple.keychainaccess", "com.lastpass",
        "com.dashlane",  "com.bitwarden",             "com.boursorama",           "com.bnpparibas",
        "com.lcl",       "com.sg",                    "com.creditmutuel",         "com.revolut",
    };
    return prefixes;
}

bool MurmurelleAppDelegate::isBlockedForHistory(const std::optional<std::string>& bundleID) {
    if (!bundleID) return true;
    if (bundleBlocklist().contains(*bundleID)) return true;
    for (const auto& prefix : historyBlockedBundlePrefixes())
        if (bundleID->starts_with(prefix)) return true;
    return false;
}

void MurmurelleAppDelegate::recordRawInputIfAllowed(const std::string& text, const std::optional<std::string>& bundleID) {
    if (!store_.personalizationEnabled.get() || !store_.storeWithoutAccepted.get() || !bundleID) return;
    const std::string trimmed(text::trimmed(text));
    if (text::graphemeCount(trimmed) < minRawInputLength || trimmed == lastRecordedRawInput_) return;
    if (isBlockedForHistory(bundleID)) return;

    lastRecordedRawInput_ = trimmed;
    storeHistoryEntry(TypingHistoryEntry{
        .timestamp = parts_.clock.wallNow(),
        .contextBefore = {},
        .accepted = std::string(text::graphemeSuffix(trimmed, maxRawInputLength)),
        .bundleID = bundleID,
        .midWordContinuation = std::nullopt,
        .source = EntrySource::prose,
    });
    Log::info(LogModule::context, "raw_input_recorded");
}

void MurmurelleAppDelegate::recordPartialAcceptanceToHistoryIfAllowed() {
    if (partialAcceptedSoFar_.empty() || !store_.personalizationEnabled.get()) return;
    // A chunk the host refused never reached the field: learnt, it could come back as a suggestion.
    if (failedPartialAcceptRun_ == partialAcceptRun_) return;
    if (isBlockedForHistory(partialAcceptedAtBundleID_)) return;
    std::string context = SecretHeuristic::contextTail(partialAcceptedAtPrefix_, contextTailLength);
    const bool midWord = deriveMidWordContinuation(context, partialAcceptedSoFar_);
    storeHistoryEntry(TypingHistoryEntry{
        .timestamp = parts_.clock.wallNow(),
        .contextBefore = std::move(context),
        .accepted = partialAcceptedSoFar_,
        .bundleID = partialAcceptedAtBundleID_,
        .midWordContinuation = midWord,
        .source = EntrySource::accept,
    });
}

void MurmurelleAppDelegate::recordAcceptanceToHistoryIfAllowed(const std::string& accepted,
                                                               const std::string& prePrefix,
                                                               const std::optional<std::string>& bundleID) {
    if (!store_.personalizationEnabled.get() || isBlockedForHistory(bundleID)) return;
    // A dictionary completion says nothing about how the user writes.
    if (predictor_.suggestionSource.get() == SuggestionSource::wordComplete) return;
    std::string context = SecretHeuristic::contextTail(prePrefix, contextTailLength);
    const bool midWord = deriveMidWordContinuation(context, accepted);
    storeHistoryEntry(TypingHistoryEntry{
        .timestamp = parts_.clock.wallNow(),
        .contextBefore = std::move(context),
        .accepted = accepted,
        .bundleID = bundleID,
        .midWordContinuation = midWord,
        .source = EntrySource::accept,
    });
}

void MurmurelleAppDelegate::storeHistoryEntry(TypingHistoryEntry entry) {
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
    history.append(entry, main_, [weak = weak(), entry, generation](bool stored) mutable {
        auto self = weak.lock();
        if (!self || !stored) return;
        self->predictor_.ingestAccepted(std::move(entry), generation, nullptr);
    });
}

}  // namespace murmurelle
