/*
 * Runs the local model on the text around the cursor for three jobs: confirming a half-typed word,
 * streaming a longer continuation, and extending a suggestion by a few words. Each job builds its
 * prompt, opens a bracket on the GPU gate, and lets a per-token step gather text in a shared
 * accumulator; a completion on the main thread then cleans and judges that text. Confirming a word
 * takes one greedy pass and, when that is not decisive, sampled passes one after another that vote
 * on the word. Each opened bracket must be closed once, and this is done before the caller's
 * completion runs. Completions test that the runtime is still alive before they touch its members.
 */
#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleBase/WordRuns.h"

#include "Murmurelle/Runtime/ModelRuntimeText.h"
#include "Murmurelle/Runtime/RuntimeSampling.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/LanguageCheck.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurellePlatform/LanguageRecognizer.h"
#include "MurmurellePlatform/LocaleNames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace murmurelle {

namespace {

using Result = ModelRuntime::MidWordEscalationResult;
using Tuning = SuggestionPolicy::Tuning;

// Minimum first-token probability for the pass whose p1 is read; the sampled passes ask for no
// minimum.
constexpr float firstTokenFloor = 1e-4f;
// Goes only with a temperature above 0; a greedy pass gets 0 here.
constexpr float sampledTopP = 0.9f;
constexpr std::size_t guardMinCharacters = 4;

// No personalisation in these passes.
LlamaSampling passSampling(float temperature, float topP, std::uint32_t seed, float minFirstTokenProb,
                           std::optional<std::string> healPrefix) {
    return RuntimeSampling{temperature, topP, seed, 0, minFirstTokenProb, std::move(healPrefix)}.llamaSampling();
}

// Lets an empty partial word mean "no heal prefix" instead of a prefix of no letters.
std::optional<std::string> unlessEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Reads the request without consuming it, so it must be called before the request, or a field used
// here, is moved away.
PromptText promptFor(const PredictRequest& request) {
    return LlamaPromptBuilder::buildLlamaPrompt(request.systemMessage, request.customInstr, request.ctxPrefix,
                                                request.fieldContextSlot, request.afterCursorSlot, request.llmTail,
                                                request.examplesBlock);
}

bool startsWithBlank(std::string_view text) {
    return !text.empty() && (text.front() == ' ' || text.front() == '\t');
}

// Text made only of blanks gives an empty view. The result points into the argument, which must
// outlive it.
std::string_view withoutLeadingBlanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The accumulator of one pass; the per-token step appends to it on the engine's executor and the
// completion reads it on the main thread, after the last step.
struct PassText {
    std::string text;
    // Counted only by the long continuation's step, which needs it to know when partials may
    // start; it stays 0 in the other passes.
    std::int64_t tokens = 0;
};

// Appends unless cancelled: the step of every pass but the long continuation's.
LlamaTokenCallback appendingStep(std::shared_ptr<PassText> acc, CancelToken cancel) {
    // The step shares ownership of the accumulator, so the text outlives the call that started the
    // pass. Once cancelled it returns false and drops the piece in hand.
    return [acc = std::move(acc), cancel = std::move(cancel)](std::string_view piece) {
        if (cancel.isCancelled()) return false;
        acc->text.append(piece);
        return true;
    };
}

// What a long continuation may show of the text generated so far. Partial texts go through it as the
// final text does, so that no partial shows what the final text would not.
struct LongGhostFilter {
    // True when what is generated starts a new word: nothing is half-typed, or the typed word
    // already counts as complete.
    bool isBoundary = false;
    std::string partial;
    std::string userTail;
    std::optional<std::string> expected;
    // Must be at least 1: it is cast to an unsigned size below, where a negative value would
    // become a huge limit. The caller clamps it.
    std::int64_t maxWords = 1;

    // The reason is a view of a string literal, so it stays valid after the call. It tells
    // something only when the text is empty.
    struct Verdict {
        std::string text;
        std::string_view reason;
    };

