#include "Murmurelle/Orchestration/PrefixAtCaret.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

namespace {

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

bool PrefixAtCaret::update(const AXSnapshot& snapshot) {
    MURMURELLE_CHECK_THREAD(thread_);
    const std::string& text = *snapshot.text;
    const std::int64_t caretIndex = *snapshot.caretIndex;
    if (snapshot.textRevision && revision_ == snapshot.textRevision && caretIndex_ == caretIndex) return false;
    // The host counts the caret in UTF-16 units, which may fall inside a character or past the text.
    caret_ = caretTally_.locate(text, caretIndex);
    text_.assign(text, 0, caret_.bytes);
    characters_ = static_cast<std::int64_t>(count_.count(text_));
    revision_ = snapshot.textRevision;
    caretIndex_ = caretIndex;
    ++changes_;
    return true;
}

bool PrefixAtCaret::shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex) {
    if (caretIndex < 0) return false;
    return wordFollowsCaret(text::dropGraphemePrefix(text, static_cast<std::size_t>(caretIndex)));
}

bool PrefixAtCaret::wordFollowsCaret(std::string_view after) {
    // Only the characters up to the first one that is not a blank are looked at, a window at a
    // time, never the rest of a long document.
    constexpr std::size_t window = 256;
    while (!after.empty()) {
        const bool last = after.size() <= window;
        const auto characters = text::graphemes(after.substr(0, window));
        std::size_t seen = 0;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            // The window may cut the last character in two: it is looked at from the next window.
            if (!last && i + 1 == characters.size() && i > 0) break;
            const std::string_view grapheme = characters[i];
            seen += grapheme.size();
            const auto points = text::codePoints(grapheme);
            if (points.empty()) continue;
            if (isLineBreak(points.front())) return false;
            if (text::isWhitespaceGrapheme(grapheme)) continue;
            return true;
        }
        if (last || seen == 0) return false;
        after.remove_prefix(seen);
    }
    return false;
}

}  // namespace murmurelle
