#include "MurmurelleLlama/Private/GGUFHyperparameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurelle {

namespace {

// LLAMA_MAX_LAYERS and LLAMA_MAX_EXPERTS of the llama.cpp release we link.
constexpr std::int64_t maxLayers = 512;
constexpr std::int64_t maxExperts = 1024;

// The rotary scaling names llama.cpp knows; it asserts on any other.
constexpr std::string_view kRopeScalingTypes[] = {"none", "linear", "yarn", "longrope"};

// Architectures whose graph asserts that keys, values and the rotation share one head width.
constexpr std::string_view kOneHeadWidthArchitectures[] = {"llama", "qwen2"};

std::optional<std::int64_t> scalarInteger(const gguf_context* gguf, std::int64_t key) {
    switch (gguf_get_kv_type(gguf, key)) {
        case GGUF_TYPE_UINT8: return gguf_get_val_u8(gguf, key);
        case GGUF_TYPE_INT8: return gguf_get_val_i8(gguf, key);
        case GGUF_TYPE_UINT16: return gguf_get_val_u16(gguf, key);
        case GGUF_TYPE_INT16: return gguf_get_val_i16(gguf, key);
        case GGUF_TYPE_UINT32: return gguf_get_val_u32(gguf, key);
        case GGUF_TYPE_INT32: return gguf_get_val_i32(gguf, key);
        case GGUF_TYPE_UINT64: return static_cast<std::int64_t>(gguf_get_val_u64(gguf, key));
        case GGUF_TYPE_INT64: return gguf_get_val_i64(gguf, key);
        default: return std::nullopt;
    }
}

// ggml asserts when asked for the data of an array of strings: the type is looked at first.
std::optional<std::int64_t> arrayInteger(const gguf_context* gguf, std::int64_t key, std::size_t index) {
    switch (gguf_get_arr_type(gguf, key)) {
        case GGUF_TYPE_UINT32: return static_cast<const std::uint32_t*>(gguf_get_arr_data(gguf, key))[index];
        case GGUF_TYPE_INT32: return static_cast<const std::int32_t*>(gguf_get_arr_data(gguf, key))[index];
        case GGUF_TYPE_UINT64:
            return static_cast<std::int64_t>(static_cast<const std::uint64_t*>(gguf_get_arr_data(gguf, key))[index]);
        case GGUF_TYPE_INT64: return static_cast<const std::int64_t*>(gguf_get_arr_data(gguf, key))[index];
        default: return std::nullopt;
    }
}

// An epsilon's key: "…_epsilon", "….epsilon", "….eps", "…_eps".
bool namesAnEpsilon(std::string_view key) {
    const auto dot = key.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? key : key.substr(dot + 1);
    return last == "eps" || last.ends_with("epsilon") || last.ends_with("_eps");
}

bool isUsableEpsilon(double value) {
    return std::isfinite(value) && value >= 0;
}

class Hyperparameters {
public:
    Hyperparameters(const gguf_context* gguf, const std::string& architecture)
        : gguf_(gguf), prefix_(architecture + ".") {}

    // A whole number of any integer type; absent when missing or of another type, which llama.cpp
    // refuses by itself.
    std::optional<std::int64_t> integer(std::string_view name) const {
        const std::int64_t key = find(name);
        return key < 0 ? std::nullopt : scalarInteger(gguf_, key);
    }

    // One value per layer, as llama.cpp reads these keys: the scalar for every layer, or an array with
    // one entry per layer. Absent when missing, or when llama.cpp would refuse the key by itself.
    std::optional<std::vector<std::int64_t>> perLayer(std::string_view name, std::int64_t layers) const {
        const std::int64_t key = find(name);
        if (key < 0) return std::nullopt;
        if (gguf_get_kv_type(gguf_, key) != GGUF_TYPE_ARRAY) {
            const auto value = scalarInteger(gguf_, key);
            if (!value) return std::nullopt;
            return std::vector<std::int64_t>(static_cast<std::size_t>(layers), *value);
        }
        if (gguf_get_arr_n(gguf_, key) != static_cast<std::size_t>(layers)) return std::nullopt;
        std::vector<std::int64_t> values;
        for (std::size_t i = 0; i < static_cast<std::size_t>(layers); ++i) {
            const auto value = arrayInteger(gguf_, key, i);
            if (!value) return std::nullopt;
            values.push_back(*value);
        }
        return values;
    }

    std::optional<std::string> text(std::string_view name) const {
        const std::int64_t key = find(name);
        if (key < 0 || gguf_get_kv_type(gguf_, key) != GGUF_TYPE_STRING) return std::nullopt;
        return std::string(gguf_get_val_str(gguf_, key));
    }

private:
    std::int64_t find(std::string_view name) const {
        return gguf_find_key(gguf_, (prefix_ + std::string(name)).c_str());
    }