    // Cleans first, then judges echo and language, and shortens last. The guards therefore see all
    // the cleaned text, not just the few words that would be shown. With a limit of 2, " the old
    // garden. Then" is judged whole, cut to " the old garden." and capped to " the old".
    Verdict apply(std::string_view raw, const MidWordPolicy& policy, bool languageGuard,
                  const LanguageRecognizer& recognizer) const {
        std::string c = ModelRuntime::leadingCleanLongGhost(raw, isBoundary, partial, userTail, policy);
        // Stays in place when neither guard fires, so it is what gets reported if the final
        // shortening leaves nothing.
        std::string_view reason = "trim";
        if (c.empty()) {
            reason = "emptygen";
        } else if (OutputFilter::echoScore(c, userTail) >= OutputFilter::continuationEchoThreshold) {
            c.clear();
            reason = "echo";
        }
        // Skipped once the echo test has emptied the text, which keeps "echo" as the reason.
        if (!c.empty() && languageGuard && OutputFilter::languageMismatch(c, expected, recognizer)) {
            c.clear();
            reason = "lang";
        }
        c = ModelRuntimeText::cutAfterFirstSentenceStop(c);
        c = ModelRuntimeText::capWords(c, static_cast<std::size_t>(maxWords));
        return {OutputFilter::singleLine(c), reason};
    }
};

}  // namespace

std::optional<std::string> ModelRuntime::expectedLanguage(const PredictRequest& request,
                                                          const LanguageRecognizer& recognizer) {
    // The user's own tail is the better sample; the model's tail stands in only when the user's is
    // empty.
    const std::string& sample = request.userTail.empty() ? request.llmTail : request.userTail;
    const std::optional<std::string> tailCode = LanguageCheck::dominantLanguage(sample, recognizer, guardMinCharacters);
    // Without a declared language the detected code stands, and it may itself be nothing.
    if (!request.detectedLanguage || request.detectedLanguage->empty()) return tailCode;
    // The request names its language in English; the guards compare codes. The tail's own code is
    // kept when it names that language (it keeps a script, as in zh-Hant), else the name's code.
    if (tailCode && LocaleNames::englishLanguageName(*tailCode) == *request.detectedLanguage) return tailCode;
    // The declared name wins over a disagreeing tail: a request that says "English" yields the
    // code for English even if the tail was recognised as French.
    return LocaleNames::codeForEnglishName(*request.detectedLanguage);
}

// Turns raw model text into something that can be placed directly after the cursor. At a boundary
// the question is whether a space must come before the new word; in mid-word it is how to drop
// letters the user has already typed. Both ways end with a check for a repeat of the tail's own
// words.
std::string ModelRuntime::leadingCleanLongGhost(std::string_view rawText, bool isBoundary, std::string_view partial,
                                                std::string_view userTail, const MidWordPolicy& policy) {
    const std::string line = OutputFilter::singleLine(rawText);
    // At a boundary nothing is stripped as overlap: the typed word is finished, so generated text
    // that starts with the same letters belongs to the next word.
    const std::string body =
        OutputFilter::singleLine(OutputFilter::stripPrefixOverlap(line, isBoundary ? std::string_view() : partial));

    if (isBoundary) {
        std::string candidate;
        if (!body.empty()) {
            const std::string_view trimmed = withoutLeadingBlanks(body);
            if (trimmed.empty()) {
                candidate.clear();
            } else if (userTail.empty() || text::isWhitespaceGrapheme(text::lastGrapheme(userTail))) {
                // The tail already ends in whitespace, or is empty, so a leading space would be
                // one too many.
                candidate = std::string(trimmed);
            } else if (partial.empty()) {
                // The tail ends in a visible character that belongs to no partial word, so the
                // separating space is supplied whether or not the model wrote one.
                candidate = " " + std::string(trimmed);
            } else if (!text::isWhitespaceGrapheme(text::firstGrapheme(line))) {
                // The model went on without a space, so it is lengthening a word that looked
                // complete: after "car", the text "pet" is joined to give "carpet".
                candidate = std::string(trimmed);
            } else {
                // The model began with whitespace; however many blanks it wrote, one space is
                // kept.
                candidate = " " + std::string(trimmed);
            }
        }
        return policy.dedupLeadingRepeat(candidate, userTail);
    }

    std::string result = policy.dedupLeadingRepeat(body, userTail);
    // With "gar" typed, a result still reading " garden path" has the word "garden", which is
    // longer and starts with the typed letters. Dropping three characters leaves "den path". A
    // word no longer than the partial, or one that starts otherwise, keeps its space and stands as
    // a separate word.
    if (!partial.empty() && startsWithBlank(result)) {
        const std::string trimmed(withoutLeadingBlanks(result));
        // Used for the comparison only; the letters are dropped from the whole trimmed text, so
        // whatever follows the word survives.
        const std::string word = OutputFilter::leadingPlainRun(trimmed);
        // The model wrote the whole word again after a space: keep what continues the typed letters.
        if (text::graphemeCount(word) > text::graphemeCount(partial) &&
            text::hasCanonicalPrefix(text::lowercased(word), text::lowercased(partial)))
            result = std::string(text::dropGraphemePrefix(trimmed, text::graphemeCount(partial)));
    }
    return result;
}

