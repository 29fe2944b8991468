/*
 * Answers each request from the cheapest source that will do. predict publishes an instant ghost
 * first, looks in the completion cache once the text is long enough and the model ready, and hands
 * a generation job to the model when the cache does not settle it. Suggestion, suggestionSource
 * and predictedForPrefix are the shared result, set by whichever step wins, while the policy and
 * the planner keep their own state beside them. The order of the steps matters, because later ones
 * read what earlier ones left in those members. cancel empties the result but keeps the cached
 * completions.
 */
#include "Murmurelle/Orchestration/PredictorViewModel.h"

#include "Murmurelle/Orchestration/PredictTrace.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePrompt/SuggestionPromptPieces.h"

#include <cmath>
#include <utility>

namespace murmurelle {

namespace {

// A letter or a digit, judged on the first code point of the last character.
bool endsWithWordCharacter(std::string_view text) {
    // An empty text has no last character and gives false. An e followed by a combining accent
    // counts as a letter, because its first code point is the e.
    const auto last = text::codePoints(text::lastGrapheme(text));
    return !last.empty() && (text::isLetter(last.front()) || text::isNumber(last.front()));
}

// Trimmed of spaces and tabs only: newlines count as content for the model gate.
std::string_view trimmedBlanks(std::string_view text) {
    // Once a first non-blank is found a last one exists too, so the length below cannot wrap. "Hi
    // " gives 2 characters and stops at the gate in predict, while "Hi\n" keeps its newline, gives
    // 3 and passes.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The cast drops the fraction instead of rounding: 0.678 is logged as 67.
std::int64_t percent(float value) {
    return static_cast<std::int64_t>(value * 100.0f);
}

// Lower-cases the text alone, so the needle must already be in lower case.
bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    return text::lowercased(text).find(needle) != std::string::npos;
}

// Both marks are looked for anywhere in the identifier, not just at its end.
bool isInstructionModel(std::string_view modelId) {
    return containsIgnoringCase(modelId, "-it") || containsIgnoringCase(modelId, "instruct");
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order here:
// typoDetector_ must stay declared before prefixCorrector_, which is built from it. The 6 given to
// the policy matches the default of maxWords_; change them together.
PredictorViewModel::PredictorViewModel(const std::string& ggufModelID, PredictorParts parts)
    : main_(parts.main),
      clock_(parts.clock),
      environment_(parts.environment),
      typoDetector_(parts.spellChecker),
      prefixCorrector_(typoDetector_),
      ngramModel_(parts.ngramQueue),
      wordCompleter_(parts.spellChecker),
      policy_(6, parts.spellChecker, parts.clock, parts.environment),
      ngramQueue_(parts.ngramQueue),
      ggufModelID_(ggufModelID),
      recognizer_(parts.recognizer),
      runtime_(std::make_unique<ModelRuntime>(std::string(ModelRuntime::defaultCompanionModelId), ggufModelID,
                                              parts.main, parts.midWordPolicy, parts.recognizer,
                                              std::move(parts.engine), parts.gpuGate, parts.environment)) {
    if (parts.loadRefusals) runtime_->rememberLoadRefusalsIn(std::move(*parts.loadRefusals));
}

// The policy is told the limit separately, as an int, while the cache route and the generation job
// read maxWords_. Assigning the member alone would leave the two apart.
void PredictorViewModel::setMaxWords(std::int64_t value) {
    maxWords_ = value;
    policy_.updateMaxWords(static_cast<int>(maxWords_));
}

// Both cancels run before any member is destroyed. The second stops the build of the lexicon and
// the searched prose, which runs on the n-gram queue.
PredictorViewModel::~PredictorViewModel() {
    planner_.cancel();
    namesBuild_.cancel();
}

void PredictorViewModel::predict(const std::string& prefix, const std::string& contextPrefix,
                                 const std::string& customInstructions, const std::optional<AXSnapshot>& axSnapshot) {
    MURMURELLE_CHECK_THREAD(thread_);
    // The tail is what the routes match and score; the whole prefix is kept for predictedForPrefix
    // and the job.
    const std::string tail(text::graphemeSuffix(prefix, tailLimit));
    updateContextFingerprint(axSnapshot);
    predictTrace("predict_called", {tail});
    adoptCarriedGhost();
    const InstantGhost instant = showInstantGhost(prefix, tail);
    const GenerationModes modes = generationModes(tail, instant.text.empty());

    // Loading the model is not this call's business.
    if (text::graphemeCount(trimmedBlanks(tail)) <= 2 || !isModelReady()) return;
    // True also means a remembered empty answer, so the model is not asked in that case either.
    if (showFromCaches(prefix, tail)) return;
    startModelRoute(ModelRouteInputs{prefix, tail, contextPrefix, customInstructions, axSnapshot, instant, modes});
}

// A completion made for another kind of field is not reused.
void PredictorViewModel::updateContextFingerprint(const std::optional<AXSnapshot>& axSnapshot) {
    // Joins five fields by position, a missing one leaving its place empty: a snapshot with just
    // the role "A" gives "|A|||", and no snapshot gives "||||". The same word as role or as
    // subrole therefore gives different fingerprints.
    std::string fingerprint;
    bool first = true;
    for (const auto member : {&AXSnapshot::bundleID, &AXSnapshot::role, &AXSnapshot::subrole, &AXSnapshot::placeholder,
                              &AXSnapshot::help}) {
        // exchange returns true on the first pass alone, so no separator comes before the first
        // field.
        if (!std::exchange(first, false)) fingerprint += '|';
        if (axSnapshot && (*axSnapshot).*member) fingerprint += *((*axSnapshot).*member);
    }
    cache_.updateContextFingerprint(fingerprint);
}

// A ghost carried over from the history or a cache is the model's own from now on.
void PredictorViewModel::adoptCarriedGhost() {
    policy_.beginPredict();
    // The policy's source wins over the published one when it has any; equal values are not set
    // again.
    if (policy_.currentSource() != SuggestionSource::none && policy_.currentSource() != suggestionSource.get())
        suggestionSource.set(policy_.currentSource());
    // Read again because the line above may just have changed it. A word completion keeps its
    // label, which showInstantGhost relies on to hold it steady.
    const auto carried = suggestionSource.get();
    if (carried == SuggestionSource::history || carried == SuggestionSource::cache ||
        carried == SuggestionSource::undoCache)
        suggestionSource.set(SuggestionSource::llm);
}

// The history, the lexicon and the word list answer at once; a shown word completion stays unless
// the new one extends it.
PredictorViewModel::InstantGhost PredictorViewModel::showInstantGhost(const std::string& prefix,
                                                                      const std::string& tail) {
    // The text is cut to a single line first, then loses a leading repeat of what the tail already
    // says; either step may leave nothing, even when the policy gave an answer.
    const auto update = policy_.routeInstant(tail, *historySnapshot_, wordCompleter_, &learnedLexicon_);
    InstantGhost instant{
        SuggestionPolicy::dedupLeadingRepeat(OutputFilter::singleLine(update ? update->text : std::string()), tail),
        update ? update->source : SuggestionSource::none};
    // Returning here leaves the ghost on show and its prefix as they were.
    if (instant.text.empty()) return instant;

    const std::string& shown = suggestion.get();
    const bool bothWordCompletions =
        suggestionSource.get() == SuggestionSource::wordComplete && instant.source == SuggestionSource::wordComplete;
    // With "lo" on show, "lo world" extends it and replaces it, while "go" does not and is
    // dropped. Case is ignored, and an empty shown text is extended by any non-empty one.
    const bool extendsShown = text::graphemeCount(shown) < text::graphemeCount(instant.text) &&
                              text::lowercased(instant.text).starts_with(text::lowercased(shown));
    if (bothWordCompletions && !extendsShown) {
        Log::info(LogModule::predictor, "ghost_keep_stable", static_cast<std::int64_t>(text::graphemeCount(shown)));
        predictTrace("ghost_keep_stable", {shown, instant.text});
    } else {
        // The policy gets the text before French typography is applied; the published suggestion
        // gets it after.
        policy_.applyGhost(instant.text, instant.source, update->score, tail);
        suggestion.set(OutputFilter::normalizeFrenchTypography(instant.text));
        suggestionSource.set(instant.source);
    }
    // Set in both branches: a kept ghost now belongs to the new prefix too. The returned ghost is
    // the new one, even when the older stays on show.
    predictedForPrefix.set(prefix);
    return instant;
}

// Mid-word, a short or unfinished word may go to the larger model; with no instant ghost, a finished
// word may get a longer one.
PredictorViewModel::GenerationModes PredictorViewModel::generationModes(const std::string& tail,
                                                                        bool noInstantGhost) const {
    // The two modes do not exclude each other. With no instant ghost and both switches on, a
    // trailing word of three characters escalates by its length, and if the rules also find it
    // complete it asks for a long ghost as well. A trailing word of four or more escalates only
    // while incomplete.
    const bool midWord = endsWithWordCharacter(tail);
    return GenerationModes{
        .escalate = SuggestionPolicy::Tuning::midWordEscalationEnabled(environment_) && noInstantGhost && midWord &&
                    (text::graphemeCount(wordRuns::trailingPartialWord(tail)) < 4 ||
                     !policy_.rules().defaultPartialWordIsComplete(tail)),
        .longGhost = SuggestionPolicy::Tuning::midWordLongGhostEnabled(environment_) && noInstantGhost &&
                     (tail.empty() || !midWord || policy_.rules().defaultPartialWordIsComplete(tail)),
    };
}

// The language, the corrected tail and the prompt's pieces, handed to a generation that detaches
// the one before it.
void PredictorViewModel::startModelRoute(const ModelRouteInputs& in) {
    // When no language is detected the last one stands, so a short or mixed tail keeps the
    // language of earlier text.
    if (auto language = ModelRuntime::detectLanguage(in.tail, recognizer_)) lastDetectedLanguage_ = std::move(language);
    const auto& language = lastDetectedLanguage_;
    // The correction goes to the model's side of the job; userTail below stays as typed.
    const std::string correctedTail =
        prefixCorrectionEnabled_ ? prefixCorrector_.correctedPrefix(in.tail, language) : in.tail;

    const std::string baseSystem = ModelRuntime::buildSystemPrompt(language);
    auto sections = SuggestionPromptPieces::sections(baseSystem, in.customInstructions, in.contextPrefix);
    SuggestionPromptPieces::FieldLines field;
    if (const auto& snapshot = in.axSnapshot)
        field = SuggestionPromptPieces::fieldLines(
            {snapshot->role, snapshot->subrole, snapshot->placeholder, snapshot->help, snapshot->textAfterCaret});
    // Traced before the sections are moved into the job.
    predictTrace("final_prompt", {sections.systemMessage, sections.basePreamble, correctedTail});

    // The earlier generation is detached rather than waited for, and its handle travels to the new
    // job as `detached`. The cache is invalidated first whenever there was one.
    auto begun = planner_.beginGenerationDetachingPrevious();
    if (begun.previousTask) {
        cache_.invalidate(KVCacheHolder::InvalidationReason::explicit_);
        Log::info(LogModule::predictor, "kv_cache_invalidate_on_cancel");
    }

    // ModelRouteInputs holds references to predict's arguments and locals, which end with that
    // call, so the job is given values of its own. The history is shared through its pointer, not
    // copied.
    startGenerationJob(GenerationJobInputs{
        .detached = std::move(begun.previousTask),
        .correctedTail = correctedTail,
        .basePreamble = std::move(sections.basePreamble),
        .strength = personalizationStrength_,
        .history = historySnapshot_,
        .userTail = in.tail,
        .prefix = in.prefix,
        .contextPrefix = in.contextPrefix,
        .customInstructions = in.customInstructions,
        .snapshot = in.axSnapshot,
        .maxTokens = maxTokens_,
        .maxWords = maxWords_,
        .language = language,
        .token = begun.token,
        .instructionModel = isInstructionModel(modelId_),
        .systemMessage = std::move(sections.systemMessage),
        .baseSystem = baseSystem,
        .trimmedInstructions = std::move(sections.instructions),
        .trimmedContext = std::move(sections.context),
        .fieldContext = std::move(field.fieldContext),
        .afterCursor = std::move(field.afterCursor),
        .escalate = in.modes.escalate,
        .longGhost = in.modes.longGhost,
        .instantGhost = in.instant.text,
        .instantSource = in.instant.source,
    });
}

// The user's own prose, greetings left out, for the few-shot examples.
std::vector<TypingHistoryEntry> PredictorViewModel::examplesPool(const std::vector<TypingHistoryEntry>& history) {
    // Entries keep the order of the history given.
    std::vector<TypingHistoryEntry> examples;
    for (const auto& entry : history)
        if (entry.source == EntrySource::prose && !SuggestionPolicy::isGreetingLike(entry.accepted, 3, 24))
            examples.push_back(entry);
    return examples;
}

// True means the question is settled, with a ghost or with a known empty answer; false sends
// predict on to the model.
bool PredictorViewModel::showFromCaches(const std::string& prefix, const std::string& tail) {
    const auto maxWords = static_cast<int>(maxWords_);
    if (auto cached = cache_.lookup(tail)) {
        if (cached->empty()) {
            // A generation for this very tail ended with nothing: do not ask again.
            Log::info(LogModule::predictor, "cache_hit", 0);
            predictTrace("cache_hit");
            return true;
        }
        // Capped before scoring, so the score judges the words that would be shown.
        const std::string cut = OutputFilter::capToWords(*cached, maxWords);
        const float value = policy_.rules().score(SuggestionSource::cache, cut, tail).value();
        if (value >= cacheShowFloor) {
            suggestion.set(OutputFilter::normalizeFrenchTypography(OutputFilter::singleLine(cut)));
            predictedForPrefix.set(prefix);
            suggestionSource.set(SuggestionSource::cache);
            // Stops a generation begun for an earlier text now that the cache has answered.
            planner_.cancel();
            Log::info(LogModule::predictor, "cache_hit", percent(value));
            predictTrace("cache_hit", {*cached, traceScore(value)});
            return true;
        }
        Log::info(LogModule::predictor, "cache_gate_block", percent(value));
        // A blocked completion does not end the search: the deleted-text lookup below still runs.
        predictTrace("cache_gate_block", {*cached, traceScore(value)});
    }

    // The user deleted back into a tail we completed before: offer what was deleted, and its completion.
    if (auto extension = cache_.longestExtendingKey(tail)) {
        // For the key "hello world" and the tail "hello wo", this restores "rld"; a stored
        // suggestion " again" then makes "rld again". The length is counted in graphemes, as the
        // tail is.
        const std::string restored(text::dropGraphemePrefix(extension->key, text::graphemeCount(tail)));
        if (!restored.empty()) {
            // The restored words count towards the word limit too.
            const std::string cut = OutputFilter::capToWords(restored + extension->suggestion, maxWords);
            const float value = policy_.rules().score(SuggestionSource::undoCache, cut, tail).value();
            if (value >= SuggestionPolicy::Tuning::undoCacheFloor(environment_)) {
                planner_.cancel();
                suggestion.set(OutputFilter::singleLine(cut));
                predictedForPrefix.set(prefix);
                suggestionSource.set(SuggestionSource::undoCache);
                Log::info(LogModule::predictor, "cache_undo_hit", percent(value));
                predictTrace("cache_undo_hit",
                             {extension->key, restored, extension->suggestion, cut, traceScore(value)});
                return true;
            }
            Log::info(LogModule::predictor, "cache_undo_gate_block", percent(value));
            predictTrace("cache_undo_gate_block", {extension->key, traceScore(value)});
        }
    }
    return false;
}

// The policy learns the reason before it is reset, so reset has to stay last. The completion cache
// is left alone, and a later predict may answer from it.
void PredictorViewModel::cancel(LifecycleEndReason reason) {
    MURMURELLE_CHECK_THREAD(thread_);
    policy_.endLifecycle(reason);
    planner_.cancel();
    suggestion.set({});
    predictedForPrefix.set({});
    suggestionSource.set(SuggestionSource::none);
    policy_.reset();
}

// An old ghost can outlive a predict that found no instant one. It is stale when the generation
// emitted nothing either and something is still displayed.
bool PredictorViewModel::shouldClearStaleGhost(bool emittedGhost, std::string_view instantGhost,
                                               std::string_view displayedSuggestion) {
    return !emittedGhost && instantGhost.empty() && !displayedSuggestion.empty();
}

// Judges ghosts that start a new word: after "the", " a" is a stub and " cat" is not. A ghost
// joined to the typed word gives false here and belongs to isMidWordStub.
bool PredictorViewModel::isNextWordStub(std::string_view userTail, std::string_view ghost) {
    if (endsWithWordCharacter(userTail) && (ghost.empty() || ghost.front() != ' ')) return false;
    // A ghost that is empty or all spaces finds no other character; min turns that into the end of
    // the text, the rest is empty and it counts as a stub.
    const auto rest = ghost.substr(std::min(ghost.find_first_not_of(' '), ghost.size()));
    return text::graphemeCount(rest) < 2;
}

// Judges ghosts that continue the typed word: after "hous", "e" is a stub and "ehold" is not. An
// empty ghost counts as one as well.
bool PredictorViewModel::isMidWordStub(std::string_view userTail, std::string_view ghost) {
    if (userTail.empty() || !endsWithWordCharacter(userTail) || ghost.starts_with(' ')) return false;
    return text::graphemeCount(ghost) < 2;
}

// The identifier kept here is what swapGGUF compares with, so a later swap to the same one does
// nothing.
void PredictorViewModel::configureInitialGGUF(const std::string& ggufModelID) {
    ggufModelID_ = ggufModelID;
    runtime_->configureInitialGGUF(ggufModelID);
}

}  // namespace murmurelle
