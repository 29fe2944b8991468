/*
 * Recognises a finished shortcode just before the caret and names the applications where that is
 * not wanted. The search runs backwards: separator, closing colon, name, opening colon, then a
 * lookup in EmojiTable. Any step that does not match ends it with no expansion, so ordinary text
 * usually costs a look at its last characters.
 */
#include "MurmurelleTyping/EmojiExpander.h"

#include "MurmurelleBase/Text.h"
#include "MurmurellePlatform/TerminalApplications.h"
#include "MurmurelleTyping/EmojiTable.h"

#include <vector>

namespace murmurelle {

// Judges a grapheme by its first code point alone, and needs at least one, since front() on an
// empty list is undefined.
static bool isShortcodeCharacter(std::string_view character) {
    const char32_t c = text::codePoints(character).front();
    return text::isLetter(c) || text::isNumber(c) || c == U'_' || c == U'+' || c == U'-';
}

std::optional<EmojiExpansion> EmojiExpander::detect(std::string_view textBeforeCaret) {
    // Read from the end: the pass asks this of a whole document at every key.
    if (textBeforeCaret.size() < 4) return std::nullopt;
    const std::string_view separator = textBeforeCaret.substr(textBeforeCaret.size() - 1);
    if (separator != " " && separator != "\n" && separator != "\t") return std::nullopt;
    const std::string_view beforeSeparator = textBeforeCaret.substr(0, textBeforeCaret.size() - 1);
    // Comparing the whole grapheme rejects a colon that carries a combining mark, and makes the
    // one-byte cut on the next line right.
    if (text::lastGrapheme(beforeSeparator) != ":") return std::nullopt;
    const std::string_view beforeColon = beforeSeparator.substr(0, beforeSeparator.size() - 1);
    const text::TrailingRun run = text::trailingGraphemeRun(beforeColon, isShortcodeCharacter);
    // "12:30: " passes this test with the name "30" and is turned down only by the table.
    if (run.count == 0 || text::lastGrapheme(beforeColon.substr(0, run.start)) != ":") return std::nullopt;

    std::string shortcode = text::lowercased(beforeColon.substr(run.start));
    const auto& table = EmojiTable::map();
    const auto emoji = table.find(shortcode);
    if (emoji == table.end()) return std::nullopt;
    // The 3 stands for two colons and the separator: ":joy: " has a run of 3, so 6 characters are
    // deleted.
    return EmojiExpansion{run.count + 3, emoji->second + std::string(separator), std::move(shortcode)};
}

// Matching is exact, which is why both "code" and "Code" are listed. The set is built on the first
// call and then shared by reference.
const std::unordered_set<std::string>& EmojiExpander::disabledBundles() {
    static const auto bundles = withTerminalApplicationIds<std::unordered_set<std::string>>({
        "com.microsoft.VSCode",
        "com.microsoft.VSCodeInsiders",
        "com.visualstudio.code.oss",
        "com.apple.dt.Xcode",
        "com.googlecode.iterm2",
        "com.apple.Terminal",
        "org.alacritty",
        "com.mitchellh.ghostty",
        "net.kovidgoyal.kitty",
        "dev.zed.Zed",
        "com.jetbrains.intellij",
        "com.jetbrains.pycharm",
        "com.jetbrains.WebStorm",
        "com.jetbrains.goland",
        "com.jetbrains.rider",
        "com.jetbrains.AppCode",
        "com.jetbrains.CLion",
        "com.jetbrains.PhpStorm",
        "com.jetbrains.RubyMine",
        "com.jetbrains.datagrip",
        "com.sublimetext.4",
        "com.sublimetext.3",
        // Editors of a Linux desktop, by desktop-entry id and, where X names them otherwise, by the class
        // of their windows; its terminals are those of terminalApplicationIds().
        "code",
        "Code",
        "com.visualstudio.code",
        "code-oss",
        "Code - OSS",
        "codium",
        "VSCodium",
        "com.vscodium.codium",
        "sublime_text",
        "jetbrains-idea",
        "jetbrains-pycharm",
        "jetbrains-clion",
        "jetbrains-goland",
        "jetbrains-webstorm",
    });
    return bundles;
}

}  // namespace murmurelle
