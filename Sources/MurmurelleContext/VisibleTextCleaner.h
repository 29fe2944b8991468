#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// Strips the interface chatter of help-desk and chat windows (assignment notices, an automated
// agent's actions, pause notices, panel labels, e-mail headers, time stamps) from recognised screen
// text, so that only the conversation reaches the prompt. Safe from any thread.
struct VisibleTextCleaner {
    static std::string clean(std::string_view text);
};

}  // namespace murmurelle
