#include "MurmurelleContext/AppContext.h"

#include "MurmurelleBase/HorizontalSpace.h"
#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <array>

namespace murmurelle {
namespace {

constexpr std::array<std::string_view, 8> browserWords{"brave", "chrome",  "safari",  "arc",
                                                       "edge",  "firefox", "vivaldi", "opera"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The dash class holds a hyphen-minus, an en dash and an em dash; "Go" and "Mo" are the French
// gigabyte and megabyte.
constexpr std::array<std::string_view, 4> titleNoise{
    R"(\s*[-–—]\s*Utilisation\s+élevée\s+de\s+la\s+mémoire.*$)",
    R"(\s*[-–—]\s*High\s+memory\s+usage.*$)",
    R"(\s*[-–—]\s*\d+([.,]\d+)?\s*[GM]o\s*[-–—]\s*(Brave|Google Chrome|Chromium|Edge|Safari|Firefox|Arc|Vivaldi|Opera)\s*$)",
    R"(\s*[-–—]\s*(Brave|Google Chrome|Chromium|Microsoft Edge|Safari|Firefox|Arc|Vivaldi|Opera)\s*$)",
};

}  // namespace

bool AppContext::isWebBrowserName(std::string_view name) {
    const std::string lower = text::lowercased(name);
    return std::any_of(browserWords.begin(), browserWords.end(),
                       [&](std::string_view w) { return contains(lower, w); });
}

std::optional<std::string> AppContext::webAppRefinement(std::string_view windowTitle) {
    const std::string t = text::lowercased(windowTitle);
    if (contains(t, "intercom")) return "Intercom (support client)";
    if (contains(t, "zendesk")) return "Zendesk (support client)";
    if (contains(t, "helpscout") || contains(t, "help scout")) return "Help Scout (support client)";
    if (contains(t, "freshdesk")) return "Freshdesk (support client)";
    if (contains(t, "crisp.chat") || contains(t, " crisp ")) return "Crisp (support client)";
    if (contains(t, "gmail")) return "Gmail";
    if (contains(t, "notion.so") || endsWith(t, " – notion") || endsWith(t, " - notion")) return "Notion";
    if (contains(t, "linear.app") || contains(t, " linear")) return "Linear";
    return std::nullopt;
}

std::string AppContext::cleanWindowTitle(std::string_view title) {
    std::string cleaned(title);
    // Applied at each call: titles are read once per context refresh, not on the typing path.
    for (const auto pattern : titleNoise) cleaned = Regex(pattern).replaceAllLiteral(cleaned, "");
    return std::string(trimHorizontalSpace(cleaned));
}

std::string AppContext::promptAppName() const {
    const std::string base = localizedName ? *localizedName : bundleID ? *bundleID : "-";
    if (windowTitle && !windowTitle->empty() && isWebBrowserName(base))
        if (auto webApp = webAppRefinement(*windowTitle)) return *webApp;
    return base;
}

std::optional<std::string> AppContext::cleanedWindowTitle() const {
    if (!windowTitle || windowTitle->empty()) return std::nullopt;
    auto cleaned = cleanWindowTitle(*windowTitle);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

}  // namespace murmurelle
