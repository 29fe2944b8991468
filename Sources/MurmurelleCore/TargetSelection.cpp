/*
 * Holds the user's choice of target: automatic, one fixed language, or reformulation. From it come
 * the next choice in the cycle, the action to take on commit, a language, and a short label. The
 * JSON form is an object with one key naming the case, and reading is strict about that key while
 * ignoring unknown ones.
 */
#include "MurmurelleCore/TargetSelection.h"

#include "MurmurelleBase/JsonDecodingError.h"

#include <algorithm>

namespace murmurelle {

TargetSelection TargetSelection::cycleNext() const {
    switch (kind_) {
        // The cycle enters at en, whatever comes first in cycleOrder, then follows that order,
        // reformulates, and returns to automatic.
        case Kind::automatic: return fixed(TranslationTarget::en);
        case Kind::fixed: {
            const auto here = std::find(cycleOrder.begin(), cycleOrder.end(), target_);
            // A target missing from the order is treated like the last one. The end test must come
            // first, since stepping past the end is undefined.
            if (here == cycleOrder.end() || here + 1 == cycleOrder.end()) return reformulate();
            return fixed(*(here + 1));
        }
        case Kind::reformulate: return automatic();
    }
    return automatic();
}

CommitAction TargetSelection::action(std::optional<TranslationTarget> detected, bool correspondentIsFrench,
                                     TranslationTarget fallback) const {
    switch (kind_) {
        case Kind::automatic:
            // A French correspondent outweighs the detected language, but in automatic mode alone;
            // a fixed target is translated regardless.
            if (correspondentIsFrench) return CommitAction::reformulate();
            return CommitAction::translate(detected.value_or(fallback));
        case Kind::fixed: return CommitAction::translate(target_);
        case Kind::reformulate: return CommitAction::reformulate();
    }
    return CommitAction::reformulate();
}

// Gives a language in every mode, even for reformulation, and unlike action takes no account of
// the correspondent.
TranslationTarget TargetSelection::resolve(std::optional<TranslationTarget> detected,
                                           TranslationTarget fallback) const {
    switch (kind_) {
        case Kind::automatic: return detected.value_or(fallback);
        case Kind::fixed: return target_;
        case Kind::reformulate: return fallback;
    }
    return fallback;
}

std::string TargetSelection::shortLabel() const {
    switch (kind_) {
        case Kind::automatic: return "AUTO";
        case Kind::fixed: return std::string(target_.code());
        case Kind::reformulate: return "FR\u21BA";
    }
    return "AUTO";
}

}  // namespace murmurelle

using murmurelle::JsonDecodingError;
using murmurelle::TargetSelection;

void nlohmann::adl_serializer<TargetSelection>::to_json(json& out, const TargetSelection& selection) {
    switch (selection.kind()) {
        // The empty object matters, as from_json rejects a payload that is not an object.
        case TargetSelection::Kind::automatic: out = {{"auto", json::object()}}; return;
        case TargetSelection::Kind::fixed: out = {{"fixed", {{"_0", *selection.fixedTarget()}}}}; return;
        case TargetSelection::Kind::reformulate: out = {{"reformulate", json::object()}}; return;
    }
}

TargetSelection nlohmann::adl_serializer<TargetSelection>::from_json(const json& in) {
    if (!in.is_object()) throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "Expected an object.");
    // Keys other than the three case names are ignored, as a newer version may add some.
    const int cases = int(in.contains("auto")) + int(in.contains("fixed")) + int(in.contains("reformulate"));
    // Two case names together are as invalid as none, because neither could be given precedence.
    if (cases != 1)
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");

    // The explicit return type avoids copying the payload. The reference points into the input and
    // must not outlive it.
    const auto payloadOf = [&in](const char* key) -> const json& {
        const json& payload = in.at(key);
        if (!payload.is_object()) throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "Expected an object.");
        return payload;
    };
    if (in.contains("auto")) {
        payloadOf("auto");  // its content is ignored, but it must be an object
        return TargetSelection::automatic();
    }
    if (in.contains("reformulate")) {
        payloadOf("reformulate");
        return TargetSelection::reformulate();
    }
    // Exactly one case is present and the other two are ruled out, so this key exists.
    const json& payload = payloadOf("fixed");
    if (!payload.contains("_0"))
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, "No value associated with key _0.");
    return TargetSelection::fixed(payload.at("_0").get<murmurelle::TranslationTarget>());
}
