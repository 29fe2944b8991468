#pragma once

#include <filesystem>

namespace murmurelle {

// The model files that failed to load, each known by its path, size and modification time, kept in a
// small JSON file of ours: a refused file is not tried again at each launch, while a file that changed
// (a new download, a repaired copy) is. Main thread only.
class ModelLoadRefusals {
public:
    explicit ModelLoadRefusals(std::filesystem::path file) : file_(std::move(file)) {}

    // True when `model` is the very file that was refused: same path, size and modification time.
    bool isRefused(const std::filesystem::path& model) const;
    // Remembers `model` as it is now, in place of what was remembered of the same path.
    void remember(const std::filesystem::path& model);
    // Forgets whatever was remembered of that path.
    void forget(const std::filesystem::path& model);

private:
    std::filesystem::path file_;
};

}  // namespace murmurelle
