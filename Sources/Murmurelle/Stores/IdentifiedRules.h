#pragma once

#include "Murmurelle/Stores/Uuid.h"

#include <algorithm>
#include <vector>

namespace murmurelle {

// Rule lists edited by identity: an edited rule keeps its place, a new one goes to the end, and a
// removal takes every rule of that identity (a hand-edited file may repeat one).
template <class Rule>
void upsertById(std::vector<Rule>& rules, const Rule& rule) {
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (found != rules.end())
        *found = rule;
    else
        rules.push_back(rule);
}

template <class Rule>
void removeById(std::vector<Rule>& rules, const Uuid& id) {
    std::erase_if(rules, [&](const Rule& r) { return r.id == id; });
}

}  // namespace murmurelle
