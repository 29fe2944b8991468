/*
 * Continues a prompt token by token with llama.cpp. run tokenizes and fits the prompt, takes back
 * a partial last word, reuses what a cache slot holds and decodes the rest, then loops over
 * editing the logits, sampling, delivering and decoding. A slot's token list mirrors the cells the
 * library holds for its sequence, so the code that changes one brings the other into line.
 * reuseCache chooses the slot that makeRoom, prefill and decodeOne work with, and must run before
 * them. Cancellation is checked between tokens and inside llama_decode.
 */
#include "MurmurelleLlama/Private/LlamaGenerator.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/LlamaCorpusBoost.h"
#include "MurmurelleLlama/Utf8PieceJoiner.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace murmurelle {

namespace {

struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// Lets a cancellation stop a long prompt inside llama_decode, not only between tokens. Cleared on the way
// out, since the token does not outlive the call.
class AbortOnCancel {
public:
    AbortOnCancel(llama_context* context, const CancelToken& cancel) : context_(context) {
        // The C callback takes a void pointer, hence the cast; isCancelled restores the const.
        llama_set_abort_callback(context_, isCancelled, const_cast<CancelToken*>(&cancel));
    }
    ~AbortOnCancel() { llama_set_abort_callback(context_, nullptr, nullptr); }
    AbortOnCancel(const AbortOnCancel&) = delete;
    AbortOnCancel& operator=(const AbortOnCancel&) = delete;

private:
    // True makes llama_decode give up and return 2, which prefill tells apart from other failures.
    static bool isCancelled(void* token) { return static_cast<const CancelToken*>(token)->isCancelled(); }
    llama_context* context_;
};

}  // namespace

// Gives a token zero probability in a softmax, and probabilityOf leaves it out of its sum.
static constexpr float kMasked = -std::numeric_limits<float>::infinity();
static constexpr std::size_t kHealWalkLimit = 8;

LlamaGenerator::LlamaGenerator(LlamaGenerationState state, const Clock& clock, const Environment& environment)
    : state_(state), clock_(clock), environment_(environment) {}

// --- Fitting the prompt ---

std::size_t LlamaGenerator::promptBudget(std::int32_t nCtx, int maxTokens) {
    // Computed in 64 bits, so that a large maxTokens gives a negative budget instead of
    // overflowing. A context of 2048 with maxTokens 4000 is negative before the reserve is even
    // taken off, and the prompt then gets 1024 tokens.
    const std::int64_t budget = std::int64_t(nCtx) - std::int64_t(maxTokens) - engineReserveTokens;
    if (budget > 0) return std::size_t(budget);
    // More tokens asked than the context holds: the prompt must still fit (a longer batch aborts inside
    // the library), so it keeps half the context and the generation stops when the context is full.
    return std::size_t(std::max<std::int32_t>(1, nCtx / 2));
}

bool LlamaGenerator::fitToBudget(std::vector<LlamaToken>& tokens, std::size_t budget, std::size_t openingCount) {
    if (tokens.size() <= budget) return false;
    // The cut falls in the middle, and the end of the prompt keeps at least half the budget. With
    // 300 tokens, a budget of 100 and an opening of 70, head and tail are 50 each and 200 tokens
    // go.
    const std::size_t head = std::min({openingCount, budget / 2, tokens.size()});
    const std::size_t tail = budget - head;
    tokens.erase(tokens.begin() + std::ptrdiff_t(head), tokens.end() - std::ptrdiff_t(tail));
    return true;
}

// --- Token healing ---