// One generation for the escalation, greedy or sampled, reduced to its first line, its leading
// word and its first-token probability. `done` is called even when the runtime has gone, then with
// a blank pass, so the receiver must test its own lifetime watch before it uses the result.
void ModelRuntime::runEscalationPass(PromptText prompt, std::string partial, int cap, float temperature,
                                     std::uint32_t seed, bool captureP1, CancelToken cancel,
                                     UniqueFunction<void(EscalationPass)> done) {
    const float topP = temperature > 0 ? sampledTopP : 0.0f;
    LlamaSampling sampling =
        passSampling(temperature, topP, seed, captureP1 ? firstTokenFloor : 0.0f, unlessEmpty(partial));
    auto acc = std::make_shared<PassText>();
    llamaEngine_->generate(std::move(prompt), cap, std::move(sampling), cancel, appendingStep(acc, cancel), main_,
                           [this, alive = lifetime_.watch(), acc, partial = std::move(partial),
                            done = std::move(done)](GenerationOutcome outcome) mutable {
                               EscalationPass pass;
                               // The policy went with the runtime: `done` only lets the escalation go.
                               if (!alive.isValid()) return done(std::move(pass));
                               // Leading line feeds from the model would otherwise make the line,
                               // and so the lead word, empty.
                               pass.fullLine = ModelRuntimeText::firstNonEmptyLine(acc->text);
                               pass.lead = policy_.midWordLeadWordDefrag(pass.fullLine, partial);
                               // Filled in for every pass that gets this far, but only the greedy
                               // pass has its value read.
                               pass.p1 = outcome.metrics.firstTokenProb;
                               done(std::move(pass));
                           });
}

namespace {

// What the confirmed word is checked against: the typed part, the greedy line, the tail, its language.
struct ContinuationCheck {
    std::string_view partial;
    std::string_view greedyLine;
    std::string_view userTail;
    const std::optional<std::string>& expected;
    const LanguageRecognizer& recognizer;
};

}  // namespace

// One escalation in flight: what its passes share, and the one way out, which ends the GPU bracket.
struct ModelRuntime::Escalation {
    PredictRequest request;
    CancelToken cancel;
    PromptText prompt;
    std::string partial;
    std::optional<std::string> expected;
    // The greedy pass's results are kept across the branches: the lead goes into the final
    // decision, and the line may supply the words shown after the confirmed one.
    std::string greedyLead;
    std::string greedyLine;
    // The greedy lead comes first, then one lead for each finished branch, so the number of
    // branches run is the size less one.
    std::vector<std::string> leads;
    // Equal leads required to stop early, counted over the greedy pass and the branches together.
    std::int64_t need = 0;
    std::int64_t branches = 0;
    GpuGate* gate = nullptr;
    UniqueFunction<void(std::optional<Result>)> done;

    // The check borrows views and a reference from this object, so it may be used only while the
    // escalation is alive and unchanged, as within a single call.
    ContinuationCheck check(const LanguageRecognizer& recognizer) const {
        return ContinuationCheck{partial, greedyLine, request.userTail, expected, recognizer};
    }

