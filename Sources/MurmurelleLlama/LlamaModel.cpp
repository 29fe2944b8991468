/*
 * Owns one llama.cpp model with its context and answers questions about its vocabulary. load()
 * checks the file, builds both parts in local owners and publishes them in handles_ once both
 * exist; unload() takes them down again, context first. While handles_ is null, the accessors
 * return null, zero or empty results instead of calling the library. Lists that need a pass over
 * the whole vocabulary are built on first request and kept until the next successful load() drops
 * them. The path, settings and file identity that load() remembers let fileChanged() notice a
 * replaced file and reload() repeat the load.
 */
#include "MurmurelleLlama/Private/LlamaModel.h"

#include "MurmurelleBase/Processors.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/GGUFMetadataCheck.h"
#include "MurmurelleLlama/Private/LlamaBackend.h"
#include "MurmurelleLlama/Private/LlamaKVSlots.h"
#include "MurmurelleLlama/TokenBanRules.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include <sys/stat.h>
#include <system_error>

namespace murmurelle {

namespace {

struct ModelDeleter {
    void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context* context) const { llama_free(context); }
};

}  // namespace

// Held as one object, so a single null test on handles_ answers for the model, the context and the
// vocabulary together.
struct LlamaModel::Handles {
    // Declared in this order so the context is freed before the model it came from.
    std::unique_ptr<llama_model, ModelDeleter> model;
    std::unique_ptr<llama_context, ContextDeleter> context;
    const llama_vocab* vocab = nullptr;  // belongs to the model
    // Read back from the library after the context is made, since that size can differ from the
    // one asked for.
    std::int32_t nCtx = 0;
};

// Empty results for functions that return references: without a model there is no cache to refer
// to. The cache itself stays unset, so a call after a later load still builds the real list.
static const std::vector<LlamaToken> kNoTokens;
static const std::vector<std::string> kNoPieces;

LlamaModel::LlamaModel() = default;
LlamaModel::~LlamaModel() {
    unload();
}

// An explicit count wins, otherwise half the processors, and never less than one: 8 processors
// give 4 threads, 1 processor gives 1 / 2 = 0 and is raised to 1, and an explicit 0 also becomes
// 1.
std::int32_t LlamaModel::threadCount(std::optional<std::int32_t> threads, long processors) {
    const std::int32_t wanted = threads ? *threads : std::int32_t(std::max(1L, processors / 2));
    return std::max(1, wanted);
}

static void loadFailed() {
    Log::error(LogModule::predictor, "llama_load_failed");
}

