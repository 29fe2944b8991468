/*
 * Turns each logging call into a stamped entry, copies it into the live captures on the calling
 * thread, then queues it on the shared writer for the file. The fromString lookups search by the
 * names toString returns, so both directions share one spelling. Captures register in a
 * process-wide list with its own mutex, and each capture guards its entries with a second one.
 * Code that needs both takes the list mutex first.
 */
#include "MurmurelleLog/Log.h"

#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleLog/LogWriter.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace murmurelle {

std::string_view toString(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "info";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new enumerator has no case.
    return "info";
}

std::string_view toString(LogModule module) {
    switch (module) {
        case LogModule::ax: return "ax";
        case LogModule::overlay: return "overlay";
        case LogModule::input: return "input";
        case LogModule::context: return "context";
        case LogModule::predictor: return "predictor";
        case LogModule::ui: return "ui";
        case LogModule::log: return "log";
    }
    return "log";
}

template <>
std::optional<LogLevel> fromString<LogLevel>(std::string_view name) {
    // A new level must be added here too, or it prints but does not parse back. The match is
    // exact: "warn" is found, "WARN" gives nullopt.
    for (auto level : {LogLevel::info, LogLevel::warn, LogLevel::error})
        if (toString(level) == name) return level;
    return std::nullopt;
}

template <>
std::optional<LogModule> fromString<LogModule>(std::string_view name) {
    for (auto module : {LogModule::ax, LogModule::overlay, LogModule::input, LogModule::context, LogModule::predictor,
                        LogModule::ui, LogModule::log})
        if (toString(module) == name) return module;
    return std::nullopt;
}

std::string encodeLogEntry(const LogEntry& entry) {
    nlohmann::ordered_json object;
    object["ts"] = entry.ts;
    object["level"] = toString(entry.level);
    object["module"] = toString(entry.module);
    object["event"] = entry.event;
    if (entry.count) object["count"] = *entry.count;
    // An indent of -1 keeps the object on one line. Invalid UTF-8 is replaced by U+FFFD; the
    // default handler would throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Log::info(LogModule module, EventName event, std::optional<std::int64_t> count) {
    write(LogLevel::info, module, event, count);
}

void Log::warn(LogModule module, EventName event, std::optional<std::int64_t> count) {
    write(LogLevel::warn, module, event, count);
}

void Log::error(LogModule module, EventName event, std::optional<std::int64_t> count) {
    write(LogLevel::error, module, event, count);
}

void Log::flush() {
    LogWriter::shared().drain();
}

void Log::write(LogLevel level, LogModule module, EventName event, std::optional<std::int64_t> count) {
    // The stamp is the moment of the call, not of the write.
    LogEntry entry{LogWriter::timestamp(Clock::system().wallNow()), level, module, std::string(event.view()), count};
    // Comes first because the next line moves the entry away.
    LogCapture::record(entry);
    LogWriter::shared().append(std::move(entry));
}

// ---- LogCapture ----

namespace {
// Function-local statics are built on first use, so a capture made during another file's static
// initialisation still finds them ready.
std::mutex& capturesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> list;
    return list;
}
}  // namespace

LogCapture::LogCapture() {
    std::lock_guard lock(capturesMutex());
    captures().push_back(this);
}

// Waits for a record in progress, since that holds the list mutex; once the pointer is erased, no
// later record can reach this object.
LogCapture::~LogCapture() {
    std::lock_guard lock(capturesMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void LogCapture::record(const LogEntry& entry) {
    // Taken before the locks, so waiting for them does not shift the time. Entries from different
    // threads may therefore be stored slightly out of time order.
    const auto at = std::chrono::steady_clock::now();
    std::lock_guard lock(capturesMutex());
    for (LogCapture* capture : captures()) {
        // The list mutex keeps the capture alive, but readers lock only its own mutex, so that one
        // is needed as well.
        std::lock_guard own(capture->mutex_);
        capture->entries_.push_back({entry, at});
    }
}

std::vector<LogEntry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> entries;
    entries.reserve(entries_.size());
    for (const Timed& timed : entries_) entries.push_back(timed.entry);
    return entries;
}

std::vector<LogCapture::Timed> LogCapture::timedEntries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t LogCapture::count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Timed& e) { return e.entry.event == event; }));
}

// Stops at the newest event of that name even if it has no count: after counts 3 and then none,
// the result is nullopt, not 3.
std::optional<std::int64_t> LogCapture::lastCount(std::string_view event) const {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->entry.event == event) return it->entry.count;
    return std::nullopt;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace murmurelle