    // To be reached once per escalation: a second call would not repeat the completion but would
    // end the gate's bracket again. The gate is released first, so the completion runs with this
    // bracket closed.
    void finish(std::optional<Result> result) {
        gate->ghostEnded();
        if (done) done(std::move(result));
        // Frees whatever the completion captured, even while a callback still holds the
        // escalation.
        done = nullptr;
    }
    // The gate outlives the runtime and must not stay held; the caller's completion goes uncalled.
    void abandon() {
        gate->ghostEnded();
        done = nullptr;
    }
};

namespace {

// How the confirmed word goes on: the rest of the greedy line when it holds up, else the word's rest.
std::string continuation(const ContinuationCheck& escalation, std::string_view confirmedWord) {
    // Take "gar" typed, "garden" confirmed, and a greedy line that strips down to "den path". The
    // word's rest is "den", what follows it is " path", and if that passes the guards the answer
    // is "den path"; otherwise it is just "den".
    const std::size_t partialLength = text::graphemeCount(escalation.partial);
    // A confirmed word no longer than the typed part has nothing left to add, so its rest is
    // empty.
    const std::string rest = text::graphemeCount(confirmedWord) > partialLength
                                 ? std::string(text::dropGraphemePrefix(confirmedWord, partialLength))
                                 : std::string();
    const std::string line = OutputFilter::singleLine(
        OutputFilter::stripPrefixOverlap(OutputFilter::singleLine(escalation.greedyLine), escalation.partial));
    if (line.empty()) return rest;
    // Nothing comes back when the greedy line took another word than the confirmed one, as with
    // "lic bread" against "den"; its further words would not fit then.
    const auto after = ModelRuntimeText::afterLowercasedHead(line, rest);
    if (!after) return rest;
    // The line ends with the word itself, so the confirmed word's own spelling is used.
    if (after->empty()) return rest;
    // Only the words after the confirmed one are tested for echo and language. A failure costs
    // those extra words and leaves the confirmed word standing.
    if (OutputFilter::echoScore(*after, escalation.userTail) >= OutputFilter::continuationEchoThreshold) return rest;
    if (OutputFilter::languageMismatch(*after, escalation.expected, escalation.recognizer)) return rest;
    return line;
}

// Common end of the fast and the voted acceptance. Confirming a word does not guarantee something
// to show.
Result confirmed(const ContinuationCheck& check, const std::string& word, std::string reason) {
    std::string rest = continuation(check, word);
    // The typed letters already make up the whole word. Nothing is shown, and the text field
    // carries the word itself instead of letters to append.
    if (rest.empty()) return Result{false, word, std::move(reason)};
    return Result{true, std::move(rest), std::move(reason)};
}

// An agreement of 0.75 after three branches reads "branch agree=0.75 (3br)".
std::string branchReason(double agreement, std::size_t branches) {
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%.2f", agreement);
    return "branch agree=" + std::string(formatted) + " (" + std::to_string(branches) + "br)";
}

// Counts equal leads regardless of case and compares the largest group with `need`. "Garden",
// "garden" and "garlic" give a best of 2. An empty lead is counted like any other value.
bool leadsAgree(const std::vector<std::string>& leads, std::int64_t need) {
    std::map<std::string, std::int64_t> counts;
    std::int64_t best = 0;
    for (const auto& lead : leads) best = std::max(best, ++counts[text::lowercased(lead)]);
    return best >= need;
}

}  // namespace

