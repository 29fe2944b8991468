/*
 * Makes random version 4 UUIDs and converts them between their 16 bytes and the hyphenated text
 * form. Parsing accepts the 36-character form alone and gives nothing for other input.
 */
#include "Murmurelle/Stores/Uuid.h"

#include <random>

namespace murmurelle {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Uuid Uuid::random() {
    // random_device reads the kernel's generator on Linux.
    std::random_device device;
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes_.size(); i += 4) {
        const auto word = device();
        // Each random word fills four bytes, lowest first, so four words fill all 16.
        for (std::size_t k = 0; k < 4; ++k) uuid.bytes_[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // The masks keep the random low bits and fix the high ones: 0x7B becomes 0x4B here, and 0xF1
    // becomes 0xB1 below.
    uuid.bytes_[6] = static_cast<std::uint8_t>((uuid.bytes_[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes_[8] = static_cast<std::uint8_t>((uuid.bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    // The length check and the fixed hyphens leave 32 digits, an even number in each group. The
    // last pair is at 34 and 35, so text[i + 1] stays in range and `byte` ends at 16.
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        uuid.bytes_[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

}  // namespace murmurelle
