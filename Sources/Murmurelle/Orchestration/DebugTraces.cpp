/*
 * Formats diagnostic events as single text lines and appends them to private trace files. Two
 * writers share `appendTraceLine` and one environment switch: `PassTraces` asks the switch again
 * for each line, while `PredictDebug` keeps its answer in process-wide state behind a mutex.
 * Prediction events go through `predictTrace`, which labels their values from a table before
 * handing the message to `PredictDebug::log`. The outcome of an append is dropped by both writers,
 * so a refused line does not disturb the suggestions.
 */
#include "Murmurelle/Orchestration/DebugTraces.h"

#include "Murmurelle/Orchestration/PredictTrace.h"
#include "MurmurelleBase/PrivateFile.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/TraceText.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

namespace murmurelle {

namespace {

// Set but empty counts as off; any other value switches tracing on, "0" included.
bool tracingSwitchedOn(const Environment& environment) {
    const auto value = environment.get("MURMURELLE_PREDICT_LOG");
    return value && !value->empty();
}

// Shortest round-trip digits, with ".0" on a whole number as doubles and floats print by default.
template <class Number>
std::string shortestDecimal(Number value) {
    // Ample for the shortest form of a float or double, which is why the error code of `to_chars`
    // is not looked at.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string out(buffer, end);
    // A point or an exponent already marks a floating value, and the letters n and i catch "nan"
    // and "inf": "812" becomes "812.0", while "0.5", "1e+20" and "inf" stay as they are.
    if (out.find_first_of(".eni") == std::string::npos) out += ".0";
    return out;
}

std::string pair(double a, double b, std::string_view separator) {
    return wholeCoordinate(a) + std::string(separator) + wholeCoordinate(b);
}

// How each prediction step's values are labelled; a leading '=' marks a value written as it is
// (scores, case names, durations), the others are quoted.
struct TraceFields {
    std::string_view tag;
    // Matched to the values by position, so a call must give its fields in this order.
    std::vector<std::string_view> labels;
};

const std::vector<TraceFields>& predictionFields() {
    // Static because `predictionMessage` keeps a pointer to an entry while it builds the line.
    static const std::vector<TraceFields> table{
        {"predict_called", {"userTail"}},
        {"ghost_keep_stable", {"current", "candidate"}},
        {"cache_hit", {"cached", "=score"}},
        {"cache_gate_block", {"cached", "=score"}},
        {"cache_undo_hit", {"key", "delta", "cached", "shown", "=score"}},
        {"cache_undo_gate_block", {"key", "=score"}},
        {"chunk_applied", {"oneLine", "=prev_source"}},
        {"chunk_gated", {"oneLine", "current", "=source"}},
        {"chunk_stub_skip", {"text", "userTail"}},
        {"ghost_repeat_wait", {"raw", "userTail"}},
        {"ghost_dropped_repeat", {"fallback_to_instant"}},
        {"ghost_cleared_stale", {"userTail", "cleared"}},
        {"llm_done_stored", {"userTail", "final", "=ttft"}},
    };
    return table;
}

std::string predictionMessage(std::string_view event, std::initializer_list<std::string_view> fields) {
    const std::vector<std::string_view> values(fields);
    // A lookup reported without any value gets a fixed wording, as the loop below would leave its
    // message empty.
    if (event == "cache_hit" && values.empty()) return "cached=empty";
    if (event == "final_prompt") {
        // A part that was not given is written as a quoted empty text, so the three sections keep
        // their places.
        const auto at = [&](std::size_t i) { return debugQuoted(i < values.size() ? values[i] : std::string_view()); };
        return "sys=" + at(0) + " |||PREAMBLE||| " + at(1) + " |||TAIL||| " + at(2);
    }
    const TraceFields* known = nullptr;
    for (const auto& entry : predictionFields())
        if (entry.tag == event) known = &entry;
    std::string message;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) message += ' ';
        // An event not in the table, or a value beyond its labels, is written as a quoted "value".
        // For "cache_hit" with a second field of "0.5", the label "=score" loses its sign and
        // gives "score=0.5".
        std::string_view label = known && i < known->labels.size() ? known->labels[i] : std::string_view("value");
        const bool plain = label.starts_with('=');
        if (plain) label.remove_prefix(1);
        message.append(label).append("=");
        if (!plain)
            message += debugQuoted(values[i]);
        else if (label == "ttft")
            message.append(values[i]).append("ms");
        else
            message.append(values[i]);
    }
    return message;
}

}  // namespace

std::string traceLine(WallTime time, std::string_view tag, std::string_view message) {
    std::string line = "[" + traceTimestamp(time) + "] ";
    line.append(tag).append(" ").append(message).append("\n");
    return line;
}

bool appendTraceLine(const Environment& environment, const std::filesystem::path& scratch, std::string_view fileName,
                     WallTime time, std::string_view tag, std::string_view message) {
    // Asked at every line: a folder removed meanwhile is made again, one taken over is refused.
    const auto folder = privateTraceFolder(environment, scratch);
    if (!folder) return false;
    return appendToPrivateFile(*folder / fileName, traceLine(time, tag, message));
}

// Halves round away from zero, so 811.5 gives "812.0"; a small negative such as -0.4 keeps its
// sign and gives "-0.0".
std::string wholeCoordinate(double value) {
    return shortestDecimal(std::round(value));
}

