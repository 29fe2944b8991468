#include "MurmurelleContext/ContextEnricher.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurellePlatform/TesseractTextRecognizer.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"
#include "MurmurelleTesting/FakeTextRecognizer.h"
#include "TextImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

RecognizedLine line(std::string text, Rect box) {
    return {box, {{std::move(text), 0.9f, {}}}};
}

// A mail client's window at (100, 100), 800 × 600, with its reply field 400 points down.
class ContextEnricherTest : public ::testing::Test {
protected:
    ContextEnricherTest() {
        desktop.setScreenRecording(true);
        mail = desktop.launch("org.example.Mail", "Courrier");
        mailWindow = desktop.openWindow(mail, "Re: Devis", {100, 100, 800, 600});
        desktop.focusApp(mail);
        // Normalised to the window's image, origin at the bottom left.
        recognizer.answer({{
                               line("Boîte de réception", {0.05, 0.92, 0.4, 0.04}),  // the toolbar
                               line("Bonjour, le devis vous convient-il ? 12 mars, 9:41 |",
                                    {0.05, 0.5, 0.8, 0.04}),                // above the field
                               line("ma réponse", {0.05, 0.2, 0.3, 0.04}),  // in the field
                           },
                           std::nullopt});
        fs::create_directories(traceFolder);
    }
    ~ContextEnricherTest() override { fs::remove_all(traceFolder); }

    EnrichedContext snapshot(std::optional<Rect> field = fieldRect) {
        std::optional<EnrichedContext> result;
        enricher.snapshot(field, main, [&](EnrichedContext context) { result = std::move(context); });
        EXPECT_TRUE(main.runUntil([&] { return result.has_value(); }));
        return result.value_or(EnrichedContext{});
    }
    void settle() { main.runUntilIdle(); }

    static constexpr Rect fieldRect{120, 500, 600, 120};
    FakeClock clock{WallTime(std::chrono::seconds(1769846709))};
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    ProcessId mail = 0;
    WindowId mailWindow = 0;
    FakeTextRecognizer recognizer;
    FakeEnvironment environment;
    const fs::path traceFolder = fs::path(std::getenv("HOME")) / "enricher-traces";
    AppContextProbe probe{desktop.workspace(), desktop.windowList(), desktop.accessibility(), main};
    ClipboardReader clipboard{desktop.pasteboard(), ClipboardReader::mergedBlocklist(Folders(Environment::process()))};
    ScreenCapturer capturer{desktop.windowCapture()};
    VisionOCR ocr{recognizer, {"fr-FR", "en-US"}, environment};
    ContextEnricher enricher{probe, clipboard, capturer, ocr,
                             true,  main,      clock,    ContextTraces(environment, clock, traceFolder)};
};

TEST_F(ContextEnricherTest, GathersTheApplicationTheClipboardAndTheTextAboveTheField) {
    desktop.copyToPasteboard("Devis n° 2026-114");
    const EnrichedContext context = snapshot();
    EXPECT_EQ(context,
              (EnrichedContext{"Courrier", "Re: Devis", "Devis n° 2026-114", "Bonjour, le devis vous convient-il ?"}));
    EXPECT_EQ(context.prefix(),
              "App Courrier, window \"Re: Devis\". Clipboard: Devis n° 2026-114. "
              "On screen: Bonjour, le devis vous convient-il ?.\n\n");
    EXPECT_FALSE(enricher.isCapturing());
    EXPECT_EQ(recognizer.lastRequest().languages, (std::vector<std::string>{"fr-FR", "en-US"}));

    // Without a field the whole image is read.
    enricher.invalidate();
    EXPECT_EQ(snapshot(std::nullopt).visible, "Boîte de réception Bonjour, le devis vous convient-il ? ma réponse");
}

TEST_F(ContextEnricherTest, NothingIsCapturedWhenCaptureCannotOrMustNotRun) {
    enricher.setCaptureEnabled(false);
    EXPECT_EQ(snapshot().visible, std::nullopt);
    enricher.setCaptureEnabled(true);
    desktop.setScreenRecording(false);
    EXPECT_EQ(snapshot().visible, std::nullopt);
    EXPECT_EQ(recognizer.calls(), 0);

    // A bank's window is never recognised into the prompt, nor is its clipboard read.
    desktop.setScreenRecording(true);
    const auto bank = desktop.launch("com.boursorama.mobile", "Banque");
    desktop.openWindow(bank, "Comptes", {100, 100, 800, 600});
    desktop.focusApp(bank);
    desktop.copyToPasteboard("FR76 3000 6000 0112 3456 7890 189");
    const EnrichedContext context = snapshot();
    EXPECT_EQ(context.app, "Banque");
    EXPECT_EQ(context.clipboard, std::nullopt);
    EXPECT_EQ(context.visible, std::nullopt);
    EXPECT_EQ(recognizer.calls(), 0);
}

