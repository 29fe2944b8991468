/*
 * Looks up a completion length's stored name, French label and two limits in a single table, which
 * fromString also searches to turn a name back into a length.
 */
#include "Murmurelle/Stores/CompletionLength.h"

namespace murmurelle {

namespace {

struct Row {
    std::string_view name;
    std::string_view label;
    int maxTokens;
    int maxWords;
};

// Rows follow the order of CompletionLength::Value, which indexes them unchecked: long_ is 2 and
// reads 40 tokens and 20 words. A new case needs its row at the same position.
constexpr Row rows[] = {
    {"short", "Court (~1 mot)", 10, 2},
    {"medium", "Moyen (~2-4 mots)", 14, 3},
    {"long", "Long (phrase compl\u00e8te)", 40, 20},
};

}  // namespace

std::string_view CompletionLength::label() const {
    return rows[value_].label;
}
int CompletionLength::maxTokens() const {
    return rows[value_].maxTokens;
}
int CompletionLength::maxWords() const {
    return rows[value_].maxWords;
}

std::string_view toString(CompletionLength length) {
    return rows[static_cast<CompletionLength::Value>(length)].name;
}

template <>
std::optional<CompletionLength> fromString<CompletionLength>(std::string_view name) {
    for (auto length : CompletionLength::allCases)
        if (toString(length) == name) return length;
    return std::nullopt;
}

}  // namespace murmurelle
