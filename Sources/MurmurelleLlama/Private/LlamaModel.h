#pragma once

#include "MurmurelleLlama/LlamaToken.h"
#include "MurmurelleLlama/Private/LlamaThreadChoice.h"
#include "MurmurellePromptText/PromptText.h"

#include <llama.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// A prompt's tokens, with how many control tokens open it (BOS, the start of a chat template), so that
// cutting the prompt to fit can keep them. A label of the opening's text is not kept: cut from what it
// introduced, it would introduce the user's own text instead.
struct PromptTokens {
    std::vector<LlamaToken> ids;
    std::size_t openingCount = 0;
};

// One GGUF model with its llama.cpp context, and the caches built from its vocabulary. Not thread-safe:
// the engine touches it on its own queue only. Without a model every query answers empty and calls
// nothing in llama.cpp.
class LlamaModel {
public:
    LlamaModel();
    ~LlamaModel();
    LlamaModel(const LlamaModel&) = delete;
    LlamaModel& operator=(const LlamaModel&) = delete;

    // True at once when this path is already loaded. Otherwise unloads, then loads; on failure logs
    // llama_load_failed and stays without a model. The caches are dropped by a successful load only.
    bool load(const std::string& modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads);
    void unload();
    // llama.cpp maps the file: one changed in place under the loaded model (a copy over it truncates it
    // first) faults at the first weight read past its new end. Before a decode: when the file is no longer
    // the one loaded (its device, inode, size or modification time), the model is loaded again from it, as
    // at a first load, or stays unloaded when that is refused.
    bool fileChanged() const;
    // Unloads, then loads the same path with the same settings; false when refused.
    bool reload();

    bool isLoaded() const { return handles_ != nullptr; }
    const std::optional<std::string>& loadedPath() const { return loadedPath_; }
    llama_context* context() const;
    const llama_vocab* vocab() const;
    std::int32_t contextLength() const;  // what llama.cpp allocated; 0 without a model
    // The longest batch one decode takes. llama.cpp rounds the context up (to 256), not the batch, so a
    // small context can be longer than its batch.
    std::int32_t batchLength() const;
    std::int32_t vocabularySize() const;  // 0 without a model

    // `parseSpecial` lets text that spells a control token become it: only for the program's own text.
    std::vector<LlamaToken> tokenize(std::string_view text, bool addSpecial, bool parseSpecial) const;
    // System pieces with control tokens parsed, outside pieces as plain text; the start tokens once, first.
    PromptTokens tokenize(const PromptText& prompt, bool addSpecial) const;

    // The bytes of a token as the library renders it, control tokens as nothing. May hold part of a character.
    std::string pieceBytes(LlamaToken token) const;
    // The same as valid UTF-8: a partial character becomes U+FFFD.
    std::string piece(LlamaToken token) const;
    // The piece as token healing compares it: word-start marks as spaces, without one leading space.
    std::string healPiece(LlamaToken token) const;

    // Built on first use for the loaded vocabulary, cached until the next successful load.
    const std::vector<std::string>& healPieceList();
    const std::vector<LlamaToken>& markupBanList();
    const std::vector<LlamaToken>& digitBanList();
    const std::vector<LlamaToken>& emojiBanList();

    bool isEndOfGeneration(LlamaToken token) const;
    bool isControl(LlamaToken token) const;
    // How many ids at the start are control tokens (BOS, a turn marker).
    std::size_t leadingControlCount(const std::vector<LlamaToken>& ids) const;

    // max(1, threads), where no count means half the processors the process may use: the count until
    // the processors were measured. llama.cpp's compute threads spin-wait on each other at every step:
    // one per processor collapses as soon as other programs keep a few processors busy (a token then
    // takes seconds), so the generations then take what the measures say is idle (`LlamaThreadChoice`).
    static std::int32_t threadCount(std::optional<std::int32_t> threads, long processors);
    // Before a generation: a model loaded without a thread count runs it on the processors that other
    // programs leave idle now, up to every processor it may use; one loaded with a count keeps it.
    void fitThreadsToIdleProcessors();
    std::int32_t threads() const { return threads_; }  // 0 without a model

private:
    struct Handles;
    const std::vector<LlamaToken>& banList(std::optional<std::vector<LlamaToken>>& cache,
                                           bool (*matches)(std::string_view), std::size_t reservation);

    struct FileIdentity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> identityOf(const std::string& path);

    std::unique_ptr<Handles> handles_;
    std::optional<std::string> loadedPath_;
    std::optional<FileIdentity> loadedFile_;
    std::uint32_t loadedContextTokens_ = 0;
    std::optional<std::int32_t> loadedThreads_;
    std::optional<std::vector<LlamaToken>> markupBannedTokens_;
    std::optional<std::vector<LlamaToken>> digitBannedTokens_;
    std::optional<std::vector<LlamaToken>> emojiBannedTokens_;
    std::optional<std::vector<std::string>> healPieceCache_;
    std::int32_t threads_ = 0;
    std::optional<LlamaThreadChoice> threadChoice_;
};

}  // namespace murmurelle
