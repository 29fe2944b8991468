#include "Murmurelle/Runtime/ModelLoadRefusals.h"

#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleLog/Log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

namespace fs = std::filesystem;

struct ModelLoadRefusals::Entries {
    nlohmann::json list = nlohmann::json::array();
    bool writable = true;  // false: the file there could not be read, and may not be replaced
    bool damaged = false;  // read, but not a list: set aside before it is replaced
};

namespace {

// What tells one file from another at the same path: its size and modification time.
std::optional<nlohmann::json> identity(const fs::path& model) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(model, error);
    if (error) return std::nullopt;
    const auto modified = fs::last_write_time(model, error);
    if (error) return std::nullopt;
    return nlohmann::json{{"path", model.string()},
                          {"size", size},
                          {"modified", static_cast<std::int64_t>(modified.time_since_epoch().count())}};
}

// The entries of every other path.
nlohmann::json othersThan(nlohmann::json all, const fs::path& model) {
    nlohmann::json kept = nlohmann::json::array();
    for (auto& entry : all)
        if (!entry.is_object() || entry.value("path", std::string()) != model.string())
            kept.push_back(std::move(entry));
    return kept;
}

}  // namespace

// An unreadable or odd file remembers nothing, so every model is tried.
ModelLoadRefusals::Entries ModelLoadRefusals::read() const {
    const JsonFileRead read = readJsonFile(file_);
    Entries entries;
    switch (read.status) {
        case JsonFileStatus::loaded:
            if (read.value.is_array())
                entries.list = read.value;
            else
                entries.damaged = true;
            break;
        case JsonFileStatus::missing: break;
        case JsonFileStatus::unreadable:
            // Whatever is there is not ours to replace: a restore with the wrong owner, a mode set by hand.
            entries.writable = false;
            if (!unreadableLogged_) Log::warn(LogModule::predictor, "model_refusals_unreadable");
            unreadableLogged_ = true;
            break;
        case JsonFileStatus::undecodable:
        case JsonFileStatus::tooLarge: entries.damaged = true; break;
    }
    return entries;
}

void ModelLoadRefusals::write(const Entries& entries) {
    if (!entries.writable) return;
    if (entries.damaged) {
        const fs::path damaged = linkTarget(file_);
        if (damaged.empty() || !moveAside(damaged, clock_.wallNow())) {
            Log::error(LogModule::predictor, "model_refusals_write_failed");
            return;
        }
        Log::info(LogModule::predictor, "model_refusals_corrupt_set_aside");
    }
    if (!writeJsonFileAtomically(file_, entries.list)) Log::error(LogModule::predictor, "model_refusals_write_failed");
}

bool ModelLoadRefusals::isRefused(const fs::path& model) const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto current = identity(model);
    if (!current) return false;  // a missing file is for the load to report
    for (const auto& entry : read().list)
        if (entry == *current) return true;
    return false;
}

void ModelLoadRefusals::remember(const fs::path& model) {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto current = identity(model);
    if (!current) return;
    Entries entries = read();
    entries.list = othersThan(std::move(entries.list), model);
    entries.list.push_back(*current);
    write(entries);
}

void ModelLoadRefusals::forget(const fs::path& model) {
    MURMURELLE_CHECK_THREAD(thread_);
    Entries entries = read();
    const std::size_t before = entries.list.size();
    entries.list = othersThan(std::move(entries.list), model);
    if (entries.list.size() != before) write(entries);
}

}  // namespace murmurelle
