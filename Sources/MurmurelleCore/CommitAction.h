#pragma once

#include "MurmurelleCore/TranslationTarget.h"

namespace murmurelle {

// What one commit does: translate the reply into a target, or rewrite it in French.
class CommitAction {
public:
    enum class Kind { translate, reformulate };

    static CommitAction translate(TranslationTarget target) { return CommitAction(Kind::translate, target); }
    static CommitAction reformulate() { return CommitAction(Kind::reformulate, TranslationTarget::en); }

    Kind kind() const { return kind_; }
    // The target of a translation; nothing for a reformulation.
    std::optional<TranslationTarget> target() const {
        return kind_ == Kind::translate ? std::optional<TranslationTarget>(target_) : std::nullopt;
    }

    bool operator==(const CommitAction&) const = default;  // the target of a reformulation is always en

private:
    CommitAction(Kind kind, TranslationTarget target) : kind_(kind), target_(target) {}
    Kind kind_;
    TranslationTarget target_;
};

}  // namespace murmurelle
