#include "Murmurelle/Runtime/ModelLoadRefusals.h"

#include "MurmurelleBase/JsonFile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

namespace fs = std::filesystem;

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

// The remembered entries; an unreadable or odd file remembers nothing, so every model is tried.
nlohmann::json entries(const fs::path& file) {
    const JsonFileRead read = readJsonFile(file);
    if (read.status != JsonFileStatus::loaded || !read.value.is_array()) return nlohmann::json::array();
    return read.value;
}

// The entries of every other path.
nlohmann::json othersThan(nlohmann::json all, const fs::path& model) {
    nlohmann::json kept = nlohmann::json::array();
    for (auto& entry : all)
        if (!entry.is_object() || entry.value("path", std::string()) != model.string()) kept.push_back(std::move(entry));
    return kept;
}

}  // namespace

bool ModelLoadRefusals::isRefused(const fs::path& model) const {
    const auto current = identity(model);
    if (!current) return false;  // a missing file is for the load to report
    for (const auto& entry : entries(file_))
        if (entry == *current) return true;
    return false;
}

void ModelLoadRefusals::remember(const fs::path& model) {
    const auto current = identity(model);
    if (!current) return;
    nlohmann::json kept = othersThan(entries(file_), model);
    kept.push_back(*current);
    writeJsonFileAtomically(file_, kept);
}

void ModelLoadRefusals::forget(const fs::path& model) {
    nlohmann::json all = entries(file_);
    const std::size_t before = all.size();
    const nlohmann::json kept = othersThan(std::move(all), model);
    if (kept.size() != before) writeJsonFileAtomically(file_, kept);
}

}  // namespace murmurelle