std::string LlamaGenerator::heal(std::vector<LlamaToken>& tokens, const LlamaSampling& sampling) {
    // An empty result means that no token was removed and that sampling is not held to a partial
    // word.
    if (!sampling.healPrefix || sampling.healPrefix->empty() || tokens.size() < 2) return {};
    const std::string& prefix = *sampling.healPrefix;
    const std::size_t prefixLength = text::graphemeCount(prefix);
    const std::size_t limit = std::min(tokens.size() - 1, kHealWalkLimit);  // the first token always stays
    std::string spelled;
    std::size_t walked = 0;
    while (walked < limit) {
        ++walked;
        // The walk goes backwards, so each piece is put in front. For the prefix "hel" and the
        // last pieces "h" and "el", spelled is "el", then "hel"; both tokens go, and sampling has
        // to spell "hel" again.
        spelled.insert(0, state_.model.healPiece(tokens[tokens.size() - walked]));
        // A mismatch at the prefix's length or beyond ends the walk, since further pieces would be
        // added in front and not at the end being compared.
        if (text::hasCanonicalSuffix(spelled, prefix) || text::graphemeCount(spelled) >= prefixLength) break;
    }
    // Tested before the resize, so a failed walk leaves the tokens as they were.
    if (!text::hasCanonicalSuffix(spelled, prefix)) return {};
    tokens.resize(tokens.size() - walked);
    Log::info(LogModule::predictor, "token_heal_pop", std::int64_t(walked));
    return text::nfc(prefix);  // compared with the composed heal pieces
}

// --- The DUMP_PROMPT trace ---

