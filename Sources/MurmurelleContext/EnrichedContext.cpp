/*
 * Turns the gathered context into the sentences put before the prompt, in the fixed order of
 * application, clipboard and screen text; an absent or empty part is left out.
 */
#include "MurmurelleContext/EnrichedContext.h"

#include "MurmurelleBase/Text.h"

#include <vector>

namespace murmurelle {
namespace {

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

std::string EnrichedContext::truncate(std::string_view text, std::size_t limit) {
    if (text::graphemeCount(text) <= limit) return std::string(text);
    // The ellipsis comes on top of the limit: 300 characters cut at 240 give 241.
    return std::string(text::graphemePrefix(text, limit)) + "…";
}

std::string EnrichedContext::prefix() const {
    std::vector<std::string> sentences;
    // A window title without an application name is dropped, since it is only told within the
    // application's sentence.
    if (present(app))
        sentences.push_back(present(windowTitle) ? "App " + *app + ", window \"" + *windowTitle + "\"."
                                                 : "App " + *app + ".");
    if (present(clipboard)) sentences.push_back("Clipboard: " + truncate(*clipboard, clipboardCap) + ".");
    if (present(visible)) sentences.push_back("On screen: " + truncate(*visible, visibleCap) + ".");
    if (sentences.empty()) return {};
    std::string joined;
    for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence;
    return joined + "\n\n";
}

}  // namespace murmurelle
