#include "Murmurelle/Runtime/GGUFModelOption.h"

#include "MurmurelleBase/Folders.h"
#include "MurmurelleCore/ModelHosting.h"
#include "MurmurelleLog/Log.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace murmurelle {

namespace {

// Publisher of the pre-trained quantised files on the hosting service.
constexpr std::string_view repositoryOwner = "mradermacher";

std::vector<GGUFModelOption> makeCatalogue() {
    return {
        GGUFModelOption{"gemma-3-1b-q5", "Gemma 3 1B \u00b7 Q5_K_M", "Q5_K_M", "Rapide \u2014 d\u00e9faut, faible RAM",
                        "gemma-3-1b.i1-Q5_K_M.gguf",
                        ModelHosting::fileURL(repositoryOwner, "gemma-3-1b-pt-i1-GGUF", "gemma-3-1b-pt.i1-Q5_K_M.gguf"),
                        811},
        GGUFModelOption{"gemma-3-4b-q4", "Gemma 3 4B \u00b7 Q4_K_M", "Q4_K_M",
                        "Qualit\u00e9 \u2014 plus lent, ~2.5 Go RAM", "gemma-3-4b.i1-Q4_K_M.gguf",
                        ModelHosting::fileURL(repositoryOwner, "gemma-3-4b-pt-i1-GGUF", "gemma-3-4b-pt.i1-Q4_K_M.gguf"),
                        2374},
    };
}

// A file of no bytes (a copy or a download cut before its first byte) holds no model, nor does a folder:
// either counts as missing, so that the onboarding offers the model again instead of a load that can
// only fail.
bool pathExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::is_regular_file(status)) return false;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size > 0;
}

// Once for each time the override starts to name no file: the path is asked at every key while no
// model is loaded, and a warning each time would bury the log.
void noteMissingOverride(std::string missing) {
    static std::mutex mutex;
    static std::string lastMissing;
    std::lock_guard lock(mutex);
    if (!missing.empty() && missing != lastMissing) Log::warn(LogModule::predictor, "model_override_missing");
    lastMissing = std::move(missing);
}

}  // namespace

std::string expandingTilde(std::string_view path, const std::string& home) {
    if (path == "~") return home;
    if (path.starts_with("~/")) return (std::filesystem::path(home) / path.substr(2)).string();
    return std::string(path);
}

std::span<const GGUFModelOption> GGUFModelOption::catalogue() {
    static const std::vector<GGUFModelOption> rows = makeCatalogue();
    return rows;
}

const std::string& GGUFModelOption::defaultID() {
    return catalogue().front().id;
}

const GGUFModelOption& GGUFModelOption::option(std::string_view id) {
    for (const auto& row : catalogue())
        if (row.id == id) return row;
    return catalogue().front();
}

std::optional<DownloadableModel> GGUFModelOption::downloadable() const {
    if (!downloadURL) return std::nullopt;
    return DownloadableModel{"ghost-" + id, displayName, fileName, *downloadURL, approxSizeMB};
}

std::optional<std::string> GGUFModelOption::resolvePath(std::string_view fileName,
                                                        const std::optional<std::string>& envOverride,
                                                        const std::optional<std::string>& murmurelleModelsDir,
                                                        const std::string& quorvaneModelsDir,
                                                        const std::function<bool(const std::string&)>& fileExists,
                                                        const std::string& home) {
    if (envOverride && !envOverride->empty()) {
        // An override that names no file is no model: taken as one, the program would show a model in
        // use and load nothing, with no word of why.
        std::string path = expandingTilde(*envOverride, home);
        if (fileExists(path)) return path;
        return std::nullopt;
    }
    if (murmurelleModelsDir) {
        const std::string candidate = (std::filesystem::path(*murmurelleModelsDir) / fileName).string();
        if (fileExists(candidate)) return candidate;
    }
    const std::string candidate = (std::filesystem::path(quorvaneModelsDir) / fileName).string();
    if (fileExists(candidate)) return candidate;
    return std::nullopt;
}

std::string GGUFModelOption::siblingModelsFolder(const Environment& environment) {
    return (Folders(environment).siblingApplicationSupport(siblingApplication) / "Models").string();
}

std::optional<std::string> GGUFModelOption::resolvePath(std::string_view fileName, const Environment& environment) {
    const Folders folders(environment);
    const auto override = environment.get(overrideVariable);
    auto path = resolvePath(fileName, override, folders.modelsFolder().string(), siblingModelsFolder(environment),
                            pathExists, folders.home().string());
    noteMissingOverride(!path && override && !override->empty() ? expandingTilde(*override, folders.home().string())
                                                                : std::string());
    return path;
}

std::optional<std::string> GGUFModelOption::resolvePath(const Environment& environment) const {
    return resolvePath(fileName, environment);
}

bool GGUFModelOption::isResolvable(const Environment& environment) const {
    return resolvePath(environment).has_value();
}

}  // namespace murmurelle

std::size_t std::hash<murmurelle::GGUFModelOption>::operator()(
    const murmurelle::GGUFModelOption& option) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    mix(text(option.id));
    mix(text(option.displayName));
    mix(text(option.quant));
    mix(text(option.hint));
    mix(text(option.fileName));
    mix(option.downloadURL ? 1 : 0);
    if (option.downloadURL) mix(text(*option.downloadURL));
    mix(std::hash<int>{}(option.approxSizeMB));
    return seed;
}