static std::string debugForm(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Where char is signed, the bytes of a multi-byte UTF-8 character are negative;
                // without the cast they would count as control characters and be escaped.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escaped[12];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", unsigned(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

void LlamaGenerator::trace(const std::vector<LlamaToken>& tokens, const std::string& remainingHeal) const {
    if (!environment_.get("DUMP_PROMPT")) return;
    std::string out = "TAIL TOKENS (post-heal, n=" + std::to_string(tokens.size()) +
                      ", remainingHeal=" + debugForm(remainingHeal) + "):\n";
    // The minimum keeps the start index below from wrapping around when there are fewer than 6
    // tokens.
    const std::size_t shown = std::min<std::size_t>(tokens.size(), 6);
    for (std::size_t i = tokens.size() - shown; i < tokens.size(); ++i) {
        out += "  [" + std::to_string(tokens[i]) + "] " + debugForm(state_.model.piece(tokens[i])) + "\n";
    }
    std::fputs(out.c_str(), stderr);
}

// --- The KV cache ---

// Decodes `count` ids at positions from `first` on into one sequence; only the last one's logits are kept.
static std::int32_t decodeInto(llama_context* context, const LlamaToken* ids, std::size_t count, std::size_t first,
                               llama_seq_id sequence) {
    llama_batch batch = llama_batch_init(std::int32_t(count), 0, 1);
    batch.n_tokens = std::int32_t(count);
    for (std::size_t i = 0; i < count; ++i) {
        batch.token[i] = ids[i];
        // Positions are absolute in the sequence, so first must be the number of tokens it already
        // holds.
        batch.pos[i] = llama_pos(first + i);
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = sequence;
        // This is the output that run and the sampler later read with index -1.
        batch.logits[i] = i + 1 == count;
    }
    // 0 is success, 1 means that no room was found in the cache, and 2 that the abort callback
    // stopped it.
    const std::int32_t rc = llama_decode(context, batch);
    llama_batch_free(batch);
    return rc;
}

std::size_t LlamaGenerator::reuseCache(const std::vector<LlamaToken>& tokens, bool truncated) {
    slotIndex_ = state_.slots.choose(tokens);
    state_.slots.touch(slotIndex_);
    std::vector<LlamaToken>& kv = slot().tokens;
    const llama_seq_id sequence = slot().sequence;
    llama_memory_t memory = llama_get_memory(state_.model.context());
    const auto removeFrom = [memory, sequence](std::size_t position) {
        // An end of -1 reaches to the last cell. Without a memory there is nothing to remove,
        // which counts as success.
        return !memory || llama_memory_seq_rm(memory, sequence, llama_pos(position), -1);
    };
    std::size_t reuse = 0;
    // A prompt that was cut to fit reuses nothing: the slot's cells and their mirror are both
    // dropped.
    if (truncated || kv.empty()) {
        if (memory) llama_memory_seq_rm(memory, sequence, -1, -1);
        if (truncated) Log::info(LogModule::predictor, "kv_full_recompute");
        kv.clear();
    } else {
        // When all 40 tokens of a prompt are cached already, reuse goes from 40 to 39, so prefill
        // has at least one token to decode.
        reuse = LlamaKVSlots::commonPrefix(tokens, kv);
        // The last prompt token is decoded again, so that its logits are fresh.
        if (reuse == tokens.size()) --reuse;
        if (!removeFrom(reuse)) {  // a cache that cannot drop a tail starts over
            // No null test is needed here, as removeFrom can fail only when there is a memory.
            llama_memory_seq_rm(memory, sequence, -1, -1);
            reuse = 0;
        }
    }
    // Cuts the mirror down to the cells that were kept.
    kv.resize(reuse);
    Log::info(LogModule::predictor, "kv_prefill_reuse", std::int64_t(reuse));
    Log::info(LogModule::predictor, "kv_prefill_decode", std::int64_t(tokens.size() - reuse));
    return reuse;
}

// The slots share the context's cells: when this generation's would not fit beside the other slots,
// those give theirs up.
void LlamaGenerator::makeRoom(std::size_t cellsNeeded) {
    std::size_t held = 0;
    for (std::size_t i = 0; i < LlamaKVSlots::count; ++i) held += state_.slots[i].tokens.size();
    // held includes the reused tokens of this slot, so cellsNeeded covers just what will be added.
    // In a context of 4096, with 500 reused here, 3000 in another slot and 700 needed, the sum is
    // 4200 and the other slot is emptied.
    if (held + cellsNeeded <= std::size_t(state_.model.contextLength())) return;
    llama_memory_t memory = llama_get_memory(state_.model.context());
    for (std::size_t i = 0; i < LlamaKVSlots::count; ++i) {
        // This generation's own slot is spared, because prefill continues from its reused cells.
        if (i == slotIndex_ || state_.slots[i].tokens.empty()) continue;
        if (memory) llama_memory_seq_rm(memory, state_.slots[i].sequence, -1, -1);
        state_.slots[i].tokens.clear();
    }
}

bool LlamaGenerator::prefill(std::vector<LlamaToken>& tokens, std::size_t reuse) {
    llama_context* context = state_.model.context();
    const llama_seq_id sequence = slot().sequence;
    llama_memory_t memory = llama_get_memory(context);
    // Decodes just the tokens after the reused ones, at the positions that follow them.
    std::int32_t rc = decodeInto(context, tokens.data() + reuse, tokens.size() - reuse, reuse, sequence);
    if (rc == 1 && memory) {
        // No cells left for the batch beside the other slots: they give theirs up, once.
        llama_memory_seq_rm(memory, sequence, llama_pos(reuse), -1);
        // Asking for a whole context exceeds the limit as soon as any slot holds a token, so the
        // other slots are emptied whatever their size.
        makeRoom(std::size_t(state_.model.contextLength()));
        rc = decodeInto(context, tokens.data() + reuse, tokens.size() - reuse, reuse, sequence);
    }
    if (rc == 0) {
        slot().tokens = tokens;
        return true;
    }
    // Emptied first, and refilled below only as far as the cache is known to reach.
    slot().tokens.clear();
    if (rc == 2 && memory) {
        // Cancelled inside the batch: the finished micro-batches stay in the cache, so the next
        // keystroke's prompt reuses them instead of starting over.
        const llama_pos last = llama_memory_seq_pos_max(memory, sequence);
        // last is a position counted from 0, so 99 stands for the first 100 tokens; a negative
        // value means that the sequence is empty.
        if (last >= 0 && std::size_t(last) < tokens.size()) {
            slot().tokens.assign(tokens.begin(), tokens.begin() + last + 1);
        }
    } else if (memory) {
        // After any other failure the whole sequence goes, to match the emptied mirror.
        llama_memory_seq_rm(memory, sequence, -1, -1);
    }
    return false;
}

bool LlamaGenerator::decodeOne(LlamaToken token) {
    llama_context* context = state_.model.context();
    std::vector<LlamaToken>& kv = slot().tokens;
    // kv.size() is the next free position, since the mirror has one entry for each position from 0
    // up.
    if (decodeInto(context, &token, 1, kv.size(), slot().sequence) == 0) {
        kv.push_back(token);
        return true;
    }
    // Keep the cache equal to its mirror, whatever the failed decode left in it.
    if (llama_memory_t memory = llama_get_memory(context)) {
        llama_memory_seq_rm(memory, slot().sequence, llama_pos(kv.size()), -1);
    }
    return false;
}

// --- Sampling ---

static SamplerPtr makeChain(const LlamaSampling& s, std::int32_t vocabularySize) {
    SamplerPtr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    // run reports a null chain as a failed generation.
    if (!chain) return chain;
    // The chain takes ownership of each stage, so SamplerPtr frees them all with it.
    const auto add = [&chain](llama_sampler* stage) { llama_sampler_chain_add(chain.get(), stage); };
    // Comes first, so that the greedy choice as well as the cut-offs below work on penalized
    // logits. A factor of 1 would change nothing and gets no stage.
    if (s.repeatPenalty != 1) add(llama_sampler_init_penalties(vocabularySize, s.repeatLastN, s.repeatPenalty, 0, 0));
    // A temperature of 0 or less cannot scale the logits; it selects the best token outright, and
    // topK, topP, minP and the seed play no part.
    if (s.temperature <= 0) {
        add(llama_sampler_init_greedy());
        return chain;
    }
    if (s.topK >= 1) add(llama_sampler_init_top_k(s.topK));
    // The 1 is the least number of candidates to keep, so that the cut-offs cannot leave the draw
    // with none.
    if (s.topP > 0) add(llama_sampler_init_top_p(s.topP, 1));
    if (s.minP > 0) add(llama_sampler_init_min_p(s.minP, 1));
    add(llama_sampler_init_temp(s.temperature));
    // The chain must end in a stage that picks a token: this one draws by probability, from the
    // given seed.
    add(llama_sampler_init_dist(s.seed));
    return chain;
}

static void mask(float* logits, std::int32_t count, const std::vector<LlamaToken>& ids) {
    for (const LlamaToken id : ids) {
        // Ids outside the vocabulary are skipped, as they would write beyond the logits.
        if (id >= 0 && id < count) logits[id] = kMasked;
    }
}

// Only tokens that spell the rest of the partial word, or the word and more, may come next.
static void maskHealMismatches(float* logits, std::int32_t count, const std::vector<std::string>& healPieces,
                               std::string_view remaining) {
    const auto n = std::min<std::size_t>(std::size_t(count), healPieces.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view piece = healPieces[i];
        // With "lo" remaining, "l", "lo" and "look" stay and "la" is masked. An empty piece would
        // pass the prefix test without spelling anything, so it is masked on its own account.
        if (piece.empty() || !(piece.starts_with(remaining) || remaining.starts_with(piece))) logits[i] = kMasked;
    }
}

// The chosen token's probability under the edited logits; masked tokens take no share.
static double probabilityOf(LlamaToken token, const float* logits, std::int32_t count) {
    if (count <= 0 || token < 0 || token >= count) return 0;
    // Subtracting the best logit leaves the ratios unchanged and keeps exp from overflowing, as no
    // exponent is above 0. Logits 2 and 0 give the first token 1 / (1 + 0.135), about 0.88.
    const float best = *std::max_element(logits, logits + count);
    double sum = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (logits[i] > -FLT_MAX) sum += std::exp(double(logits[i]) - double(best));
    }
    // The sum is 0 when every token is masked, and the result is then 0 instead of a division by
    // zero.
    return sum > 0 ? std::exp(double(logits[token]) - double(best)) / sum : 0;
}

