#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <filesystem>

namespace murmurelle {

// The model files that failed to load, each known by its path, size and modification time, kept in a
// small JSON file of ours: a refused file is not tried again at each launch, while a file that changed
// (a new download, a repaired copy) is. The suggestion and the instruction runtimes share the file,
// each entry being one path. Main thread only.
//
// A file in its place that cannot be read (no permission, a folder) is left alone for the whole run:
// every model is then tried, and nothing is remembered. One that is read but is not the list is
// renamed aside before the first write.
class ModelLoadRefusals {
public:
    explicit ModelLoadRefusals(std::filesystem::path file, Clock& clock = Clock::system())
        : file_(std::move(file)), clock_(clock) {}

    // True when `model` is the very file that was refused: same path, size and modification time.
    bool isRefused(const std::filesystem::path& model) const;
    // Remembers `model` as it is now, in place of what was remembered of the same path.
    void remember(const std::filesystem::path& model);
    // Forgets whatever was remembered of that path.
    void forget(const std::filesystem::path& model);

private:
    struct Entries;
    Entries read() const;
    void write(const Entries& entries);

    std::filesystem::path file_;
    Clock& clock_;
    mutable bool unreadableLogged_ = false;
    ThreadChecker thread_;
};

}  // namespace murmurelle
