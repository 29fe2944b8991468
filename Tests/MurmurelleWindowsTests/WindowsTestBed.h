#pragma once

#include "FakeDownloadSession.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "OverlayTestSupport.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

namespace murmurelle::testing {

// A settings store on scratch files, with a download manager whose transfers the test plays, and a
// history store whose answers come back at once.
class WindowsTestBed {
public:
    WindowsTestBed();
    ~WindowsTestBed();

    // A new store on the same files, as after a restart.
    void reopen();

    PreferencesStore& store() { return *store_; }
    ModelDownloadManager& downloads() { return store_->modelDownloads(); }
    FakeDownloadSession& session() { return *session_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path modelsFolder() const { return folder_ / "Models"; }

    // The last transfer started, played to the end.
    void progress(std::int64_t written, std::int64_t expected);
    void fail();
    void complete();

    InlineExecutor executor;
    FakeClock clock;

private:
    std::unique_ptr<PreferencesStore> make();

    std::filesystem::path folder_;
    std::unique_ptr<UserDefaults> defaults_;
    FakeDownloadSession* session_ = nullptr;
    std::unique_ptr<PreferencesStore> store_;
};

// Shows the widget at that size, lets it lay out, and writes it to the pictures folder.
QImage picture(QWidget& widget, const std::string& name, int width = 620, int height = 460);

}  // namespace murmurelle::testing
