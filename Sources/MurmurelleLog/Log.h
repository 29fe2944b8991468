#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murmurelle {

enum class LogLevel { info, warn, error };

enum class LogModule { ax, overlay, input, context, predictor, ui, log };

std::string_view toString(LogLevel level);
std::string_view toString(LogModule module);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<LogLevel> fromString<LogLevel>(std::string_view name);
template <>
std::optional<LogModule> fromString<LogModule>(std::string_view name);

// An event name. It can only be made from a string literal at compile time, so no caller can put
// user text or any other free text into the log.
class EventName {
public:
    template <std::size_t N>
    consteval EventName(const char (&literal)[N]) : name_(literal, N - 1) {}  // NOLINT: implicit on purpose

    constexpr std::string_view view() const { return name_; }

private:
    std::string_view name_;
};

// The always-on diagnostic trail: one JSON line per event, written in the background. Any thread may
// call; the call returns as soon as the line is queued, and never reports a failure.
struct Log {
    static void info(LogModule module, EventName event, std::optional<std::int64_t> count = std::nullopt);
    static void warn(LogModule module, EventName event, std::optional<std::int64_t> count = std::nullopt);
    static void error(LogModule module, EventName event, std::optional<std::int64_t> count = std::nullopt);
    // Waits until every line queued before the call is in the file: for a program that ends right after
    // saying why.
    static void flush();

private:
    static void write(LogLevel level, LogModule module, EventName event, std::optional<std::int64_t> count);
};

}  // namespace murmurelle