// Returns true at once when this path is already loaded; only the path is compared, so other
// contextTokens or threads take effect after an unload(). Past that test the old model is gone,
// and a failure at a later step leaves nothing loaded.
bool LlamaModel::load(const std::string& modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads) {
    if (isLoaded() && loadedPath_ == modelPath) return true;
    LlamaBackend::ensureStarted();
    unload();

    std::error_code error;
    // Taken before the file is read, so that a change made during the load is seen at the next decode.
    const std::optional<FileIdentity> identity = identityOf(modelPath);
    // A missing file has no identity, and a directory has one but is no regular file; both end
    // here before the metadata check opens the path.
    if (!identity || !std::filesystem::is_regular_file(modelPath, error)) {
        loadFailed();
        return false;
    }
    // llama.cpp aborts the process on some damaged vocabularies; such a file gets a plain refusal.
    if (const GGUFMetadataVerdict verdict = checkGGUFMetadata(modelPath); verdict != GGUFMetadataVerdict::usable) {
        Log::error(LogModule::predictor, "llama_model_refused", static_cast<std::int64_t>(verdict));
        loadFailed();
        return false;
    }
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 999;  // every layer on the GPU where there is one
    // Local owners until the end: each early return below frees what was built so far, and
    // handles_ never shows a model without its context.
    std::unique_ptr<llama_model, ModelDeleter> model(llama_model_load_from_file(modelPath.c_str(), modelParams));
    if (!model) {
        loadFailed();
        return false;
    }

    const std::int32_t threadsToUse = threadCount(threads, static_cast<long>(availableProcessors()));
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = contextTokens;
    contextParams.n_batch = contextTokens;  // a fitted prompt always goes in as one batch
    contextParams.n_threads = threadsToUse;
    contextParams.n_threads_batch = threadsToUse;
    // Two prompts cached side by side (LlamaKVSlots), sharing the context's cells rather than halving them.
    contextParams.n_seq_max = std::uint32_t(LlamaKVSlots::count);
    contextParams.kv_unified = true;
    // Declared after the model, so an early return destroys the context first.
    std::unique_ptr<llama_context, ContextDeleter> context(llama_init_from_model(model.get(), contextParams));
    if (!context) {
        loadFailed();
        return false;
    }
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    if (!vocab) {
        context.reset();
        loadFailed();
        return false;
    }

    handles_ = std::make_unique<Handles>();
    handles_->nCtx = std::int32_t(llama_n_ctx(context.get()));
    handles_->vocab = vocab;
    handles_->model = std::move(model);
    handles_->context = std::move(context);
    loadedPath_ = modelPath;
    loadedFile_ = identity;
    loadedContextTokens_ = contextTokens;
    loadedThreads_ = threads;
    // These caches are indexed by or filled with token ids, which mean something else in another
    // vocabulary.
    markupBannedTokens_.reset();
    digitBannedTokens_.reset();
    emojiBannedTokens_.reset();
    healPieceCache_.reset();
    threads_ = threadsToUse;
    // A count given by the caller is kept as it is; without threadChoice_,
    // fitThreadsToIdleProcessors() does nothing. Otherwise the choice starts at threadsToUse and
    // may go up to the number of available processors.
    if (threads) {
        threadChoice_.reset();
    } else {
        threadChoice_.emplace(std::max<std::int32_t>(1, std::int32_t(availableProcessors())), threadsToUse);
        // The first reading: the first generation then chooses from what the processors did during the load.
        (void)threadChoice_->choose();
    }
    Log::info(LogModule::predictor, "llama_loaded");
    return true;
}

// Can be called with nothing loaded, as the destructor and the first load() do. Pointers handed
// out by context() and vocab() are dead afterwards.
void LlamaModel::unload() {
    if (handles_) {
        handles_->context.reset();
        handles_->model.reset();
    }
    handles_.reset();
    loadedPath_.reset();
    loadedFile_.reset();
    threads_ = 0;
    threadChoice_.reset();
}

// Device and inode catch a file swapped in under the same name; size and modification time catch
// one rewritten in place. The time is put into nanoseconds, so 2 s and 5 ns become 2000000005.
std::optional<LlamaModel::FileIdentity> LlamaModel::identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
                        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// A deleted file counts as changed too: its identity is then absent, while loadedFile_ holds a
// value.
bool LlamaModel::fileChanged() const {
    return isLoaded() && identityOf(*loadedPath_) != loadedFile_;
}

bool LlamaModel::reload() {
    if (!isLoaded()) return false;
    // Copied, not referenced: unload() resets loadedPath_. The unload is also what gets load()
    // past its early return for an equal path.
    const std::string path = *loadedPath_;
    const std::uint32_t contextTokens = loadedContextTokens_;
    const std::optional<std::int32_t> threads = loadedThreads_;
    unload();  // before anything reads the mapping again
    return load(path, contextTokens, threads);
}

// Switches the context to the thread count that suits the processors idle since the last reading.
// An unchanged count returns early, so the log shows changes only.
void LlamaModel::fitThreadsToIdleProcessors() {
    if (!handles_ || !threadChoice_) return;
    const std::int32_t chosen = threadChoice_->choose();
    if (chosen == threads_) return;
    llama_set_n_threads(handles_->context.get(), chosen, chosen);
    threads_ = chosen;
    Log::info(LogModule::predictor, "llama_threads", std::int64_t(chosen));
}

