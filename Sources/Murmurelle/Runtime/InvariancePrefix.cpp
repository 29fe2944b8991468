/*
 * Turns prompt parts into a comparable fingerprint and puts earlier user inputs into a stable
 * form. The two steps are separate: `fingerprint` hashes the fields as they stand, so inputs must
 * be canonicalised beforehand for their order not to matter.
 */
#include "Murmurelle/Runtime/InvariancePrefix.h"

#include "MurmurelleBase/Digest.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace murmurelle {

namespace {

std::string collapsedWhitespace(std::string_view piece) {
    std::string out;
    bool inRun = false;
    for (const std::string_view grapheme : text::graphemes(piece)) {
        if (text::isWhitespaceGrapheme(grapheme)) {
            inRun = true;
            continue;
        }
        // The space waits for the next visible grapheme, which trims both ends: "  a   b " gives
        // "a b".
        if (inRun && !out.empty()) out.push_back(' ');
        inRun = false;
        out.append(grapheme);
    }
    return out;
}

}  // namespace

std::string InvariancePrefix::fingerprint() const {
    std::string joined;
    for (const std::string* part : {&system, &customInstructions, &contextPrefix, &fieldContext, &afterCursor}) {
        joined += *part;
        // Without a separator, "ab" then "c" would hash like "a" then "bc".
        joined += '\x1f';
    }
    joined += previousUserInputs;

    return sha256Hex(joined);
}

std::string InvariancePrefix::canonicalizePreviousUserInputs(std::string_view text, std::string_view delimiter) {
    if (text.empty()) return {};
    std::vector<std::string> pieces;
    const auto keep = [&pieces](std::string_view piece) {
        std::string clean = collapsedWhitespace(piece);
        if (!clean.empty()) pieces.push_back(text::nfc(clean));
    };
    // An empty delimiter is found at every position without advancing `start`, so the loop would
    // never end.
    if (delimiter.empty()) {
        keep(text);
    } else {
        std::size_t start = 0;
        for (std::size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, start)) {
            keep(text.substr(start, at - start));
            start = at + delimiter.size();
        }
        // The piece after the last delimiter, or the whole text when there is none.
        keep(text.substr(start));
    }
    // UTF-8 byte order is Unicode scalar order.
    std::sort(pieces.begin(), pieces.end());
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += delimiter;
        out += pieces[i];
    }
    return out;
}

}  // namespace murmurelle