// Starts with a greedy pass. Its lead word and first-token probability may settle the matter at
// once; if they do not, sampled branches are run until enough leads agree or the branches run out.
// The caller gets nothing when the model is not ready or the request was cancelled, and a result
// with a reason otherwise.
void ModelRuntime::midWordEscalate(PredictRequest request, CancelToken cancel,
                                   UniqueFunction<void(std::optional<MidWordEscalationResult>)> done) {
    // Answered before the gate is touched, so there is no bracket to close on this path.
    if (!llamaReady_) {
        answerAtOnce(std::move(done), std::optional<MidWordEscalationResult>());
        return;
    }
    auto escalation = std::make_shared<Escalation>();
    escalation->partial = std::string(wordRuns::trailingPartialWord(request.userTail));
    escalation->prompt = promptFor(request);
    escalation->expected = expectedLanguage(request, recognizer_);
    escalation->cancel = cancel;
    escalation->gate = &gate_;
    escalation->done = std::move(done);
    // Moved last, because the partial word, the prompt and the expected language are all read from
    // it above.
    escalation->request = std::move(request);
    // From here on, each way out must go through finish() or abandon(), or the gate stays held.
    gate_.ghostBegan();

    // The tuning value is a lower bound here, since the greedy line may also supply the words
    // after the confirmed one. A request for fewer tokens is raised to it; the branches use their
    // tuning value as an upper bound.
    const std::int64_t greedyCap = std::max<std::int64_t>(escalation->request.maxTokens, Tuning::escGreedyMaxTokens);
    runEscalationPass(
        escalation->prompt, escalation->partial, ModelRuntimeText::tokenLimit(greedyCap), 0.0f, 0, true, cancel,
        [this, alive = lifetime_.watch(), escalation](EscalationPass greedy) mutable {
            // The runtime is gone: the caller's completion is dropped, not called.
            if (!alive.isValid()) return escalation->abandon();
            // Cancellation stops the step early, so the greedy text may be incomplete and must not
            // be judged.
            if (escalation->cancel.isCancelled()) {
                escalation->finish(std::nullopt);
                return;
            }
            escalation->greedyLead = greedy.lead;
            escalation->greedyLine = greedy.fullLine;
            const auto fast = policy_.midWordFastDecision(escalation->partial, greedy.lead, greedy.p1);
            switch (fast.kind) {
                case SuggestionPolicy::MidWordFastDecision::Kind::fastReject:
                    escalation->finish(Result{false, greedy.lead, "fast-reject"});
                    return;
                case SuggestionPolicy::MidWordFastDecision::Kind::fastAccept:
                    escalation->finish(confirmed(escalation->check(recognizer_), fast.word, "fast-accept"));
                    return;
                case SuggestionPolicy::MidWordFastDecision::Kind::uncertain: break;
            }
            const std::int64_t k = Tuning::escBranchKRuntime(environment_);
            // With no branches allowed there can be no vote, so an uncertain word is not shown.
            if (k < 1) {
                escalation->finish(Result{false, greedy.lead, "uncertain (k=0)"});
                return;
            }
            escalation->branches = k;
            // The greedy pass votes too, which is why the threshold below is taken over k + 1.
            escalation->leads = {greedy.lead};
            // Rounded up so that the share is really reached: a threshold of 0.6 with three
            // branches gives 0.6 * 4 = 2.4, so 3 equal leads are needed.
            escalation->need = static_cast<std::int64_t>(
                std::ceil(Tuning::escAgreeThreshRuntime(environment_) * static_cast<double>(k + 1)));
            escalationBranch(escalation, 0);
        });
}

// Runs the branches strictly one after another, each started from the completion of the one
// before. That lets an early agreement save the remaining passes, and no two callbacks change the
// leads at once.
void ModelRuntime::escalationBranch(std::shared_ptr<Escalation> escalation, std::int64_t index) {
    if (escalation->cancel.isCancelled()) {
        escalation->finish(std::nullopt);
        return;
    }
    // All branches are spent without an early agreement; the policy still decides on the leads
    // gathered.
    if (index >= escalation->branches) {
        escalationDecide(*escalation);
        return;
    }
    const float temperature = Tuning::escBranchTempRuntime(environment_);
    // Only the leading word of a branch is used, so its length is held to the smaller of the two
    // limits.
    const std::int64_t cap = std::min<std::int64_t>(escalation->request.maxTokens, Tuning::escBranchMaxTokens);
    // Copied, not moved: the shared escalation needs these again for the next branch.
    PromptText prompt = escalation->prompt;
    std::string partial = escalation->partial;
    CancelToken cancel = escalation->cancel;
    // The seed is index + 1, so each branch samples with its own seed and none uses the greedy
    // pass's 0.
    runEscalationPass(std::move(prompt), std::move(partial), ModelRuntimeText::tokenLimit(cap), temperature,
                      static_cast<std::uint32_t>(index + 1), false, std::move(cancel),
                      [this, alive = lifetime_.watch(), escalation, index](EscalationPass pass) {
                          // Must come first: with the runtime gone the pass is blank, and the
                          // calls below would go through a dead `this`.
                          if (!alive.isValid()) return escalation->abandon();
                          if (escalation->cancel.isCancelled()) {
                              escalation->finish(std::nullopt);
                              return;
                          }
                          escalation->leads.push_back(std::move(pass.lead));
                          // With four possible votes and 3 needed, a greedy lead confirmed by the
                          // first two branches ends the matter, and the third is never run.
                          if (leadsAgree(escalation->leads, escalation->need)) {
                              escalationDecide(*escalation);
                              return;
                          }
                          escalationBranch(escalation, index + 1);
                      });
}

