/*
 * Remembers the text a ghost was predicted for (the base) and that text with the ghost appended
 * (the full text), each with its count of characters. As the user types, the prefix before the
 * caret is compared with the full text, and what was typed and what is left are cut from it by
 * these counts. Each change of the full text must therefore update its count too, and the full
 * count must not fall below the base's.
 */
#include "Murmurelle/Orchestration/GhostAnchor.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

void GhostAnchor::clear() {
    base_.clear();
    baseCount_ = 0;
    full_.clear();
    fullCount_ = 0;
    bundle_.clear();
}

// With "Bon" as base and "Bonjour" as full text, prefixes of 3 to 6 characters hold; at 7 nothing
// of the ghost is left. `sameAsLast` skips the text comparison but not the count checks.
bool GhostAnchor::holds(std::string_view prefix, std::size_t prefixCount, bool sameAsLast) const {
    return (sameAsLast || text::startsWithIgnoringCase(full_.text(), prefix)) && prefixCount >= baseCount_ &&
           prefixCount < fullCount_;
}

bool GhostAnchor::typedPast(std::string_view prefix, std::size_t prefixCount) const {
    return text::startsWithIgnoringCase(prefix, full_.text()) && prefixCount >= baseCount_;
}

// Both parts are cut from the end of the full text, which costs what the ghost holds.
std::string GhostAnchor::typedFromBase(std::size_t prefixCount) const {
    // The counts are unsigned, so `prefixCount` must lie between the base's and the full text's,
    // as `holds` ensures. With "Bon", "Bonjour" and 4 characters typed, the suffix is "jour" and
    // the part typed "j"; `restAfter` gives "our".
    return std::string(
        text::graphemePrefix(text::graphemeSuffix(full_.text(), fullCount_ - baseCount_), prefixCount - baseCount_));
}

std::string GhostAnchor::restAfter(std::size_t prefixCount) const {
    return std::string(text::graphemeSuffix(full_.text(), fullCount_ - prefixCount));
}

void GhostAnchor::followTypedPast(std::string prefix, std::size_t prefixCount,
                                  const std::optional<std::string>& suggestion) {
    fullCount_ = prefixCount;
    if (suggestion) {
        // Counted before the suggestion is added, as the call needs the prefix alone.
        fullCount_ = text::graphemeCountAppending(prefix, prefixCount, *suggestion);
        prefix += *suggestion;
    }
    full_.set(std::move(prefix));
}

void GhostAnchor::extendOnAccept(const std::string& committedFullText, const std::string& bundleID) {
    if (full_.empty() || bundleID != bundle_) return;
    if (!text::startsWithIgnoringCase(committedFullText, base_)) return;
    const std::size_t count = text::graphemeCount(committedFullText);
    // Keeps the full count from falling below the base's, where the subtraction in `typedFromBase`
    // would wrap around.
    if (count < baseCount_) return;
    full_.set(committedFullText);
    fullCount_ = count;
}

void GhostAnchor::followStreamed(const std::string& streamed, std::size_t count) {
    if (full_.empty() || !text::startsWithIgnoringCase(streamed, base_)) return;
    full_.set(streamed);
    fullCount_ = count;
}

void GhostAnchor::append(std::string_view more) {
    if (full_.empty()) return;
    // The passes cut the rest of the ghost from the full text's end by this count: a stale one would
    // show a tail of the new words instead of what was left with them.
    fullCount_ = text::graphemeCountAppending(full_.text(), fullCount_, more);
    full_.append(more);
}

bool GhostAnchor::anchor(const std::string& predictedFor, std::size_t predictedForCount, const std::string& suggestion,
                         const std::string& bundleID) {
    const std::string full = predictedFor + suggestion;
    // A prediction further along the same text keeps the old base, so what was typed since still
    // counts: "Bonj" plus "our" over a base of "Bon" changes nothing and returns false. Otherwise
    // the base moves to the new prediction.
    const bool extends = !full_.empty() && bundle_ == bundleID && predictedForCount >= baseCount_ &&
                         (text::startsWithIgnoringCase(full_.text(), predictedFor) ||
                          text::startsWithIgnoringCase(predictedFor, full_.text()));
    if (extends) {
        // Compared with case, unlike the tests above, so a suggestion that differs only in its
        // capitals still replaces the text.
        if (full_.text() == full) return false;
        full_.set(full);
    } else {
        if (base_ == predictedFor && full_.text() == full && bundle_ == bundleID) return false;
        base_ = predictedFor;
        baseCount_ = predictedForCount;
        full_.set(full);
        bundle_ = bundleID;
    }
    fullCount_ = text::graphemeCountAppending(predictedFor, predictedForCount, suggestion);
    return true;
}

}  // namespace murmurelle
