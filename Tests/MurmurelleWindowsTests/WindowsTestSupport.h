#pragma once

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "Murmurelle/Windows/DesktopAccess.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurellePlatform/LoginItem.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace murmurelle::testing {

// The main thread on virtual time, and the simulated desktop behind the windows' permission checks.
struct WindowsDesktop {
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};

    DesktopAccess access() {
        return {desktop.accessibility(), desktop.permissions(), desktop.windowCapture(), desktop.desktopSettings(), {}};
    }
};

// A login item whose status and failures the test sets; it counts the calls it gets.
class FakeLoginItem final : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    // What a successful registration leaves: a desktop that asks the user first leaves `requiresApproval`.
    LoginItemStatus afterRegistering = LoginItemStatus::enabled;
    bool fails = false;
    std::vector<bool> calls;  // true: register, false: unregister

    LoginItemStatus status() override { return current; }
    bool registerItem() override {
        calls.push_back(true);
        if (fails) return false;
        current = afterRegistering;
        return true;
    }
    bool unregisterItem() override {
        calls.push_back(false);
        if (fails) return false;
        current = LoginItemStatus::notRegistered;
        return true;
    }
};

// A folder of its own per test, under the program's scratch home; removed afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The window as the user sees it once its layout has settled, in the build folder's pictures.
void picture(QWidget& window, const std::string& name);

// A settings store of its own on a scratch folder, its history and downloads inert.
struct ScratchPreferences {
    ScratchFolder folder;
    FakeClock clock;
    InlineExecutor queue;
    UserDefaults defaults{folder / "defaults.json", clock};
    std::unique_ptr<PreferencesStore> store;

    ScratchPreferences();
};

}  // namespace murmurelle::testing
