/*
 * Builds a real settings store in a temporary folder and plays the network's part for its
 * downloads. The store creates its download manager through a maker, which also notes the fake
 * session; progress(), fail() and complete() then report to the delegate of the last transfer
 * started there. Those three need a transfer to have been started first.
 */
#include "WindowsTestBed.h"

#include "GGUFTestFile.h"

#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include <QApplication>
#include <QTest>

#include <fstream>
#include <random>

namespace murmurelle::testing {

WindowsTestBed::WindowsTestBed() {
    std::random_device device;
    folder_ = std::filesystem::temp_directory_path() / ("murmurelle-windows-" + std::to_string(device()));
    std::filesystem::create_directories(folder_ / "config");
    store_ = make();
}

WindowsTestBed::~WindowsTestBed() {
    // The store goes before its folder, so that nothing still uses the files being removed.
    store_.reset();
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

// Replaces the defaults that an earlier store was built on, so that store must already be gone, as
// reopen() sees to.
std::unique_ptr<PreferencesStore> WindowsTestBed::make() {
    defaults_ = std::make_unique<UserDefaults>(folder_ / "config" / "defaults.json", clock);
    PreferencesStore::Makers makers{[this] {
                                        auto session = std::make_unique<FakeDownloadSession>();
                                        // The manager takes ownership on the next line; this plain
                                        // pointer is null until the maker has run and is good only
                                        // as long as that manager lives.
                                        session_ = session.get();
                                        return std::make_unique<ModelDownloadManager>(executor, std::move(session),
                                                                                      modelsFolder());
                                    },
                                    [this] {
                                        return std::make_unique<TypingHistoryStore>(
                                            folder_ / "history.db", *SymmetricKey::random(),
                                            [](std::string_view) { return true; }, executor, clock);
                                    }};
    // The process's environment: the windows' tests look for models where its folders say.
    return std::make_unique<PreferencesStore>(*defaults_, std::move(makers), folder_, clock, Environment::process());
}

void WindowsTestBed::reopen() {
    store_.reset();
    store_ = make();
}

void WindowsTestBed::progress(std::int64_t written, std::int64_t expected) {
    auto& last = session_->started.back();
    last.delegate->didWriteData(last.task, written, expected);
}

void WindowsTestBed::fail() {
    auto& last = session_->started.back();
    last.delegate->didCompleteWithError(last.task, DownloadError{"connection reset"});
}

void WindowsTestBed::complete() {
    auto& last = session_->started.back();
    // The inner braces close the file, so its bytes are all written before the delegate hears that
    // the download is finished.
    const std::string body = ggufBody(64);
    { std::ofstream(last.task.destination, std::ios::binary) << body; }
    const auto size = static_cast<std::int64_t>(body.size());
    last.delegate->didFinishDownloading(last.task, DownloadResponse{200, size, size});
    // Success takes two reports in this order: the finished file, then completion without an
    // error.
    last.delegate->didCompleteWithError(last.task, std::nullopt);
}

QImage picture(QWidget& widget, const std::string& name, int width, int height) {
    // A child widget is always resized, a window only when its size differs.
    if (!widget.isWindow() || widget.size() != QSize(width, height)) widget.resize(width, height);
    widget.show();
    QApplication::processEvents();
    return savePicture(widget, name);
}

}  // namespace murmurelle::testing
