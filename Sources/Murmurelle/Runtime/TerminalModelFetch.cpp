/*
 * Offers a model on a terminal, then downloads it while redrawing one progress line. The caller
 * asks first and fetches on a yes; fetch itself does not check the answer. It alternates between
 * pumping the main thread's tasks and drawing, and once the transfer is over the manager's status
 * decides between a path and nothing. The text helpers keep no state, so a line depends only on
 * the figures passed in.
 */
#include "Murmurelle/Runtime/TerminalModelFetch.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <utility>

namespace murmurelle {

using namespace std::chrono_literals;

// French figures: a decimal comma, one digit after it.
static std::string oneDecimal(double value) {
    // snprintf writes the decimal sign of the current C locale; the replacement changes a point
    // and leaves a comma as it is.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result(text);
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}

// Units step by 1000, not 1024: 1 500 000 bytes gives "1,5 Mo". A negative count reads as "0 o".
std::string TerminalModelFetch::sizeText(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(std::max<std::int64_t>(bytes, 0)) + " o";
    const double value = static_cast<double>(bytes);
    if (value < 1e6) return oneDecimal(value / 1e3) + " ko";
    if (value < 1e9) return oneDecimal(value / 1e6) + " Mo";
    return oneDecimal(value / 1e9) + " Go";
}

static std::string timeLeftText(double seconds) {
    // Rounded up, so a transfer with 0.2 s to go shows 1 s rather than 0. 61.2 s becomes 62, shown
    // as "reste 1 min 02 s".
    const auto whole = static_cast<long>(std::ceil(seconds));
    char text[48];
    if (whole < 60)
        std::snprintf(text, sizeof text, "reste %ld s", whole);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "reste %ld min %02ld s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "reste %ld h %02ld min", whole / 3600, (whole % 3600) / 60);
    return text;
}

std::string TerminalModelFetch::progressLine(std::int64_t received, std::int64_t expected, double bytesPerSecond,
                                             int width) {
    std::string line = "[";
    if (expected > 0) {
        // Clamped so that receiving more than was announced cannot overfill the bar. Both figures
        // are then rounded down: 999 of 1000 bytes shows 23 of 24 cells and 99 %, and 100 % waits
        // for the last byte.
        const double fraction = std::clamp(static_cast<double>(received) / static_cast<double>(expected), 0.0, 1.0);
        const int full = static_cast<int>(std::floor(fraction * width));
        for (int cell = 0; cell < width; ++cell) line += cell < full ? "█" : "░";
        char percent[16];
        std::snprintf(percent, sizeof percent, "] %3d %%  ", static_cast<int>(std::floor(fraction * 100)));
        line += percent;
        line += sizeText(received) + " / " + sizeText(expected);
    } else {
        // No announced length: the bar cannot fill, only the bytes move.
        for (int cell = 0; cell < width; ++cell) line += "░";
        line += "]  " + sizeText(received);
    }
    const bool whole = expected > 0 && received >= expected;
    // The ellipsis marks a transfer whose speed is not known yet; a complete one goes without it,
    // which fetch relies on for its last line.
    if (bytesPerSecond <= 0) return whole ? line : line + "  …";
    line += "  " + sizeText(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
    if (expected > 0 && !whole) line += "  " + timeLeftText(static_cast<double>(expected - received) / bytesPerSecond);
    return line;
}

TerminalModelFetch::TerminalModelFetch(ModelDownloadManager& manager, const Clock& clock, Pump pump, std::FILE* out)
    : manager_(manager), clock_(clock), pump_(std::move(pump)), out_(out) {}

static bool isYes(std::string answer) {
    answer = std::string(text::trimmed(answer));
    answer = text::lowercased(answer);
    return answer == "o" || answer == "oui" || answer == "y" || answer == "yes";
}

bool TerminalModelFetch::ask(const DownloadableModel& model, std::istream& answers) {
    std::fprintf(out_, "Télécharger maintenant « %s » (environ %d Mo) dans %s ? [o/N] ", model.displayName.c_str(),
                 model.approxSizeMB, manager_.modelsDir().c_str());
    // The question ends without a newline, so it is flushed to be visible before the read blocks.
    std::fflush(out_);
    std::string answer;
    // At the end of the input nobody pressed Enter, so the newline is printed here to close the
    // question's line.
    if (!std::getline(answers, answer)) {
        std::fprintf(out_, "\n");
        return false;
    }
    return isYes(answer);
}

void TerminalModelFetch::draw(const std::string& filename, MonotonicTime started) {
    const auto bytes = manager_.transferred(filename);
    if (!bytes) return;
    // The speed is the average since the start, not the current rate: 3 000 000 bytes after 2 s
    // gives "1,5 Mo/s".
    const double seconds = std::chrono::duration<double>(clock_.monotonicNow() - started).count();
    // The first half second says more about the connection than about the speed.
    const double speed = seconds >= 0.5 ? static_cast<double>(bytes->received) / seconds : 0;
    const std::string line = progressLine(bytes->received, bytes->expected, speed);
    // "\x1b[K" clears what a longer earlier line left on the right.
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    std::fflush(out_);
}

std::optional<std::filesystem::path> TerminalModelFetch::fetch(const DownloadableModel& model) {
    const MonotonicTime started = clock_.monotonicNow();
    manager_.download(model);
    while (manager_.isDownloading(model.filename)) {
        // Returns early when the transfer ends, otherwise after 200 ms, so the bar moves even when
        // no task arrives.
        pump_([&] { return !manager_.isDownloading(model.filename); }, 200ms);
        draw(model.filename, started);
    }
    // The loop ending only means that the transfer is over, not that it succeeded.
    if (manager_.status(model).kind != ModelDownloadManager::Status::Kind::ready) {
        std::fprintf(out_, "\nLe téléchargement a échoué.\n");
        std::fflush(out_);
        return std::nullopt;
    }
    const std::filesystem::path file = manager_.modelsDir() / model.filename;
    std::error_code ignored;
    // The error_code overload does not throw, so failing to read the size affects only the closing
    // line, not the returned path.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file, ignored));
    std::fprintf(out_, "\r%s\x1b[K\nModèle téléchargé : %s\n", progressLine(size, size, 0).c_str(), file.c_str());
    std::fflush(out_);
    return file;
}

}  // namespace murmurelle
