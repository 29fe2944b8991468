#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class PredictorViewModel;
class PreferencesStore;

// Whether an accepted text continues the word its context ends with.
bool deriveMidWordContinuation(std::string_view contextBefore, std::string_view accepted);

// What reaches the personal history: the raw text of a field the user left, and the ghosts accepted
// word by word or whole. Each recording ends in the store, and only what the store kept goes on to the
// predictor's personal data. Main thread only.
class PersonalLearning {
public:
    // What a word-by-word accept brought into the field, for recording it once it ended.
    struct Accepted {
        std::string soFar;
        std::string atPrefix;
        std::optional<std::string> atBundleID;
    };

    PersonalLearning(Executor& main, const Clock& clock, PreferencesStore& store, PredictorViewModel& predictor);
    PersonalLearning(const PersonalLearning&) = delete;
    PersonalLearning& operator=(const PersonalLearning&) = delete;

    // Password managers, the keychain and banks: never recorded into the history.
    static const std::vector<std::string>& historyBlockedBundlePrefixes();
    static bool isBlockedForHistory(const std::optional<std::string>& bundleID);

    // At launch: the history loads, takes in what another run left pending, is pruned once per
    // pruning rule, and the predictor's personal data is rebuilt from it.
    void startHistoryJob();
    // Erases the history and the personal data made from it.
    void clearPersonalization();

    // The text of the focused field at each pass; `fieldLeft` records the last one seen when the
    // focus moved to another application. A text at the revision last seen is not copied again.
    // `fromFieldStart` false: the text is a stretch of a long field, its start a cut.
    void fieldSeen(const std::string& text, std::optional<std::uint64_t> revision, const std::string& bundleID,
                   bool fromFieldStart = true);
    void fieldLeft();
    void recordRawInputIfAllowed(const std::string& text, const std::optional<std::string>& bundleID);
    void recordPartialAcceptanceToHistoryIfAllowed(const Accepted& accepted);
    void recordAcceptanceToHistoryIfAllowed(const std::string& accepted, const std::string& prePrefix,
                                            const std::optional<std::string>& bundleID);

private:
    void storeHistoryEntry(TypingHistoryEntry entry);
    // The start-up job over the history, step by step: loaded, the pending corpus imported, the two
    // clean-ups of low-quality entries, and the personal data rebuilt from what is left.
    void historyLoaded();
    void corpusImported(int added);
    void prunedV2(int deleted);
    void pruneV3();
    void prunedV3(int deleted);
    void rebuildFromHistory();
    void rebuildPersonalization(std::vector<TypingHistoryEntry> entries);
    void ingestStored(const TypingHistoryEntry& entry, std::uint64_t generation, bool stored);

    Executor& main_;
    const Clock& clock_;
    PreferencesStore& store_;
    PredictorViewModel& predictor_;
    std::string rawInputText_;
    bool rawInputFromFieldStart_ = true;
    std::optional<std::uint64_t> rawInputRevision_;
    std::optional<std::string> rawInputBundleID_;
    std::string lastRecordedRawInput_;
    ThreadChecker thread_;
    WeakPtrFactory<PersonalLearning> weakFactory_{this};
};

}  // namespace murmurelle
