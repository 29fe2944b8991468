// The ghost's font as the program takes it from a real host's text attributes: the host's family, at
// the size the host draws it on screen.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"
#include "SessionQt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmurelle {
namespace {

using testing::HostToolkit;
using testing::pumpUntil;
using testing::ScopedHost;

// On GTK only: the Qt hosts of this Qt release answer no text attribute run at all, so the program
// has no font of theirs to follow there (it falls back on the calibration or the system font).
TEST(GhostFontOnX, MatchesTheHostsGlyphHeightOnGtk) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    QtTextMeasurement measurement;
    for (const auto toolkit : {HostToolkit::gtk, HostToolkit::gtk4}) {
        SCOPED_TRACE(toolkit == HostToolkit::gtk ? "GTK host" : "GTK 4 host");
        ScopedHost host(toolkit);
        if (toolkit == HostToolkit::gtk4 && !host.host) continue;  // no GTK 4 host in this build
        ASSERT_TRUE(host.host);
        auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
        root->start();
        ASSERT_TRUE(pumpUntil([&] { return root->app().launched(); }));
        ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();

        keyboard->typeText(u"Bonjour");
        AXSnapshot snapshot;
        ASSERT_TRUE(pumpUntil([&] {
            snapshot = murmurelle::testing::waitingFor(root->axClient()).snapshot();
            return snapshot.text == "Bonjour" && snapshot.caretFont && snapshot.caretRect;
        })) << snapshot.text.value_or("(no text)")
            << (snapshot.caretFont ? " font" : " no font") << (snapshot.caretRect ? " caret" : " no caret");
        ASSERT_TRUE(snapshot.caretFont->familyName && snapshot.caretFont->pointSize);
        const auto font = measurement.font(*snapshot.caretFont->familyName, *snapshot.caretFont->pointSize);
        ASSERT_TRUE(font) << "the host's family was refused: " << *snapshot.caretFont->familyName;
        // The host's line, as its own character extents give it, against the ghost's line.
        const auto glyph = murmurelle::testing::waitingFor(root->axClient()).boundsForFocusedRange(0, 1);
        ASSERT_TRUE(glyph);
        const double ghostLine = measurement.metrics(*font).lineHeight();
        EXPECT_NEAR(ghostLine, glyph->height, std::max(2.0, glyph->height * 0.12))
            << font->familyName << " at " << font->pointSize << " for a host line of " << glyph->height;
    }
}

}  // namespace
}  // namespace murmurelle
