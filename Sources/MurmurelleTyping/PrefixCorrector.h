#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class TypoDetector;

// Cleans the text sent to the model: the last completed words that the typo detector would correct
// are replaced, the word still being typed and everything between words are left as they are. The
// user's field is never touched. Stateless; callable from any thread, never logs.
class PrefixCorrector {
public:
    static constexpr std::size_t wordBudget = 12;

    explicit PrefixCorrector(const TypoDetector& detector);

    // `detectedLanguage` does not change the result: corrections follow the detector's
    // French-then-English rule whatever language the text is in.
    std::string correctedPrefix(std::string_view text,
                                std::optional<std::string_view> detectedLanguage = std::nullopt) const;

private:
    const TypoDetector& detector_;
};

}  // namespace murmurelle
