#pragma once

#include "MurmurellePlatform/LanguageRecognizer.h"

#include <map>
#include <mutex>

namespace murmurelle {

// A recogniser that answers from a script, for tests that need an exact probability or a doubtful
// answer. A text without a scripted answer gets `fallback`.
class FakeLanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<LanguageGuess> dominantLanguage(std::string_view text) const override {
        std::lock_guard lock(mutex_);
        lastText_ = std::string(text);
        ++calls_;
        const auto it = answers_.find(text);
        return it == answers_.end() ? fallback_ : it->second;
    }

    void answer(std::string text, std::optional<LanguageGuess> guess) {
        std::lock_guard lock(mutex_);
        answers_[std::move(text)] = std::move(guess);
    }
    void answerEverything(std::optional<LanguageGuess> guess) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(guess);
    }
    // The text of the last call, as the recogniser received it.
    std::string lastText() const {
        std::lock_guard lock(mutex_);
        return lastText_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::optional<LanguageGuess>, std::less<>> answers_;
    std::optional<LanguageGuess> fallback_;
    mutable std::string lastText_;
    mutable int calls_ = 0;
};

}  // namespace murmurelle