llama_context* LlamaModel::context() const {
    return handles_ ? handles_->context.get() : nullptr;
}
const llama_vocab* LlamaModel::vocab() const {
    return handles_ ? handles_->vocab : nullptr;
}
std::int32_t LlamaModel::contextLength() const {
    return handles_ ? handles_->nCtx : 0;
}
std::int32_t LlamaModel::batchLength() const {
    return handles_ ? std::int32_t(llama_n_batch(handles_->context.get())) : 0;
}
std::int32_t LlamaModel::vocabularySize() const {
    return handles_ ? llama_vocab_n_tokens(handles_->vocab) : 0;
}

// Returns an empty list on failure as well as for text without tokens. With addSpecial, empty text
// still goes to the library, because the vocabulary's start tokens may come out of it.
std::vector<LlamaToken> LlamaModel::tokenize(std::string_view text, bool addSpecial, bool parseSpecial) const {
    if (!handles_) return {};
    if (text.empty() && !addSpecial) return {};
    if (text.size() > std::size_t(INT32_MAX - 16)) return {};  // the library counts in 32 bits
    const auto bytes = std::int32_t(text.size());
    // One slot per byte and 16 to spare for special tokens: 5 bytes of text get 21 slots, which
    // normally spares the second call.
    std::vector<LlamaToken> ids(std::size_t(bytes) + 16, 0);
    const std::int32_t n = llama_tokenize(handles_->vocab, text.data(), bytes, ids.data(), std::int32_t(ids.size()),
                                          addSpecial, parseSpecial);
    if (n >= 0) {
        ids.resize(std::size_t(n));
        return ids;
    }
    if (n == INT32_MIN) return {};  // overflow: negating it would overflow too
    // A negative result is the number of slots needed: -30 means 30, so the second call gets
    // exactly that many.
    ids.assign(std::size_t(-n), 0);
    const std::int32_t again = llama_tokenize(handles_->vocab, text.data(), bytes, ids.data(), std::int32_t(ids.size()),
                                              addSpecial, parseSpecial);
    if (again < 0) return {};
    ids.resize(std::size_t(again));
    return ids;
}

// Counts the control tokens before the first other one: control, control, word, control gives 2. A
// list of nothing but control tokens gives its full length.
std::size_t LlamaModel::leadingControlCount(const std::vector<LlamaToken>& ids) const {
    const auto end = std::find_if(ids.begin(), ids.end(), [this](LlamaToken id) { return !isControl(id); });
    return std::size_t(end - ids.begin());
}

PromptTokens LlamaModel::tokenize(const PromptText& prompt, bool addSpecial) const {
    PromptTokens tokens;
    if (!handles_) return tokens;
    bool first = true;
    for (const PromptPiece& piece : prompt.pieces()) {
        const bool system = piece.origin == PromptPiece::Origin::system;
        // Only system pieces may turn the spelling of a special token into that token; in other
        // pieces it stays ordinary text, so typed words cannot open or close a section of the
        // prompt. Start tokens are asked for at the first piece alone, or they would recur at each
        // seam.
        const std::vector<LlamaToken> ids = tokenize(piece.text, addSpecial && first, system);
        tokens.ids.insert(tokens.ids.end(), ids.begin(), ids.end());
        if (first) tokens.openingCount = leadingControlCount(ids);
        first = false;
    }
    if (first && addSpecial) {  // an empty prompt still gets its start tokens
        tokens.ids = tokenize("", true, false);
        tokens.openingCount = tokens.ids.size();
    }
    return tokens;
}

// The raw bytes may be only part of a UTF-8 character, since a token can end inside one; piece()
// is the variant that yields valid text. With special off, control tokens are not spelled out.
std::string LlamaModel::pieceBytes(LlamaToken token) const {
    if (!handles_) return {};
    std::string bytes(256, '\0');
    std::int32_t n = llama_token_to_piece(handles_->vocab, token, bytes.data(), 256, /*lstrip=*/0, /*special=*/false);
    if (n < 0) {
        // As with tokenizing, a negative count gives the size needed, and the piece is fetched
        // again into a buffer of that size.
        bytes.assign(std::size_t(-n), '\0');
        n = llama_token_to_piece(handles_->vocab, token, bytes.data(), std::int32_t(bytes.size()), 0, false);
    }
    bytes.resize(std::size_t(std::max(n, 0)));
    return bytes;
}

