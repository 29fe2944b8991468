#pragma once

// What every scenario stands on: a home of its own for each run of the whole program, the Qt loop run
// until something is seen, the files and windows it leaves.
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace murmurelle::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The names of the files of `folder` that hold exactly `bytes`.
inline std::vector<std::string> filesHolding(const fs::path& folder, const std::string& bytes) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && bytesOf(entry.path()) == bytes) names.push_back(entry.path().filename());
    return names;
}

inline bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return runQtEventsUntil(done, limit);
}

inline QWidget* visibleWindowTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title) return widget;
    return nullptr;
}

// A home of its own for one run of the program: the folders the program reads come from these
// variables, and without a session bus the history's key stays in a file there.
class ScenarioHome {
public:
    explicit ScenarioHome(const std::string& name)
        : root_(fs::path(*Environment::process().get("HOME")) / ("scenario-" + name)) {
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv(std::string(GGUFModelOption::overrideVariable).c_str());
    }
    Folders folders() const { return Folders(Environment::process()); }

private:
    fs::path root_;
};

}  // namespace murmurelle::testing
