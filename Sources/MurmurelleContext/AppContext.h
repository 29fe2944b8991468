#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The application the user is looking at, and what its window is called, as the context prefix
// names them. An immutable value; crosses threads freely.
struct AppContext {
    std::optional<std::string> bundleID;
    std::optional<std::string> localizedName;  // the window list's owner name when the application gives none
    std::optional<std::string> windowTitle;    // may be empty: an empty title the application reports is kept

    // Derived at every read, nothing cached.
    // The application's name, or for a browser the web application seen in its window; "-" when
    // nothing names it.
    std::string promptAppName() const;
    // The title without the browser's name and memory notices; nothing when that leaves nothing.
    std::optional<std::string> cleanedWindowTitle() const;

    // Any name holding one of the browser words (so an application whose name holds "arc" counts).
    static bool isWebBrowserName(std::string_view name);
    static std::optional<std::string> webAppRefinement(std::string_view windowTitle);
    static std::string cleanWindowTitle(std::string_view title);

    bool operator==(const AppContext&) const = default;
};

}  // namespace murmurelle
