#include "Murmurelle/Orchestration/PredictorViewModel.h"

#include "Murmurelle/Orchestration/PredictTrace.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePrompt/PromptBuilder.h"

#include <cmath>

namespace murmurelle {

namespace {

// A letter or a digit, judged on the first code point of the last character.
bool endsWithWordCharacter(std::string_view text) {
    const auto last = text::codePoints(text::lastGrapheme(text));
    return !last.empty() && (text::isLetter(last.front()) || text::isNumber(last.front()));
}

std::string trimmedCopy(std::string_view text) { return std::string(text::trimmed(text)); }

// Trimmed of spaces and tabs only: newlines count as content for the model gate.
std::string_view trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::int64_t percent(float value) { return static_cast<std::int64_t>(value * 100.0f); }

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    return text::lowercased(text).find(needle) != std::string::npos;
}

}  // namespace

PredictorViewModel::PredictorViewModel(const std::string& ggufModelID, PredictorParts parts)
    : main_(parts.main),
      clock_(parts.clock),
      environment_(parts.environment),
      typoDetector_(parts.spellChecker),
      prefixCorrector_(typoDetector_),
      ngramModel_(parts.ngramQueue),
      wordCompleter_(parts.spellChecker),
      policy_(6, parts.spellChecker, parts.clock, parts.environment),
      ggufModelID_(ggufModelID),
      recognizer_(parts.recognizer),
      runtime_(std::make_unique<ModelRuntime>(std::string(ModelRuntime::defaultCompanionModelId), ggufModelID,
                                              parts.main, parts.midWordPolicy, parts.recognizer,
                                              std::move(parts.engine), parts.gpuGate, parts.environment)) {}

void PredictorViewModel::setMaxWords(std::int64_t value) {
    maxWords_ = value;
    policy_.updateMaxWords(static_cast<int>(maxWords_));
}

PredictorViewModel::~PredictorViewModel() { planner_.cancel(); }