std::string LlamaModel::piece(LlamaToken token) const {
    return text::validUtf8(pieceBytes(token));
}

// The piece as it compares with a partly typed word: word-start marks become spaces, then one
// leading space goes. A mark followed by "the" becomes " the" and then "the"; a second leading
// space would stay.
std::string LlamaModel::healPiece(LlamaToken token) const {
    static constexpr std::string_view kWordStart = "\u2581";  // the vocabulary's word-start mark
    const std::string text = piece(token);
    std::string healed;
    healed.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (std::string_view(text).substr(at, kWordStart.size()) == kWordStart) {
            healed += ' ';
            at += kWordStart.size();
        } else {
            healed += text[at++];
        }
    }
    if (!healed.empty() && healed.front() == ' ') healed.erase(healed.begin());
    return healed;
}

// The position in the list is the token id, so an entry must be kept even when its text is empty.
const std::vector<std::string>& LlamaModel::healPieceList() {
    if (healPieceCache_) return *healPieceCache_;
    if (!handles_) return kNoPieces;
    const std::int32_t n = vocabularySize();
    std::vector<std::string> pieces;
    pieces.reserve(std::size_t(n));
    // Stored composed, so that the heal filter's canonical prefix tests become byte comparisons.
    for (LlamaToken id = 0; id < n; ++id) pieces.push_back(text::nfc(healPiece(id)));
    healPieceCache_ = std::move(pieces);
    Log::info(LogModule::predictor, "heal_piece_cache_built", n);
    return *healPieceCache_;
}

// Tests the text of each token in the vocabulary once and keeps the matching ids in ascending
// order. The reservation only saves regrowth and sets no limit. The returned reference points into
// the cache and must not be held across a load().
const std::vector<LlamaToken>& LlamaModel::banList(std::optional<std::vector<LlamaToken>>& cache,
                                                   bool (*matches)(std::string_view), std::size_t reservation) {
    if (cache) return *cache;
    if (!handles_) return kNoTokens;
    std::vector<LlamaToken> list;
    list.reserve(reservation);
    const std::int32_t n = vocabularySize();
    for (LlamaToken id = 0; id < n; ++id) {
        if (matches(piece(id))) list.push_back(id);
    }
    cache = std::move(list);
    return *cache;
}

const std::vector<LlamaToken>& LlamaModel::markupBanList() {
    // Noted before the call, so that the log line appears on the building call only; without a
    // model the cache stays unset and nothing is logged.
    const bool built = markupBannedTokens_.has_value();
    const auto& list = banList(markupBannedTokens_, tokenbans::hasMarkup, 2048);
    if (!built && markupBannedTokens_) Log::info(LogModule::predictor, "markup_ban_built", std::int64_t(list.size()));
    return list;
}

const std::vector<LlamaToken>& LlamaModel::digitBanList() {
    const bool built = digitBannedTokens_.has_value();
    const auto& list = banList(digitBannedTokens_, tokenbans::hasAsciiDigit, 4096);
    if (!built && digitBannedTokens_) Log::info(LogModule::predictor, "digit_ban_built", std::int64_t(list.size()));
    return list;
}

const std::vector<LlamaToken>& LlamaModel::emojiBanList() {
    const bool built = emojiBannedTokens_.has_value();
    const auto& list = banList(emojiBannedTokens_, tokenbans::hasEmojiOrSymbol, 0);
    if (!built && emojiBannedTokens_) Log::info(LogModule::predictor, "emoji_ban_built", std::int64_t(list.size()));
    return list;
}

bool LlamaModel::isEndOfGeneration(LlamaToken token) const {
    return handles_ && llama_vocab_is_eog(handles_->vocab, token);
}

bool LlamaModel::isControl(LlamaToken token) const {
    return handles_ && llama_vocab_is_control(handles_->vocab, token);
}

}  // namespace murmurelle
