// Where the program reads the caret of real hosts on the X session, against where the host draws it.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "SessionQt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmurelle {
namespace {

using testing::HostField;
using testing::HostToolkit;
using testing::pumpUntil;
using testing::ScopedHost;

// A host whose characters' extents have a height of 0 and stand off by the width of the border beside
// its text (KTextEditor's, in KWrite and Kate): the caret the ghost is drawn at stands where the host
// draws its own, on the first line and below a line break.
TEST(CaretOnX, CaretWithoutExtentsStandsAtTheHostsCaretOnItsLine) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    ScopedHost host(HostToolkit::qt, HostField::flatExtents);
    ASSERT_TRUE(host.host);
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
    root->start();
    ASSERT_TRUE(pumpUntil([&] { return root->app().launched(); }));
    ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();

    const struct {
        std::u16string typed;
        std::string text;
    } kSteps[] = {{u"Bonjour", "Bonjour"}, {u" à tous\nDeux", "Bonjour à tous\nDeux"}};
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.text);
        keyboard->typeText(step.typed);
        AXSnapshot snapshot;
        ASSERT_TRUE(pumpUntil([&] {
            snapshot = murmurelle::testing::waitingFor(root->axClient()).snapshot();
            return snapshot.text == step.text && snapshot.caretRect && host.host->text() == step.text;
        })) << "the field read with its caret: "
            << snapshot.text.value_or("(no text)") << (snapshot.caretRect ? " caret" : " no caret");
        const auto drawn = host.host->drawnCaret();
        ASSERT_TRUE(drawn) << "the host says where it draws its caret";
        const auto [x, top, height] = *drawn;
        const Rect caret = *snapshot.caretRect;
        EXPECT_NEAR(caret.x, x, 4) << "read at " << caret.x << ", drawn at " << x;
        // On its line: the middle of the caret read lies within the line drawn.
        EXPECT_GE(caret.midY(), top) << caret.y << " + " << caret.height << " against " << top;
        EXPECT_LE(caret.midY(), top + height) << caret.y << " + " << caret.height << " against " << top;
        EXPECT_NEAR(caret.height, height, 4);
    }
}

}  // namespace
}  // namespace murmurelle
