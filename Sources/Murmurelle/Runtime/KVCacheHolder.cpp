/*
 * Installing sets caches, fingerprint and count together and invalidating clears them together, so
 * caches and fingerprint are both present or both absent.
 */
#include "Murmurelle/Runtime/KVCacheHolder.h"

#include <utility>

namespace murmurelle {

void KVCacheHolder::install(std::vector<std::any> caches, std::string fingerprint, std::int64_t beforeCursorTokens) {
    caches_ = std::move(caches);
    fingerprint_ = std::move(fingerprint);
    beforeCursorTokens_ = beforeCursorTokens;
}

void KVCacheHolder::invalidate(InvalidationReason) {
    caches_.reset();
    fingerprint_.reset();
    beforeCursorTokens_ = 0;
}

// Changes the count alone; caches and fingerprint stay.
void KVCacheHolder::updateBeforeCursorTokens(std::int64_t count) {
    beforeCursorTokens_ = count < 0 ? 0 : count;
}

}  // namespace murmurelle