void PredictorViewModel::predict(const std::string& prefix, const std::string& contextPrefix,
                                 const std::string& customInstructions, const std::optional<AXSnapshot>& axSnapshot) {
    MURMURELLE_CHECK_THREAD(thread_);
    // 1. The user's tail.
    const std::string tail(text::graphemeSuffix(prefix, tailLimit));

    // 2. The field's identity: a completion made for another kind of field is not reused.
    const auto part = [&](const std::optional<std::string> AXSnapshot::*member) {
        return axSnapshot && (*axSnapshot).*member ? *((*axSnapshot).*member) : std::string();
    };
    cache_.updateContextFingerprint(join({part(&AXSnapshot::bundleID), part(&AXSnapshot::role),
                                          part(&AXSnapshot::subrole), part(&AXSnapshot::placeholder),
                                          part(&AXSnapshot::help)},
                                         "|"));
    predictTrace("predict_called", {tail});

    // 4. A ghost carried over is the model's own from now on.
    policy_.beginPredict();
    if (policy_.currentSource() != SuggestionSource::none && policy_.currentSource() != suggestionSource.get())
        suggestionSource.set(policy_.currentSource());
    const auto carried = suggestionSource.get();
    if (carried == SuggestionSource::history || carried == SuggestionSource::cache ||
        carried == SuggestionSource::undoCache)
        suggestionSource.set(SuggestionSource::llm);

    // 5. The instant route.
    const auto update = policy_.routeInstant(tail, historySnapshot_, wordCompleter_, &learnedLexicon_);
    const std::string instantGhost =
        SuggestionPolicy::dedupLeadingRepeat(OutputFilter::singleLine(update ? update->text : std::string()), tail);
    const SuggestionSource instantSource = update ? update->source : SuggestionSource::none;

    // 6.
    if (!instantGhost.empty()) {
        const std::string& shown = suggestion.get();
        const bool bothWordCompletions = suggestionSource.get() == SuggestionSource::wordComplete &&
                                         instantSource == SuggestionSource::wordComplete;
        const bool extendsShown = text::graphemeCount(shown) < text::graphemeCount(instantGhost) &&
                                  text::lowercased(instantGhost).starts_with(text::lowercased(shown));
        if (bothWordCompletions && !extendsShown) {
            Log::info(LogModule::predictor, "ghost_keep_stable", static_cast<std::int64_t>(text::graphemeCount(shown)));
            predictTrace("ghost_keep_stable", {shown, instantGhost});
            predictedForPrefix.set(prefix);
        } else {
            policy_.applyGhost(instantGhost, instantSource, update->score, tail);
            suggestion.set(OutputFilter::normalizeFrenchTypography(instantGhost));
            suggestionSource.set(instantSource);
            predictedForPrefix.set(prefix);
        }
    }

    // 7. The mode flags of the generation job.
    const bool midWord = endsWithWordCharacter(tail);
    const bool escalate = SuggestionPolicy::Tuning::midWordEscalationEnabled(environment_) && instantGhost.empty() &&
                          midWord &&
                          (text::graphemeCount(wordRuns::trailingPartialWord(tail)) < 4 ||
                           !policy_.rules().defaultPartialWordIsComplete(tail));
    const bool longGhost = SuggestionPolicy::Tuning::midWordLongGhostEnabled(environment_) && instantGhost.empty() &&
                           (tail.empty() || !midWord || policy_.rules().defaultPartialWordIsComplete(tail));

    // 8. The model gate; loading the model is not this call's business.
    if (text::graphemeCount(trimmedBlanks(tail)) <= 2 || !isModelReady()) return;

    // 9, 10.
    if (showFromCaches(prefix, tail)) return;

    // 11.
    if (auto language = ModelRuntime::detectLanguage(tail, recognizer_)) lastDetectedLanguage_ = std::move(language);
    const auto& language = lastDetectedLanguage_;

    // 12.
    const std::string correctedTail = prefixCorrectionEnabled_
                                          ? prefixCorrector_.correctedPrefix(tail, language)
                                          : tail;

    // 13. The prompt's pieces.
    const std::string baseSystem = ModelRuntime::buildSystemPrompt(language);
    const std::string instructions = trimmedCopy(customInstructions);
    const std::string context = trimmedCopy(contextPrefix);
    std::vector<std::string> systemPieces{baseSystem};
    std::vector<std::string> preamblePieces;
    if (!customInstructions.empty()) {
        systemPieces.push_back("Style and persona:\n" + instructions);
        preamblePieces.push_back(instructions);
    }
    if (!contextPrefix.empty()) {
        systemPieces.push_back("Context:\n" + context);
        preamblePieces.push_back(context);
    }
    const std::string systemMessage = join(systemPieces, "\n\n");
    const std::string basePreamble = preamblePieces.empty() ? std::string() : join(preamblePieces, "\n\n") + "\n\n";

    std::vector<std::string> fieldLines;
    std::string afterCursor;
    if (axSnapshot) {
        if (auto label = PromptBuilder::roleLabelFR(axSnapshot->role, axSnapshot->subrole))
            fieldLines.push_back("Champ : " + *label + ".");
        const std::string placeholder = trimmedCopy(axSnapshot->placeholder.value_or(""));
        if (!placeholder.empty()) fieldLines.push_back("Placeholder : « " + placeholder + " ».");
        const std::string help = trimmedCopy(axSnapshot->help.value_or(""));
        if (!help.empty()) fieldLines.push_back("Aide : « " + help + " ».");
        const std::string after = trimmedCopy(axSnapshot->textAfterCaret.value_or(""));
        if (!after.empty()) afterCursor = "Suite du texte (à ne pas répéter) : « " + after + " ».";
    }
    predictTrace("final_prompt", {systemMessage, basePreamble, correctedTail});

    // 14.
    const bool instructionModel = containsIgnoringCase(modelId_, "-it") || containsIgnoringCase(modelId_, "instruct");

    // 15-17.
    auto begun = planner_.beginGenerationDetachingPrevious();
    std::vector<TypingHistoryEntry> examples;
    for (const auto& entry : historySnapshot_)
        if (entry.source == EntrySource::prose && !SuggestionPolicy::isGreetingLike(entry.accepted, 3, 24))
            examples.push_back(entry);
    if (begun.previousTask) {
        cache_.invalidate(KVCacheHolder::InvalidationReason::explicit_);
        Log::info(LogModule::predictor, "kv_cache_invalidate_on_cancel");
    }

    // 18, 19.
    startGenerationJob(GenerationJobInputs{
        .detached = std::move(begun.previousTask),
        .correctedTail = correctedTail,
        .basePreamble = basePreamble,
        .strength = personalizationStrength_,
        .examplesPool = std::move(examples),
        .userTail = tail,
        .prefix = prefix,
        .contextPrefix = contextPrefix,
        .customInstructions = customInstructions,
        .snapshot = axSnapshot,
        .maxTokens = maxTokens_,
        .maxWords = maxWords_,
        .language = language,
        .token = begun.token,
        .instructionModel = instructionModel,
        .systemMessage = systemMessage,
        .baseSystem = baseSystem,
        .trimmedInstructions = instructions,
        .trimmedContext = context,
        .fieldContext = join(fieldLines, "\n"),
        .afterCursor = afterCursor,
        .escalate = escalate,
        .longGhost = longGhost,
        .instantGhost = instantGhost,
        .instantSource = instantSource,
    });
}

