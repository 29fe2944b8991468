#pragma once

#include "MurmurelleBase/Environment.h"
#include "MurmurelleCore/DownloadableModel.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmurelle {

// One row of the suggestion-model catalogue: a pre-trained GGUF model the user can choose, download
// and have found on disk.
struct GGUFModelOption {
    std::string id;  // unique; the value stored in the `ggufModelID` setting
    std::string displayName;
    std::string quant;     // quantisation label
    std::string hint;      // short French description shown beside the name
    std::string fileName;  // the name in the models folders, also for a downloaded file
    std::optional<std::string> downloadURL;
    int approxSizeMB = 0;

    bool operator==(const GGUFModelOption&) const = default;

    // Environment variable naming a model file that overrides every lookup.
    static constexpr std::string_view overrideVariable = "MURMURELLE_GGUF";
    // The sibling application whose models folder is searched, read only.
    static constexpr std::string_view siblingApplication = "app.quorvane.Quorvane";

    // The rows in display order, built once.
    static std::span<const GGUFModelOption> catalogue();
    static const std::string& defaultID();
    // The row with exactly that identifier, else the first row.
    static const GGUFModelOption& option(std::string_view id);

    // Absent when the row has no download address.
    std::optional<DownloadableModel> downloadable() const;

    // The path of a model file: the override, else the application's models folder, else the sibling
    // application's; absent when no candidate exists, and when the override names no file (logged).
    // Reads the environment and the disk every time.
    static std::optional<std::string> resolvePath(std::string_view fileName, const Environment& environment);
    std::optional<std::string> resolvePath(const Environment& environment) const;
    bool isResolvable(const Environment& environment) const;

    // The decision alone. The override (a leading "~" expanded with `home`) wins when `fileExists` says
    // it names a file, and gives nothing otherwise: the folders are not searched behind a wrong override.
    static std::optional<std::string> resolvePath(std::string_view fileName,
                                                  const std::optional<std::string>& envOverride,
                                                  const std::optional<std::string>& murmurelleModelsDir,
                                                  const std::string& quorvaneModelsDir,
                                                  const std::function<bool(const std::string&)>& fileExists,
                                                  const std::string& home);

    // The sibling application's models folder for this environment.
    static std::string siblingModelsFolder(const Environment& environment);
};

// "~" or "~/…" with the home folder put in place of the tilde; any other text unchanged.
std::string expandingTilde(std::string_view path, const std::string& home);

}  // namespace murmurelle

template <>
struct std::hash<murmurelle::GGUFModelOption> {
    std::size_t operator()(const murmurelle::GGUFModelOption& option) const noexcept;
};
