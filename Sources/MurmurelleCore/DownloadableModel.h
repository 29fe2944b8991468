#pragma once

#include <functional>
#include <string>

namespace murmurelle {

// One model file that can be downloaded, as the catalogue and the onboarding list it.
struct DownloadableModel {
    std::string id;  // unique: "translate-…" or "ghost-…"
    std::string displayName;
    std::string filename;  // the name in the models folder; never taken from the address
    std::string url;       // the download address
    int approxSizeMB = 0;

    bool operator==(const DownloadableModel&) const = default;
};

}  // namespace murmurelle

template <>
struct std::hash<murmurelle::DownloadableModel> {
    std::size_t operator()(const murmurelle::DownloadableModel& model) const noexcept {
        std::size_t seed = 0;
        const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>{}(model.id));
        mix(std::hash<std::string>{}(model.displayName));
        mix(std::hash<std::string>{}(model.filename));
        mix(std::hash<std::string>{}(model.url));
        mix(std::hash<int>{}(model.approxSizeMB));
        return seed;
    }
};
