#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The plain-text traces for diagnosing suggestions: one line per decision of the pass in
// "murmurelle-tick.log", one per step of each prediction in "murmurelle-predict.log". They hold what
// the user typed, the prompts with their screen and clipboard context, and the suggestions, so they
// go only into a folder of this user's that nobody else can enter (`privateTraceFolder`), into
// regular files of ours with mode 0600, never through a link; anything else drops the line.

// "[<UTC time stamp>] <tag> <message>" and a newline.
std::string traceLine(WallTime time, std::string_view tag, std::string_view message);
// Appends one line to that trace file in the private folder; false when it was refused or lost.
bool appendTraceLine(const Environment& environment, const std::filesystem::path& scratch, std::string_view fileName,
                     WallTime time, std::string_view tag, std::string_view message);

// A double brought to the nearest whole value, written as a double is by default ("812.0").
std::string wholeCoordinate(double value);

// The lines the main-loop pass writes. It asks the environment again before every line, so the
// switch takes effect while the program runs.
class PassTraces {
public:
    static constexpr std::string_view tickLogName = "murmurelle-tick.log";
    static constexpr std::string_view predictLogName = "murmurelle-predict.log";
    static constexpr std::size_t overlayTailLength = 40;

    PassTraces(const Environment& environment, const Clock& clock, std::filesystem::path scratch = "/tmp");

    bool enabled() const;
    // After a snapshot of an application other than a terminal.
    void tickSnap(const AXSnapshot& snapshot) const;
    // When a gate of the pass stands down; `reason` is the failing gate's word.
    void tickGateFail(const std::optional<std::string>& bundleID, std::string_view reason) const;
    // When the render step shows a ghost.
    void overlayShown(std::string_view prefix, std::string_view ghost) const;

    // Without an identifier, or in a terminal, the pass writes no snapshot line.
    static bool tracesSnapshotOf(const AXSnapshot& snapshot);
    static std::string tickSnapMessage(const AXSnapshot& snapshot);
    static std::string tickGateFailMessage(const std::optional<std::string>& bundleID, std::string_view reason);
    static std::string overlayShownMessage(std::string_view prefix, std::string_view ghost);

private:
    const Environment& environment_;
    const Clock& clock_;
    std::filesystem::path scratch_;
};

// The predictor's trace writer, process-wide: whether it writes is decided once, at the first use,
// from the environment; its lines never interleave.
struct PredictDebug {
    static bool enabled();
    static void log(std::string_view tag, std::string_view message);
    // From now on the switch and the lines follow this environment and clock (the process's own
    // otherwise); the switch is decided again at the next use.
    static void use(const Environment& environment, const Clock& clock, std::filesystem::path scratch = "/tmp");
};

}  // namespace murmurelle
