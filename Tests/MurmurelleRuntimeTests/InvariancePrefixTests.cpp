/*
 * Checks what decides whether saved model state can be reused: a fingerprint over the prompt
 * parts, and the holder that stores it beside the caches and a token count. Previous inputs are
 * put in a canonical form so that order and spacing alone do not alter the text.
 */
#include "Murmurelle/Runtime/InvariancePrefix.h"
#include "Murmurelle/Runtime/KVCacheHolder.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(InvariancePrefixTest, FingerprintIsTheHexDigestOfThePartsJoinedByUnitSeparators) {
    // Both digests are pinned, so a change of the hash, the separator or the order of the parts
    // fails here.
    EXPECT_EQ(InvariancePrefix{}.fingerprint(), "de2d1aa0509a80c5446acd90700fbcd632b3bb5065b5096a7603dc7b205892da");
    const InvariancePrefix parts{"sys", "custom", "ctx", "field", "after", "prev"};
    EXPECT_EQ(parts.fingerprint(), "4c314033301e0587997d4ef3eee05d2bf2cb23108b4d6b4eb1406009bbed42a5");
    // Moving text across a boundary changes the fingerprint: the separator keeps parts apart.
    const InvariancePrefix shifted{"sysc", "ustom", "ctx", "field", "after", "prev"};
    EXPECT_NE(shifted.fingerprint(), parts.fingerprint());
}

TEST(InvariancePrefixTest, CanonicalPreviousInputsIgnoreOrderAndSpacing) {
    const struct {
        const char* input;
        const char* expected;
    } kCases[] = {
        {"", ""},
        {"bonjour  à\ttous|merci", "bonjour à tous|merci"},
        {" merci |\n bonjour à tous ", "bonjour à tous|merci"},
        {"| |  ||\n", ""},
        {"b|a|b", "a|b|b"},
        {"e\u0301t\u00e9|d", "d|\u00e9t\u00e9"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        // Pieces are trimmed, inner whitespace shrinks to one space, blank pieces go, and the rest
        // is sorted and joined again. Duplicates stay: "b|a|b" gives "a|b|b". Accents come out
        // composed.
        EXPECT_EQ(InvariancePrefix::canonicalizePreviousUserInputs(c.input, "|"), c.expected);
    }
}

TEST(KVCacheHolderTest, InvalidateForgetsEverythingWhateverTheReason) {
    for (const auto reason : {KVCacheHolder::InvalidationReason::cold, KVCacheHolder::InvalidationReason::explicit_}) {
        KVCacheHolder holder;
        holder.install({std::any(1)}, "abc", 12);
        EXPECT_EQ(holder.beforeCursorTokens(), 12);
        holder.invalidate(reason);
        EXPECT_FALSE(holder.caches());
        EXPECT_FALSE(holder.fingerprint());
        EXPECT_EQ(holder.beforeCursorTokens(), 0);
    }
    KVCacheHolder holder;
    // A negative count is stored as 0.
    holder.updateBeforeCursorTokens(-3);
    EXPECT_EQ(holder.beforeCursorTokens(), 0);
    holder.updateBeforeCursorTokens(7);
    EXPECT_EQ(holder.beforeCursorTokens(), 7);
}

}  // namespace
}  // namespace murmurelle
