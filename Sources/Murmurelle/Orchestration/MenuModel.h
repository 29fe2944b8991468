#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// A menu command's shortcut: one key and the modifier flags held with it (keyflag bits of
// MurmurellePlatform/KeyEvent.h: command is the Super key on Linux, option the Alt key).
struct KeyEquivalent {
    std::string key;  // "s", ",", "q"
    std::uint64_t modifiers = 0;
    bool operator==(const KeyEquivalent&) const = default;
};

// The status menu as plain data, so that the orchestration builds it without a widget toolkit and a
// test can read it back; the executable turns it into a real menu.
struct MenuItem {
    enum class Kind { command, separator, label };
    Kind kind = Kind::command;
    std::string title;
    std::function<void()> action;  // commands only; runs on the main thread
    bool enabled = true;
    std::optional<KeyEquivalent> shortcut;
    bool hidden = false;

    static MenuItem command(std::string title, std::function<void()> action,
                            std::optional<KeyEquivalent> shortcut = std::nullopt) {
        return MenuItem{Kind::command, std::move(title), std::move(action), true, std::move(shortcut), false};
    }
    static MenuItem label(std::string title) {
        return MenuItem{Kind::label, std::move(title), nullptr, false, std::nullopt, false};
    }
    static MenuItem separator() { return MenuItem{Kind::separator, {}, nullptr, false, std::nullopt, false}; }
};

struct MenuModel {
    std::vector<MenuItem> items;
    // Just before the menu opens, on the main thread; its changes to the items are shown.
    std::function<void()> willOpen;

    // The first command of that title, or nothing.
    const MenuItem* find(const std::string& title) const {
        for (const auto& item : items)
            if (item.kind == MenuItem::Kind::command && item.title == title) return &item;
        return nullptr;
    }
};

}  // namespace murmurelle
