#pragma once

#include "Murmurelle/Runtime/ModelDownloadManager.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleCore/DownloadableModel.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace murmurelle {

// A missing model offered and fetched on a terminal, with the program's own download manager: the
// question, the answer read from the user, and a progress bar (size, speed, time left) redrawn in
// place while the transfer runs. Main thread; `pump` runs the main thread's tasks until its condition
// holds or its limit passes, so that the manager's status changes arrive.
class TerminalModelFetch {
public:
    using Pump = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds limit)>;

    // The bar is redrawn on its own line of `out`, a terminal.
    TerminalModelFetch(ModelDownloadManager& manager, const Clock& clock, Pump pump, std::FILE* out);

    // Prints the question and reads one line of `answers`: "o", "oui", "y" or "yes" (any case) fetches;
    // anything else, an empty line or the end of the input, declines.
    bool ask(const DownloadableModel& model, std::istream& answers);
    // Fetches `model` into the manager's folder and draws the bar until the transfer ends; the file's
    // path when it is in place.
    std::optional<std::filesystem::path> fetch(const DownloadableModel& model);

    // One state of the bar, `width` cells wide. `expected` 0: no announced length, so no fraction and no
    // time left; `bytesPerSecond` 0: no speed measured yet.
    static std::string progressLine(std::int64_t received, std::int64_t expected, double bytesPerSecond,
                                    int width = 24);
    static std::string sizeText(std::int64_t bytes);

private:
    void draw(const std::string& filename, MonotonicTime started);

    ModelDownloadManager& manager_;
    const Clock& clock_;
    Pump pump_;
    std::FILE* out_;
};

}  // namespace murmurelle