// The user's own blocklist file keeps a window from capture as the built-in list does.
TEST(ContextEnricherBlocklistTest, TheUsersListBlocksCaptureToo) {
    const Folders folders(Environment::process());
    fs::create_directories(folders.applicationSupport());
    std::ofstream(folders.applicationSupport() / "clipboard-blocklist.txt") << "# travail\norg.example.Vault\n";
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    desktop.setScreenRecording(true);
    const auto vault = desktop.launch("org.example.Vault", "Coffre");
    desktop.openWindow(vault, "Coffre");
    desktop.focusApp(vault);
    FakeTextRecognizer recognizer;
    recognizer.answer({{line("motdepasse123", {0.1, 0.5, 0.5, 0.04})}, std::nullopt});
    AppContextProbe probe{desktop.workspace(), desktop.windowList(), desktop.accessibility(), main};
    ClipboardReader clipboard{desktop.pasteboard(), ClipboardReader::mergedBlocklist(folders)};
    ScreenCapturer capturer{desktop.windowCapture()};
    const FakeEnvironment noOverrides;
    VisionOCR ocr{recognizer, {"fr-FR"}, noOverrides};
    ContextEnricher enricher{probe, clipboard, capturer, ocr,
                             true,  main,      clock,    ContextTraces(Environment::process(), clock)};
    std::optional<EnrichedContext> result;
    enricher.snapshot(std::nullopt, main, [&](EnrichedContext c) { result = std::move(c); });
    ASSERT_TRUE(main.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->app, "Coffre");
    EXPECT_EQ(result->visible, std::nullopt);
    EXPECT_EQ(recognizer.calls(), 0);
    fs::remove(folders.applicationSupport() / "clipboard-blocklist.txt");
}

TEST_F(ContextEnricherTest, RecognisedTextIsKeptFiveSecondsPerApplication) {
    EXPECT_TRUE(snapshot().visible);
    EXPECT_EQ(recognizer.calls(), 1);
    main.advance(4s);
    EXPECT_EQ(snapshot().visible, "Bonjour, le devis vous convient-il ?");
    EXPECT_EQ(recognizer.calls(), 1);
    main.advance(1s);
    EXPECT_TRUE(snapshot().visible);
    EXPECT_EQ(recognizer.calls(), 2);

    // Switching capture on keeps the texts; off, an invalidation or new languages drop them.
    enricher.setCaptureEnabled(true);
    snapshot();
    EXPECT_EQ(recognizer.calls(), 2);
    int expected = 2;
    for (const auto& drop : std::vector<std::function<void()>>{
             [&] { enricher.setCaptureEnabled(false), enricher.setCaptureEnabled(true); },
             [&] { enricher.invalidate(); },
             [&] { enricher.setOCRLanguages({"en-US"}); },
         }) {
        drop();
        snapshot();
        EXPECT_EQ(recognizer.calls(), ++expected);
    }
    EXPECT_EQ(recognizer.lastRequest().languages, std::vector<std::string>{"en-US"});

    // Each application has its own entry.
    const auto chat = desktop.launch("org.example.Chat", "Discussion");
    desktop.openWindow(chat, "Équipe", {100, 100, 800, 600});
    desktop.focusApp(chat);
    EXPECT_EQ(snapshot().app, "Discussion");
    EXPECT_EQ(recognizer.calls(), expected + 1);
}

TEST_F(ContextEnricherTest, AFailureIsKeptFiveSecondsToo) {
    environment.set("MURMURELLE_PREDICT_LOG", "1");
    recognizer.answer({{}, "engine gone"});
    EXPECT_EQ(snapshot().visible, std::nullopt);
    EXPECT_FALSE(enricher.isCapturing());
    recognizer.answer({{line("Merci beaucoup pour tout", {0.05, 0.5, 0.8, 0.04})}, std::nullopt});
    main.advance(4900ms);
    EXPECT_EQ(snapshot().visible, std::nullopt);
    EXPECT_EQ(recognizer.calls(), 1);
    main.advance(100ms);
    EXPECT_EQ(snapshot().visible, "Merci beaucoup pour tout");
    EXPECT_EQ(recognizer.calls(), 2);

    std::ifstream log(traceFolder / "murmurelle-ocr.log");
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first,
              "[2026-01-31T08:05:09Z] ocr bundle=org.example.Mail excludeFocused=true includeROI=100,220 720x270 "
              "len=0 visible=\"<error: recognition failed: engine gone>\"");
}