void ModelRuntime::escalationDecide(Escalation& escalation) {
    const auto verdict = policy_.midWordBranchDecision(escalation.partial, escalation.greedyLead, escalation.leads);
    // Counts the branches that actually ran, which an early stop makes fewer than the number
    // allowed.
    std::string reason = branchReason(verdict.agreement, escalation.leads.size() - 1);
    if (!verdict.show) {
        escalation.finish(Result{false, verdict.word, std::move(reason)});
        return;
    }
    escalation.finish(confirmed(escalation.check(recognizer_), verdict.word, std::move(reason)));
}

// A single greedy pass whose text is shown while it grows. Partials and the final answer share one
// filter, but the final answer is computed afresh from the complete text, so it can differ from
// the last partial or be empty after one was shown.
void ModelRuntime::midWordLongGhost(PredictRequest request, PartialHandler onPartial, CancelToken cancel,
                                    UniqueFunction<void(std::optional<MidWordEscalationResult>)> done) {
    if (!llamaReady_) {
        answerAtOnce(std::move(done), std::optional<MidWordEscalationResult>());
        return;
    }
    std::string partial = std::string(wordRuns::trailingPartialWord(request.userTail));
    // A typed word that is already complete counts as a boundary too, so the model is free to
    // start a new word after it.
    const bool isBoundary = partial.empty() || policy_.defaultPartialWordIsComplete(request.userTail);
    PromptText prompt = promptFor(request);
    std::optional<std::string> expected = expectedLanguage(request, recognizer_);
    // The environment variable, when it holds a whole number, overrides the request's limit in
    // either direction.
    const std::int64_t maxTokens =
        ModelRuntimeText::positiveInteger(environment_.get("MW_LG_MAXTOKENS")).value_or(request.maxTokens);
    // A request limit of 0 or less would hide every continuation: it counts as 1, like the variable's.
    const std::int64_t maxWords = std::max<std::int64_t>(
        ModelRuntimeText::positiveInteger(environment_.get("MW_LG_MAXWORDS")).value_or(request.maxWords), 1);
    const std::int64_t streamMin = Tuning::ghostStreamMinTokens(environment_);
    // Shared and const because it is read both on the engine's executor and on the main thread; it
    // needs no lock as long as nothing changes it.
    auto filter = std::make_shared<const LongGhostFilter>(
        LongGhostFilter{isBoundary, partial, request.userTail, std::move(expected), maxWords});

    gate_.ghostBegan();
    auto acc = std::make_shared<PassText>();
    // The language guard is read once for the partials, on the engine's executor; the final text reads it again.
    auto step = [acc, cancel, onPartial = std::move(onPartial), streamMin, filter, policy = &policy_,
                 recognizer = &recognizer_, languageGuard = environment_.get("MW_LG_LANGGUARD").has_value(),
                 lastPartial = std::string()](std::string_view piece) mutable {
        if (cancel.isCancelled()) return false;
        ++acc->tokens;
        acc->text.append(piece);
        // Holds back partials until enough tokens are in. With a minimum of 3, the first two
        // pieces are only gathered and the third may be shown with them.
        if (onPartial && acc->tokens >= streamMin) {
            std::string shown = filter->apply(acc->text, *policy, languageGuard, *recognizer).text;
            // Each partial is the whole filtered text, not an addition. Many tokens leave it
            // unchanged, for instance after the word limit or a sentence stop, and those are not
            // sent again.
            if (!shown.empty() && shown != lastPartial) {
                lastPartial = shown;
                onPartial(shown);
            }
        }
        return true;
    };
    // The partial word is given as heal prefix only in mid-word; at a boundary it would tie the
    // model to a word that is already finished.
    llamaEngine_->generate(
        std::move(prompt), ModelRuntimeText::tokenLimit(maxTokens),
        passSampling(0, 0, 0, 0, isBoundary ? std::nullopt : unlessEmpty(partial)), cancel, std::move(step), main_,
        [this, alive = lifetime_.watch(), gate = &gate_, acc, cancel, filter,
         done = std::move(done)](GenerationOutcome) mutable {
            // The gate is captured on its own because it must be released even after the runtime
            // has gone. A cancelled request is answered with nothing, while a vanished runtime
            // leaves the completion uncalled.
            if (!alive.isValid() || cancel.isCancelled()) {
                gate->ghostEnded();
                if (!!alive.isValid() && done) done(std::nullopt);
                return;
            }
            LongGhostFilter::Verdict verdict =
                filter->apply(acc->text, policy_, environment_.get("MW_LG_LANGGUARD").has_value(), recognizer_);
            gate->ghostEnded();
            if (!done) return;
            if (!verdict.text.empty()) {
                done(MidWordEscalationResult{true, std::move(verdict.text), "longghost"});
                return;
            }
            // Names the stage that emptied the text, for example "longghost-echo".
            done(MidWordEscalationResult{false, std::string(), "longghost-" + std::string(verdict.reason)});
        });
}

