/*
 * Keeps one QApplication for the whole test program on the shared X session, writes the settings
 * and history files of the user a test needs, and turns Qt's event loop while the test waits. The
 * application is made at the first `sessionApplication` call and lives until the global tear-down.
 * The pumps do not make it themselves, so that call comes before them. Screenshots go through a
 * separate Xlib connection and so show what the X server holds, not what Qt believes it drew.
 */
#include "SessionQt.h"

#include "Fixtures/SeededHistory.h"
#include "Murmurelle/ProgramStart.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

// Xlib's macros (None, Bool, Unsorted...) break Qt's headers: Xlib comes last.
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace murmurelle::testing {
namespace {

// QApplication keeps references to argc and argv, so they have to outlive it: hence static
// storage.
int argc = 1;
char name[] = "MurmurelleDesktopX11AppTests";
char* argv[] = {name, nullptr};
std::unique_ptr<QApplication> application;

// Qt leaves first: it ends the program when its X server goes away under it.
class SessionEnder : public ::testing::Environment {
public:
    void TearDown() override {
        application.reset();
        DesktopSession::endShared();
    }
};
// googletest owns the environment and deletes it.
const auto* const ender = ::testing::AddGlobalTestEnvironment(new SessionEnder);

}  // namespace

void prepareReturningUser(const char* model) {
    const Folders folders(Environment::process());
    std::filesystem::create_directories(folders.defaultsFile().parent_path());
    std::ofstream(folders.defaultsFile()) << R"({"onboardingDone": true})";
    setenv("MURMURELLE_GGUF", model, 1);
}

bool prepareUserWhoWroteOfTheMeeting(const char* model) {
    prepareReturningUser(model);
    const Folders folders(Environment::process());
    // Opening truncates, so this replaces the settings just written; the temporary stream closes
    // at the end of the statement.
    std::ofstream(folders.defaultsFile()) << R"({"onboardingDone": true, "personalizationEnabled": true})";
    return fixtures::seedHistory(folders, 1, [](int) {
        return TypingHistoryEntry{std::chrono::system_clock::now(),
                                  "",
                                  "Je te confirme que la réunion de jeudi est maintenue à quinze heures.",
                                  std::string("org.example.notes"),
                                  std::nullopt,
                                  EntrySource::prose};
    });
}

void forgetHistory(const char* model) {
    const Folders folders(Environment::process());
    std::error_code ignored;
    // With an error code, a failure to remove does not throw.
    std::filesystem::remove(TypingHistoryStore::defaultFileURL(folders), ignored);
    prepareReturningUser(model);
}

QApplication& sessionApplication() {
    if (!application) {
        DesktopSession::shared();  // sets DISPLAY
        // Qt reads this while the application is constructed, so it is set before.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As the program makes it: Qt's own event dispatcher, GLib's default context left to AT-SPI's thread.
        application = makeApplication(argc, argv, false);
    }
    return *application;
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Returns at once when no event is pending, hence the sleep below. Even a limit of 0 gives
        // one turn and one check.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void pumpFor(std::chrono::milliseconds span) {
    pumpUntil([] { return false; }, span);
}

QImage grabScreen(const QRect& area) {
    auto display = x11::openDisplay();
    if (!display) return {};
    Display* d = display.get();
    // `area` is in root window pixels and must lie within the screen: otherwise X answers
    // BadMatch, which Xlib's default handler turns into an exit.
    XImage* shot = XGetImage(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()),
                             unsigned(area.height()), AllPlanes, ZPixmap);
    if (!shot) return {};
    QImage image(area.size(), QImage::Format_RGB32);
    // Fills the unused top byte: 0x336699 becomes 0xff336699.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) image.setPixel(x, y, QRgb(XGetPixel(shot, x, y)) | 0xff000000u);
    XDestroyImage(shot);
    return image;
}

std::string savePicture(const QImage& image, const std::string& name) {
    std::error_code ignored;
    std::filesystem::create_directories(MURMURELLE_X11_PICTURES, ignored);
    const std::string path = std::string(MURMURELLE_X11_PICTURES) + "/" + name + ".png";
    image.save(QString::fromStdString(path));
    return path;
}

}  // namespace murmurelle::testing