TEST_F(ContextEnricherTest, RegionsOfTheWindow) {
    const Rect window{100, 100, 800, 600};
    const struct {
        const char* name;
        Rect field;
        std::optional<Rect> exclude;
        std::optional<Rect> include;
    } kCases[] = {
        {"a field in the middle", {120, 500, 600, 120}, Rect{0.025, 0.133333, 0.75, 0.2}, Rect{100, 220, 720, 270}},
        {"a field 130 points below the window's top: nothing above it",
         {300, 230, 200, 40},
         Rect{0.25, 430.0 / 600, 0.25, 1.0 / 15},
         std::nullopt},
        {"131 points below", {300, 231, 200, 40}, Rect{0.25, 429.0 / 600, 0.25, 1.0 / 15}, Rect{200, 220, 400, 1}},
        {"partly outside the window",
         {800, 650, 300, 100},
         Rect{0.875, 0, 0.125, 50.0 / 600},
         Rect{700, 220, 200, 420}},
        {"wholly outside", {1000, 200, 100, 40}, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto exclude = ContextEnricher::projectToVisionNormalised(c.field, window);
        ASSERT_EQ(exclude.has_value(), c.exclude.has_value());
        if (exclude) {
            EXPECT_NEAR(exclude->x, c.exclude->x, 1e-5);
            EXPECT_NEAR(exclude->y, c.exclude->y, 1e-5);
            EXPECT_NEAR(exclude->width, c.exclude->width, 1e-5);
            EXPECT_NEAR(exclude->height, c.exclude->height, 1e-5);
        }
        const auto include = ContextEnricher::aboveFocusedFieldIncludeRect(c.field, window);
        EXPECT_EQ(include, c.include);
    }
    EXPECT_EQ(ContextEnricher::projectToVisionNormalised({0, 0, 10, 10}, {0, 0, 0, 600}), std::nullopt);
    EXPECT_EQ(ContextEnricher::projectToVisionNormalised({0, 0, 10, 10}, {0, 0, 800, 0}), std::nullopt);
}

TEST_F(ContextEnricherTest, DebugTraces) {
    environment.set("MURMURELLE_PREDICT_LOG", "1");
    snapshot(std::nullopt);
    std::ifstream log(traceFolder / "murmurelle-ocr.log");
    std::string traced;
    std::getline(log, traced);
    EXPECT_EQ(traced,
              "[2026-01-31T08:05:09Z] ocr bundle=org.example.Mail excludeFocused=false includeROI=nil "
              "len=66 visible=\"Boîte de réception Bonjour, le devis vous convient-il ? ma réponse\"");
    EXPECT_TRUE(fs::exists(traceFolder / "murmurelle-capture-org.example.Mail-1769846709.png"));
}

// The whole road on a drawn window, with the real recogniser: the older message near the window's
// top and the draft in the field are left out, the date stamp is cleaned away.
TEST(ContextEnricherRecognitionTest, ReadsTheMessageAboveTheReplyField) {
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    desktop.setScreenRecording(true);
    const auto mail = desktop.launch("org.example.Mail", "Courrier");
    const auto window =
        desktop.openWindow(mail, "Re: Facture", {100, 100, 800, 420},
                           {"Ancien message du lundi", "Suite de l'ancien message", "", "", "",
                            "12 mars, 9:41 | Bonjour, la facture de mars est-elle réglée ?", "Merci d'avance, Hélène"});
    SimulatedFieldSpec field;
    field.frame = {20, 300, 600, 80};
    field.value = "Oui, elle est";
    desktop.addField(window, field);
    desktop.focusApp(mail);
    const auto image = desktop.windowCapture().captureWindow(window, 800, 420);
    ASSERT_TRUE(std::holds_alternative<PixelImage>(image));
    testing::writeImage(std::get<PixelImage>(image), "context-enricher-window.png");

    TesseractTextRecognizer recognizer;
    AppContextProbe probe{desktop.workspace(), desktop.windowList(), desktop.accessibility(), main};
    ClipboardReader clipboard{desktop.pasteboard(), ClipboardReader::defaultBlocklist()};
    ScreenCapturer capturer{desktop.windowCapture()};
    const FakeEnvironment noOverrides;
    VisionOCR ocr{recognizer, {"fr-FR", "en-US"}, noOverrides};
    ContextEnricher enricher{probe, clipboard, capturer, ocr,
                             true,  main,      clock,    ContextTraces(Environment::process(), clock)};
    std::optional<EnrichedContext> result;
    enricher.snapshot(Rect{120, 400, 600, 80}, main, [&](EnrichedContext c) { result = std::move(c); });
    ASSERT_TRUE(main.runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(result->visible, "Bonjour, la facture de mars est-elle réglée ? Merci d'avance, Hélène");
}

}  // namespace
}  // namespace murmurelle
