#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// Model state kept for a prompt, with the fingerprint of the prompt parts it belongs to and how many
// tokens of the text before the caret it covers. The engine reuses its own KV cache, so nothing is
// installed here today; the predictor only resets it.
class KVCacheHolder final {
public:
    // `explicit_`: the word alone is taken by the language.
    enum class InvalidationReason { cold, fingerprintChanged, beforeCursorDiverged, explicit_ };

    void install(std::vector<std::any> caches, std::string fingerprint, std::int64_t beforeCursorTokens);
    // Forgets everything, whatever the reason.
    void invalidate(InvalidationReason reason);
    // A negative count is stored as 0.
    void updateBeforeCursorTokens(std::int64_t count);

    const std::optional<std::vector<std::any>>& caches() const { return caches_; }
    const std::optional<std::string>& fingerprint() const { return fingerprint_; }
    std::int64_t beforeCursorTokens() const { return beforeCursorTokens_; }

private:
    std::optional<std::vector<std::any>> caches_;
    std::optional<std::string> fingerprint_;
    std::int64_t beforeCursorTokens_ = 0;
};

}  // namespace murmurelle
