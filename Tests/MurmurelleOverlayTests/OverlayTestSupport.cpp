/*
 * Gives the overlay tests one Qt application, a desktop whose answers they set by hand, and a
 * place to write pictures. The environment object registers itself during static initialisation,
 * so googletest starts Qt before the first test and stops it after the last. The scripted
 * desktop's hooks read its fields when called, so a test may change a field at any time.
 */
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace murmurelle::testing {
namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform says, for every window, that it cannot raise it or change its opacity.
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    if (previousHandler) previousHandler(type, context, message);
}

// One QApplication for the whole program, on the offscreen platform.
class QtEnvironment final : public ::testing::Environment {
public:
    // The platform variable must be set before QApplication is built, since Qt picks its platform
    // plugin there; the final 0 keeps a value already in the environment. The message filter goes
    // in first too, to cover startup.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        previousHandler = qInstallMessageHandler(quietOffscreenNotices);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication refers to argc and argv for its whole life, so they are members declared before
    // app_ and outlive it.
    int argc_ = 1;
    char name_[24] = "MurmurelleOverlayTests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// googletest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

ScriptedDesktop::ScriptedDesktop() {
    desktop.screens = [this] { return screens; };
    desktop.mainScreen = [this] { return main; };
    desktop.reduceMotion = [this] { return reduceMotion; };
    desktop.pointerLocation = [this] { return pointer; };
    desktop.registerOwnWindow = [this](std::uintptr_t id) { ownWindows.push_back(id); };
    desktop.unregisterOwnWindow = [this](std::uintptr_t id) { std::erase(ownWindows, id); };
}

ScriptedDesktop::ScriptedDesktop(double width, double height) : ScriptedDesktop() {
    screens = {{{0, 0, width, height}, {0, 0, width, height}}};
}

std::string picturePath(const std::string& name) {
    std::filesystem::create_directories(MURMURELLE_OVERLAY_PICTURES);
    return std::string(MURMURELLE_OVERLAY_PICTURES) + "/" + name + ".png";
}

QImage savePicture(const QImage& image, const std::string& name) {
    // A failed save is recorded against the running test without stopping it, and the image is
    // still returned.
    EXPECT_TRUE(image.save(QString::fromStdString(picturePath(name)))) << name;
    return image;
}

QImage savePicture(QWidget& widget, const std::string& name) {
    return savePicture(widget.grab().toImage(), name);
}

}  // namespace murmurelle::testing