bool PredictorViewModel::showFromCaches(const std::string& prefix, const std::string& tail) {
    const auto maxWords = static_cast<int>(maxWords_);
    if (auto cached = cache_.lookup(tail)) {
        if (cached->empty()) {
            // A generation for this very tail ended with nothing: do not ask again.
            Log::info(LogModule::predictor, "cache_hit", 0);
            predictTrace("cache_hit");
            return true;
        }
        const std::string cut = OutputFilter::capToWords(*cached, maxWords);
        const float value = policy_.rules().score(SuggestionSource::cache, cut, tail).value();
        if (value >= cacheShowFloor) {
            suggestion.set(OutputFilter::normalizeFrenchTypography(OutputFilter::singleLine(cut)));
            predictedForPrefix.set(prefix);
            suggestionSource.set(SuggestionSource::cache);
            planner_.cancel();
            Log::info(LogModule::predictor, "cache_hit", percent(value));
            predictTrace("cache_hit", {*cached, traceScore(value)});
            return true;
        }
        Log::info(LogModule::predictor, "cache_gate_block", percent(value));
        predictTrace("cache_gate_block", {*cached, traceScore(value)});
    }

    // The user deleted back into a tail we completed before: offer what was deleted, and its completion.
    if (auto extension = cache_.longestExtendingKey(tail)) {
        const std::string restored(text::dropGraphemePrefix(extension->key, text::graphemeCount(tail)));
        if (!restored.empty()) {
            const std::string cut = OutputFilter::capToWords(restored + extension->suggestion, maxWords);
            const float value = policy_.rules().score(SuggestionSource::undoCache, cut, tail).value();
            if (value >= SuggestionPolicy::Tuning::undoCacheFloor(environment_)) {
                planner_.cancel();
                suggestion.set(OutputFilter::singleLine(cut));
                predictedForPrefix.set(prefix);
                suggestionSource.set(SuggestionSource::undoCache);
                Log::info(LogModule::predictor, "cache_undo_hit", percent(value));
                predictTrace("cache_undo_hit", {extension->key, restored, extension->suggestion, cut, traceScore(value)});
                return true;
            }
            Log::info(LogModule::predictor, "cache_undo_gate_block", percent(value));
            predictTrace("cache_undo_gate_block", {extension->key, traceScore(value)});
        }
    }
    return false;
}


void PredictorViewModel::cancel(LifecycleEndReason reason) {
    MURMURELLE_CHECK_THREAD(thread_);
    policy_.endLifecycle(reason);
    planner_.cancel();
    suggestion.set({});
    predictedForPrefix.set({});
    suggestionSource.set(SuggestionSource::none);
    policy_.reset();
}

bool PredictorViewModel::shouldClearStaleGhost(bool emittedGhost, std::string_view instantGhost,
                                               std::string_view displayedSuggestion) {
    return !emittedGhost && instantGhost.empty() && !displayedSuggestion.empty();
}

bool PredictorViewModel::isNextWordStub(std::string_view userTail, std::string_view ghost) {
    if (endsWithWordCharacter(userTail) && (ghost.empty() || ghost.front() != ' ')) return false;
    const auto rest = ghost.substr(std::min(ghost.find_first_not_of(' '), ghost.size()));
    return text::graphemeCount(rest) < 2;
}

bool PredictorViewModel::isMidWordStub(std::string_view userTail, std::string_view ghost) {
    if (userTail.empty() || !endsWithWordCharacter(userTail) || ghost.starts_with(' ')) return false;
    return text::graphemeCount(ghost) < 2;
}

void PredictorViewModel::configureInitialGGUF(const std::string& ggufModelID) {
    ggufModelID_ = ggufModelID;
    runtime_->configureInitialGGUF(ggufModelID);
}

}  // namespace murmurelle
