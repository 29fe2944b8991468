/*
 * Decides whether an address may be fetched by cutting the text by hand into scheme, authority,
 * host and port, and refusing it at the first part that doesn't fit. The result is a plain yes or
 * no, with no name lookup and no connection. The scheme comes first because it sets how strict the
 * end is: https accepts the host as it stands, http goes on to the loopback test.
 */
#include "MurmurellePlatform/DownloadSession.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace murmurelle {

static std::string lowercasedAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

static bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Four decimal parts of 0-255, the first 127: the loopback range written the one way that every parser
// reads alike ("127.1" or octal spellings are refused rather than guessed at).
static bool isLoopbackIPv4(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4) return false;
    for (const auto part : parts) {
        // At most three digits reach std::stoi below, so it can't throw. With leading zeros
        // refused, "127" is the one spelling left to compare at the end.
        if (!isDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
        if (std::stoi(std::string(part)) > 255) return false;
    }
    return parts.front() == "127";
}

bool isAllowedDownloadAddress(std::string_view url) {
    for (const unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    const std::string scheme = lowercasedAscii(url.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http") return false;

    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Our tables never carry credentials, and "trusted@other" is the classic way to disguise a host.
    if (authority.find('@') != std::string_view::npos) return false;

    std::string_view host;
    std::string_view afterHost;
    // An IPv6 host holds colons itself, so its port is looked for after the bracket: "[::1]:8080"
    // gives host "::1" and rest ":8080".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        afterHost = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        afterHost = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (host.empty()) return false;
    // A colon needs digits behind it: "localhost:" is refused, and so is "[::1]x".
    if (!afterHost.empty() && (afterHost.front() != ':' || !isDigits(afterHost.substr(1)))) return false;

    if (scheme == "https") return true;
    const std::string lowered = lowercasedAscii(host);
    return lowered == "localhost" || lowered == "::1" || isLoopbackIPv4(lowered);
}

}  // namespace murmurelle
