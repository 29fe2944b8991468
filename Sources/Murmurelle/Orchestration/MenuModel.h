#pragma once

#include <functional>
#include <string>
#include <vector>

namespace murmurelle {

// The status menu as plain data, so that the orchestration builds it without a widget toolkit and a
// test can read it back; the executable turns it into a real menu.
struct MenuItem {
    enum class Kind { command, separator, label };
    Kind kind = Kind::command;
    std::string title;
    std::function<void()> action;  // commands only; runs on the main thread
    bool enabled = true;
    bool hidden = false;

    static MenuItem command(std::string title, std::function<void()> action) {
        return MenuItem{Kind::command, std::move(title), std::move(action), true, false};
    }
    static MenuItem label(std::string title) { return MenuItem{Kind::label, std::move(title), nullptr, false, false}; }
    static MenuItem separator() { return MenuItem{Kind::separator, {}, nullptr, false, false}; }
};

struct MenuModel {
    std::vector<MenuItem> items;

    // The first command of that title, or nothing.
    const MenuItem* find(const std::string& title) const {
        for (const auto& item : items)
            if (item.kind == MenuItem::Kind::command && item.title == title) return &item;
        return nullptr;
    }
};

}  // namespace murmurelle