// Formatted as a float on purpose: widened to double first, 0.85f would print as
// 0.8500000238418579 instead of 0.85.
std::string traceScore(float score) {
    return shortestDecimal(score);
}

PassTraces::PassTraces(const Environment& environment, const Clock& clock, std::filesystem::path scratch)
    : environment_(environment), clock_(clock), scratch_(std::move(scratch)) {}

bool PassTraces::enabled() const {
    return tracingSwitchedOn(environment_);
}

bool PassTraces::tracesSnapshotOf(const AXSnapshot& snapshot) {
    // Both words are looked for anywhere in the identifier, with their case.
    return snapshot.bundleID && snapshot.bundleID->find("ghostty") == std::string::npos &&
           snapshot.bundleID->find("Terminal") == std::string::npos;
}

std::string PassTraces::tickSnapMessage(const AXSnapshot& snapshot) {
    // -1 tells a field without a text from an empty one, which gives 0. The line holds this
    // length, never the text itself.
    const auto textLen = snapshot.text ? static_cast<std::int64_t>(text::graphemeCount(*snapshot.text)) : -1;
    const auto& caret = snapshot.caretRect;
    const auto& element = snapshot.elementRect;
    return "bundle=" + snapshot.bundleID.value_or("nil") + " textLen=" + std::to_string(textLen) +
           " caretIdx=" + (snapshot.caretIndex ? std::to_string(*snapshot.caretIndex) : "nil") +
           " isText=" + (snapshot.isTextElement() ? "true" : "false") +
           " secure=" + (snapshot.isSecureField() ? "true" : "false") +
           " caretRect=" + (caret ? pair(caret->x, caret->y, ",") : "nil") +
           " elemRect=" + (element ? pair(element->width, element->height, "x") : "nil");
}

std::string PassTraces::tickGateFailMessage(const std::optional<std::string>& bundleID, std::string_view reason) {
    return "bundle=" + bundleID.value_or("nil") + " reason=" + std::string(reason);
}

std::string PassTraces::overlayShownMessage(std::string_view prefix, std::string_view ghost) {
    // Only the last 40 characters before the caret are written, cut between whole characters; the
    // ghost is written in full.
    return "userTail=" + debugQuoted(text::graphemeSuffix(prefix, overlayTailLength)) + " ghost=" + debugQuoted(ghost);
}

void PassTraces::tickSnap(const AXSnapshot& snapshot) const {
    if (!enabled() || !tracesSnapshotOf(snapshot)) return;
    appendTraceLine(environment_, scratch_, tickLogName, clock_.wallNow(), "tick_snap", tickSnapMessage(snapshot));
}

void PassTraces::tickGateFail(const std::optional<std::string>& bundleID, std::string_view reason) const {
    if (!enabled()) return;
    appendTraceLine(environment_, scratch_, tickLogName, clock_.wallNow(), "tick_gate_fail",
                    tickGateFailMessage(bundleID, reason));
}

void PassTraces::overlayShown(std::string_view prefix, std::string_view ghost) const {
    if (!enabled()) return;
    appendTraceLine(environment_, scratch_, predictLogName, clock_.wallNow(), "overlay_shown",
                    overlayShownMessage(prefix, ghost));
}

namespace {

struct PredictDebugState {
    std::mutex lock;
    const Environment* environment = &Environment::process();
    const Clock* clock = &Clock::system();
    std::filesystem::path scratch = "/tmp";
    // Empty means not decided yet, which is different from a decided false.
    std::optional<bool> enabled;
};

PredictDebugState& predictDebug() {
    // Built at the first call, so a trace from another file's static initialisation still finds it
    // ready.
    static PredictDebugState state;
    return state;
}

}  // namespace

bool PredictDebug::enabled() {
    auto& state = predictDebug();
    std::lock_guard guard(state.lock);
    // Later changes to the variable go unseen until `use` clears the answer.
    if (!state.enabled) state.enabled = tracingSwitchedOn(*state.environment);
    return *state.enabled;
}

void PredictDebug::log(std::string_view tag, std::string_view message) {
    // Must come before the lock below: `enabled` takes the same mutex, which is not recursive, so
    // calling it under the guard would deadlock.
    if (!enabled()) return;
    auto& state = predictDebug();
    // Held from the time stamp to the close, so that lines never interleave.
    std::lock_guard guard(state.lock);
    appendTraceLine(*state.environment, state.scratch, PassTraces::predictLogName, state.clock->wallNow(), tag,
                    message);
}

// Only the addresses of the environment and the clock are kept, so both must outlive every later
// trace, or be replaced by another call first.
void PredictDebug::use(const Environment& environment, const Clock& clock, std::filesystem::path scratch) {
    auto& state = predictDebug();
    std::lock_guard guard(state.lock);
    state.environment = &environment;
    state.clock = &clock;
    state.scratch = std::move(scratch);
    state.enabled.reset();
}

void predictTrace(std::string_view event, std::initializer_list<std::string_view> fields) {
    // `log` asks again, but asking here spares the quoting and joining of long prompts when
    // tracing is off.
    if (!PredictDebug::enabled()) return;
    PredictDebug::log(event, predictionMessage(event, fields));
}

}  // namespace murmurelle