    const gguf_context* gguf_;
    std::string prefix_;
};

bool epsilonsAreUsable(const gguf_context* gguf) {
    for (std::int64_t key = 0; key < gguf_get_n_kv(gguf); ++key) {
        if (!namesAnEpsilon(gguf_get_key(gguf, key))) continue;
        switch (gguf_get_kv_type(gguf, key)) {
            case GGUF_TYPE_FLOAT32:
                if (!isUsableEpsilon(gguf_get_val_f32(gguf, key))) return false;
                break;
            case GGUF_TYPE_FLOAT64:
                if (!isUsableEpsilon(gguf_get_val_f64(gguf, key))) return false;
                break;
            case GGUF_TYPE_ARRAY:
                if (gguf_get_arr_type(gguf, key) != GGUF_TYPE_FLOAT32) break;
                for (std::size_t i = 0; i < gguf_get_arr_n(gguf, key); ++i)
                    if (!isUsableEpsilon(static_cast<const float*>(gguf_get_arr_data(gguf, key))[i])) return false;
                break;
            default: break;  // another type is refused by llama.cpp itself
        }
    }
    return true;
}

bool expertsAreConsistent(const Hyperparameters& h, std::int64_t layers) {
    const std::int64_t experts = h.integer("expert_count").value_or(0);
    const auto used = h.perLayer("expert_used_count", layers).value_or(std::vector<std::int64_t>{0});
    const std::int64_t usedMax = *std::max_element(used.begin(), used.end());
    const std::int64_t groups = h.integer("expert_group_count").value_or(0);
    const std::int64_t groupsUsed = h.integer("expert_group_used_count").value_or(0);
    if (experts < 0 || experts > maxExperts || usedMax > experts) return false;
    if (experts == 0) return usedMax == 0 && groups == 0;
    if (usedMax <= 0 || groups >= experts) return false;
    return groups <= 1 || (experts % groups == 0 && groupsUsed > 0 && groupsUsed < groups);
}

// The head widths llama.cpp derives from the first layer's head count.
bool headsAreConsistent(const Hyperparameters& h, const std::string& architecture, std::int64_t layers) {
    const auto heads = h.perLayer("attention.head_count", layers);
    if (!heads) return true;  // no attention, or a key llama.cpp refuses by itself
    const auto kvHeads = h.perLayer("attention.head_count_kv", layers).value_or(*heads);
    for (std::size_t layer = 0; layer < heads->size(); ++layer)
        if (kvHeads[layer] > 0 && (*heads)[layer] % kvHeads[layer] != 0) return false;

    const std::int64_t firstHeads = heads->front();
    const auto embedding = h.integer("embedding_length");
    if (firstHeads <= 0 || !embedding) return true;
    // Without an explicit width each head gets an equal share of the embedding.
    const auto widthOf = [&](std::string_view explicitKey) -> std::optional<std::int64_t> {
        if (const auto width = h.integer(explicitKey)) return width;
        if (*embedding % firstHeads != 0) return std::nullopt;
        return *embedding / firstHeads;
    };
    const auto keyWidth = widthOf("attention.key_length");
    const auto valueWidth = widthOf("attention.value_length");
    if (!keyWidth || !valueWidth) return false;
    const std::int64_t rotation = h.integer("rope.dimension_count").value_or(*keyWidth);
    if (rotation < 0 || rotation % 2 != 0 || rotation > *keyWidth) return false;
    const bool oneWidth = std::find(std::begin(kOneHeadWidthArchitectures), std::end(kOneHeadWidthArchitectures),
                                    architecture) != std::end(kOneHeadWidthArchitectures);
    return !oneWidth || (*valueWidth == *keyWidth && rotation == *keyWidth);
}

}  // namespace

bool hyperparametersLlamaCanTake(const gguf_context* gguf, const std::string& architecture) {
    if (!epsilonsAreUsable(gguf)) return false;
    const Hyperparameters h(gguf, architecture);
    if (const auto scaling = h.text("rope.scaling.type");
        scaling &&
        std::find(std::begin(kRopeScalingTypes), std::end(kRopeScalingTypes), *scaling) == std::end(kRopeScalingTypes))
        return false;

    const auto layers = h.integer("block_count");
    if (!layers) return true;  // llama.cpp refuses a missing or mistyped block count by itself
    if (*layers <= 0 || *layers > maxLayers) return false;
    if (h.integer("nextn_predict_layers").value_or(0) > *layers) return false;
    return expertsAreConsistent(h, *layers) && headsAreConsistent(h, architecture, *layers);
}

}  // namespace murmurelle
