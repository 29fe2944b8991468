/*
 * Reads and writes one text entry of the user defaults; a missing entry or one of another type
 * reads as empty text.
 */
#include "Murmurelle/Orchestration/CustomInstructions.h"

#include "Murmurelle/Stores/UserDefaults.h"

namespace murmurelle {

std::string CustomInstructions::current(const UserDefaults& defaults) {
    const auto* value = defaults.value(key);
    if (!value || !value->is_string()) return {};
    return value->get<std::string>();
}

void CustomInstructions::save(UserDefaults& defaults, const std::string& text) {
    defaults.set(key, text);
}

}  // namespace murmurelle