// One event for a generation that could not run; the caller learns it from the outcome.
static GenerationOutcome failed(EventName event) {
    Log::error(LogModule::predictor, event);
    return {GenerationOutcome::End::failed, {}};
}

GenerationOutcome LlamaGenerator::run(const PromptText& prompt, int maxTokens, const LlamaSampling& sampling,
                                      const CancelToken& cancel, LlamaTokenCallback& onToken) {
    using End = GenerationOutcome::End;
    LlamaModel& model = state_.model;
    if (!model.isLoaded()) return failed("llama_generate_no_model");
    PromptTokens promptTokens = model.tokenize(prompt, /*addSpecial=*/true);
    std::vector<LlamaToken>& tokens = promptTokens.ids;
    if (tokens.empty()) return failed("llama_generate_empty_prompt");

    const std::int32_t nCtx = model.contextLength();
    // A prompt longer than one batch would abort the process inside llama_decode.
    const std::size_t budget = std::min(promptBudget(nCtx, maxTokens), std::size_t(model.batchLength()));
    const bool truncated = fitToBudget(tokens, budget, promptTokens.openingCount);
    // Comes after the fitting, which keeps the end of the prompt that heal walks over. At least
    // one token is left for prefill.
    std::string remainingHeal = heal(tokens, sampling);
    trace(tokens, remainingHeal);
    if (cancel.isCancelled()) return {End::cancelled, {}};  // superseded while it waited for the queue
    // The slots change from here on; a generation cancelled before this point leaves the cached
    // prompts as they were.
    const std::size_t reuse = reuseCache(tokens, truncated);

    const std::int32_t vocabularySize = model.vocabularySize();
    const SamplerPtr chain = makeChain(sampling, vocabularySize);
    if (!chain) return failed("llama_generate_sampler_failed");
    // The time to the first token is measured from here, so it covers the prefill but neither the
    // wait in the queue nor the tokenizing.
    const MonotonicTime start = clock_.monotonicNow();
    std::optional<MonotonicTime> firstTokenTime;

    model.fitThreadsToIdleProcessors();
    llama_context* context = model.context();
    // Lives until run returns, so it covers the decodes of the loop as well as the prefill.
    const AbortOnCancel abortOnCancel(context, cancel);
    // A negative maxTokens is raised to 0, since converted to an unsigned size it would become
    // enormous.
    makeRoom(tokens.size() - reuse + std::size_t(std::max(maxTokens, 0)));
    if (!prefill(tokens, reuse)) {
        // A cancellation also makes the prefill fail, so it is ruled out before an error is
        // logged.
        if (cancel.isCancelled()) return {End::cancelled, {}};
        return failed("llama_generate_prefill_failed");
    }

    const bool boostsActive =
        sampling.personalizationStrength > 0 && (!state_.corpusSuffixArray.isEmpty() || !state_.corpusNgram.isEmpty());
    std::vector<LlamaToken> banned;
    if (sampling.banMarkup) banned = model.markupBanList();
    if (sampling.banDigits) banned.insert(banned.end(), model.digitBanList().begin(), model.digitBanList().end());
    if (sampling.banEmoji) banned.insert(banned.end(), model.emojiBanList().begin(), model.emojiBanList().end());
    static const std::vector<LlamaToken> kNone;
    // Left empty when banDigits is set, because banned then holds the digits for every step, the
    // first included.
    const std::vector<LlamaToken>& leadingBanned =
        sampling.banDigitsLeading && !sampling.banDigits ? model.digitBanList() : kNone;
    const bool hasBans = !banned.empty() || !leadingBanned.empty();
    std::optional<LlamaCorpusBoost> boost;
    // The context is the prompt after healing, so it ends before the partial word that was taken
    // back.
    if (boostsActive) boost.emplace(state_.corpusNgram, state_.corpusSuffixArray, sampling, tokens);
    // Null without healing, and dereferenced only while remainingHeal is not empty; the loop
    // shortens that text and never refills it.
    const std::vector<std::string>* healPieces = remainingHeal.empty() ? nullptr : &model.healPieceList();
    // The number of generated tokens that can still be decoded. A context of 4096 with a prompt of
    // 4000 leaves 96; the token of step 96 is still delivered, but not decoded. The maximum keeps
    // the subtraction from wrapping around.
    const std::size_t room = std::max<std::size_t>(std::size_t(nCtx), tokens.size()) - tokens.size();

    Utf8PieceJoiner joiner;
    std::optional<double> firstTokenProb;
    std::int64_t delivered = 0;
    // Stands when the loop runs out, and also after the two breaks below that set no other end.
    End end = End::tokenLimit;
    for (int step = 0; step < maxTokens; ++step) {
        if (cancel.isCancelled()) {
            end = End::cancelled;
            break;
        }
        if (boostsActive || hasBans || !remainingHeal.empty()) {
            // The edits go straight into the library's buffer, from which the sampler reads next.
            if (float* logits = llama_get_logits_ith(context, -1)) {
                mask(logits, vocabularySize, banned);
                if (step == 0) mask(logits, vocabularySize, leadingBanned);
                if (!remainingHeal.empty()) maskHealMismatches(logits, vocabularySize, *healPieces, remainingHeal);
                // Comes after the masks, so the boost already sees the banned tokens at minus
                // infinity.
                if (boost) boost->apply(logits, vocabularySize);
            }
        }
        // The sampler accepts the token itself (its penalty window takes it here, once).
        const LlamaToken t = llama_sampler_sample(chain.get(), context, -1);
        // The end token is neither delivered nor counted, and it does not enter the cache.
        if (model.isEndOfGeneration(t)) {
            end = End::finished;
            break;
        }
        if (!remainingHeal.empty()) {
            const std::string& healed = (*healPieces)[std::size_t(t)];
            // Counted in graphemes, like the text it is taken from. With "lo" remaining, "l"
            // leaves "o", while "look" completes the word and lifts the restriction for the next
            // step.
            const std::size_t length = text::graphemeCount(healed);
            remainingHeal = length < text::graphemeCount(remainingHeal)
                                ? std::string(text::dropGraphemePrefix(remainingHeal, length))
                                : std::string();
        }
        if (step == 0 && sampling.minFirstTokenProb > 0) {
            if (const float* logits = llama_get_logits_ith(context, -1)) {
                firstTokenProb = probabilityOf(t, logits, vocabularySize);
                // Checked before delivery, so an improbable first token never reaches onToken; its
                // probability is still reported in the metrics.
                if (*firstTokenProb < double(sampling.minFirstTokenProb)) {
                    end = End::stoppedByCaller;
                    break;
                }
            }
        }
        if (boost) boost->accept(t);
        // Taken before the callback runs, so the caller's own work does not count towards the time
        // to the first token.
        if (!firstTokenTime) firstTokenTime = clock_.monotonicNow();
        ++delivered;
        if (!onToken(joiner.push(model.pieceBytes(t)))) {
            // The token just delivered is not decoded, so the cache and its mirror end before it.
            end = End::stoppedByCaller;
            break;
        }
        if (std::size_t(step) == room) break;  // the context is full
        // Nothing reads the logits of the last token: decoding it would cost a whole model step. The
        // cache then ends at the last token decoded, which its mirror says.
        if (step + 1 == maxTokens) break;
        if (!decodeOne(t)) {
            // The abort callback makes a cancelled decode fail too, so the token is asked before
            // this counts as an error.
            end = cancel.isCancelled() ? End::cancelled : End::failed;
            if (end == End::failed) Log::error(LogModule::predictor, "llama_generate_decode_failed");
            break;
        }
    }

    Log::info(LogModule::predictor, "llama_generate_end", delivered);
    LlamaMetrics metrics;
    metrics.firstTokenProb = firstTokenProb;
    // Without a delivered token, both the time to the first one and the rate stay unset.
    if (firstTokenTime) {
        metrics.ttftMillis = std::chrono::duration_cast<Milliseconds>(*firstTokenTime - start).count();
        const std::chrono::duration<double> sinceFirst = clock_.monotonicNow() - *firstTokenTime;
        // A single token gives no rate, and a clock that has not advanced would mean dividing by
        // zero.
        if (delivered >= 2 && sinceFirst.count() > 0) metrics.tokensPerSecond = double(delivered) / sinceFirst.count();
    }
    return {end, metrics};
}

}  // namespace murmurelle