// Asks for a few more words in one greedy pass, without partials. The answer is nothing when the
// text is cancelled, empty, a repeat or an echo of the tail; there is no language guard on this
// path.
void ModelRuntime::extendGhost(PredictRequest request, std::int64_t maxWords, CancelToken cancel,
                               UniqueFunction<void(std::optional<std::string>)> done) {
    if (!llamaReady_) {
        answerAtOnce(std::move(done), std::optional<std::string>());
        return;
    }
    PromptText prompt = promptFor(request);
    const std::int64_t words = std::max<std::int64_t>(maxWords, 1);
    // The token budget grows with the words wanted: three words allow 4 * 3 + 2 = 14 tokens,
    // unless the request permits fewer.
    const std::int64_t limit = std::min<std::int64_t>(4 * words + 2, request.maxTokens);

    gate_.ghostBegan();
    auto acc = std::make_shared<PassText>();
    llamaEngine_->generate(std::move(prompt), ModelRuntimeText::tokenLimit(limit),
                           passSampling(0, 0, 0, 0, std::nullopt), cancel, appendingStep(acc, cancel), main_,
                           [this, alive = lifetime_.watch(), gate = &gate_, acc, cancel, words,
                            userTail = std::move(request.userTail), done = std::move(done)](GenerationOutcome) mutable {
                               // Released before any test, so cancellation, a vanished runtime and
                               // a missing completion all leave the gate free.
                               gate->ghostEnded();
                               if (!alive.isValid() || !done) return;
                               const auto answer = [&]() -> std::optional<std::string> {
                                   if (cancel.isCancelled()) return std::nullopt;
                                   const std::string line = OutputFilter::singleLine(acc->text);
                                   if (line.empty()) return std::nullopt;
                                   // The repeat is removed before the echo test and the word cap,
                                   // so repeated words neither count as echo nor use up the limit.
                                   const std::string d = policy_.dedupLeadingRepeat(line, userTail);
                                   if (d.empty()) return std::nullopt;
                                   if (OutputFilter::echoScore(d, userTail) >= OutputFilter::continuationEchoThreshold)
                                       return std::nullopt;
                                   const std::string capped = ModelRuntimeText::capWords(
                                       ModelRuntimeText::cutAfterFirstSentenceStop(d), static_cast<std::size_t>(words));
                                   std::string r = OutputFilter::singleLine(capped);
                                   if (r.empty()) return std::nullopt;
                                   // The extension is always set off as a new word: "path" becomes
                                   // " path", and a space already there is not doubled.
                                   if (r.front() != ' ') r.insert(r.begin(), ' ');
                                   return r;
                               }();
                               done(answer);
                           });
}

}  // namespace murmurelle
