#pragma once

#include "MurmurelleCore/CommitAction.h"
#include "MurmurelleCore/TranslationTarget.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

namespace murmurelle {

// What the user chose for one conversation: the target found automatically, a fixed target, or a
// French rewrite. The automatic case is `automatic` here since `auto` is taken by the language; it is
// stored as "auto".
class TargetSelection {
public:
    enum class Kind { automatic, fixed, reformulate };

    static TargetSelection automatic() { return TargetSelection(Kind::automatic, TranslationTarget::en); }
    static TargetSelection fixed(TranslationTarget target) { return TargetSelection(Kind::fixed, target); }
    static TargetSelection reformulate() { return TargetSelection(Kind::reformulate, TranslationTarget::en); }

    Kind kind() const { return kind_; }
    std::optional<TranslationTarget> fixedTarget() const {
        return kind_ == Kind::fixed ? std::optional<TranslationTarget>(target_) : std::nullopt;
    }

    // The targets the cycle-target key walks through; Japanese is not one of them.
    static constexpr std::array<TranslationTarget, 4> cycleOrder = {TranslationTarget::en, TranslationTarget::es,
                                                                    TranslationTarget::de, TranslationTarget::it};
    // auto → EN → ES → DE → IT → reformulate → auto; a fixed Japanese goes to reformulate.
    TargetSelection cycleNext() const;
    CommitAction action(std::optional<TranslationTarget> detected, bool correspondentIsFrench,
                        TranslationTarget fallback) const;
    TranslationTarget resolve(std::optional<TranslationTarget> detected, TranslationTarget fallback) const;
    // "AUTO", "FR↺" or the fixed target's code.
    std::string shortLabel() const;

    bool operator==(const TargetSelection&) const = default;  // only a fixed selection has a real target

private:
    TargetSelection(Kind kind, TranslationTarget target) : kind_(kind), target_(target) {}
    Kind kind_;
    TranslationTarget target_;
};

}  // namespace murmurelle

// Stored as an object with one key naming the case: {"auto":{}}, {"fixed":{"_0":"en"}},
// {"reformulate":{}}. Any other shape is a JsonDecodingError.
template <>
struct nlohmann::adl_serializer<murmurelle::TargetSelection> {
    static void to_json(json& out, const murmurelle::TargetSelection& selection);
    static murmurelle::TargetSelection from_json(const json& in);
};
