/*
 * Supplies the scratch folder, the preferences store and the picture helper that window tests
 * share. The store's makers put its models and history inside the scratch folder, so one removal
 * at the end clears everything.
 */
#include "WindowsTestSupport.h"

#include "FakeDownloadSession.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "OverlayTestSupport.h"

#include <QApplication>
#include <QWidget>

#include <unistd.h>
#include <atomic>
#include <string>

namespace murmurelle::testing {

ScratchFolder::ScratchFolder() {
    // The process number separates test programs running at the same time, and the counter
    // separates folders within one: process 4321 gets names ending in -4321-0, then -4321-1.
    static std::atomic<int> next{0};
    path_ = std::filesystem::temp_directory_path() /
            ("murmurelle-windows-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    // Process numbers come round again, so a folder left by an earlier run may have this name and
    // is emptied first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void picture(QWidget& window, const std::string& name) {
    // Shown or hidden parts change the layout only once the posted layout requests run.
    QApplication::processEvents();
    savePicture(window, name);
}

ScratchPreferences::ScratchPreferences() {
    // Both makers capture this object, so it must stay where it was built; its folder member
    // already rules out copying.
    PreferencesStore::Makers makers{[this] {
                                        return std::make_unique<ModelDownloadManager>(
                                            queue, std::make_unique<FakeDownloadSession>(), folder / "Models");
                                    },
                                    [this] {
                                        return std::make_unique<TypingHistoryStore>(
                                            folder / "history.db", *SymmetricKey::random(),
                                            [](std::string_view) { return true; }, queue, clock);
                                    }};
    store =
        std::make_unique<PreferencesStore>(defaults, std::move(makers), folder.path(), clock, Environment::process());
}

}  // namespace murmurelle::testing
