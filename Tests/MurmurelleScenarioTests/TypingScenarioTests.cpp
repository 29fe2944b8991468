// A user typing French into a host application's field, key by key, with the whole program as the
// composition root builds it: the simulated desktop, the Qt main loop on the offscreen platform, and
// the tests' tiny model through llama.cpp as the suggestion model. The history is seeded, so the
// instant ghosts it gives are known; the tiny model's words mean nothing, so only its running is checked.
// The program's headers come before any of Qt's, whose keyword macros (emit) would clash with them.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurellePlatform/KeyEvent.h"

#include "Fixtures/SeededHistory.h"
#include "ScenarioSupport.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace murmurelle::testing {
namespace {

// What the user wrote in earlier runs, as the history holds it.
const std::string kMeeting = "Je te confirme que la réunion de jeudi est maintenue à quinze heures.";
const std::string kThanks = "Merci pour ton message, je reviens vers toi demain matin.";

std::string tinyModelPath() {
    const char* fixtures = std::getenv("MURMURELLE_FIXTURES");
    EXPECT_NE(fixtures, nullptr) << "ctest sets MURMURELLE_FIXTURES for every test";
    return (fs::path(fixtures ? fixtures : ".") / "tiny-llama.gguf").string();
}

class TypingScenario : public ::testing::Test {
protected:
    TypingScenario() : runtimeFolder_(Environment::process().get("XDG_RUNTIME_DIR")) {}
    ~TypingScenario() override {
        root_.reset();
        ::unsetenv("MURMURELLE_PREDICT_LOG");
        if (runtimeFolder_)
            ::setenv("XDG_RUNTIME_DIR", runtimeFolder_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        PredictDebug::use(Environment::process(), Clock::system());
    }

    // The program on the files of a user who saw the welcome window once, switched personalisation on
    // and wrote `history` before; with `traced`, the debug traces go to a private folder of this home.
    void launch(const std::string& name, const std::vector<std::string>& history, bool traced = false) {
        home_.emplace(name);
        const Folders folders = home_->folders();
        write(folders.defaultsFile(), R"({"onboardingDone": true, "personalizationEnabled": true})");
        ASSERT_TRUE(fixtures::seedHistory(folders, static_cast<int>(history.size()), [&](int i) {
            return TypingHistoryEntry{
                std::chrono::system_clock::now(), "",           history[static_cast<std::size_t>(i)],
                std::string("org.example.notes"), std::nullopt, EntrySource::prose};
        }));
        ::setenv(std::string(GGUFModelOption::overrideVariable).c_str(), tinyModelPath().c_str(), 1);
        if (traced) {
            traces_ = fs::path(*Environment::process().get("HOME")) / ("scenario-" + name) / "runtime";
            fs::create_directories(traces_);
            ::chmod(traces_.c_str(), 0700);
            ::setenv("XDG_RUNTIME_DIR", traces_.c_str(), 1);
            ::setenv("MURMURELLE_PREDICT_LOG", "1", 1);
        } else {
            ::unsetenv("MURMURELLE_PREDICT_LOG");
        }
        PredictDebug::use(Environment::process(), Clock::system());

        root_ = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
        root_->start();
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return app().launched() && log_.contains("corpus_prune_v3_done") &&
                       app().predictor().historySnapshot().size() == history.size();
            },
            60s))
            << "history entries read: " << app().predictor().historySnapshot().size();
    }

    MurmurelleAppDelegate& app() { return root_->app(); }
    SimulatedDesktop& desktop() { return *root_->simulatedDesktop(); }
    std::string textOf(FieldId field) { return text::fromUtf16(desktop().fieldValue(field)); }
    std::string hostText() { return textOf(root_->hostField()); }

    const OverlayWindow& overlay() { return *root_->surfaces().ghostWindow(); }
    bool ghostShown() { return overlay().isVisible() && !overlay().isShowingCorrection(); }
    bool correctionShown() { return overlay().isVisible() && overlay().isShowingCorrection(); }
    // The grey text at the caret, empty when none is shown.
    std::string ghost() { return ghostShown() ? overlay().labelText() : std::string(); }
    bool waitForGhost(const std::string& text) {
        return runLoopUntil([&] { return ghost() == text; });
    }

    // At least `count` whole passes of the main loop from now.
    void passes(int count) {
        const int start = app().passesRun();
        ASSERT_TRUE(runLoopUntil([&] { return app().passesRun() >= start + count; }, 10s));
    }

    // One character a key, as a user types, each key seen by a pass before the next.
    void typeKeys(const std::string& text) {
        const auto boundaries = text::graphemeBoundaries(text);
        for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
            desktop().type(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
            passes(1);
        }
    }

    // The model loads on the first edit; the rest of the scenario runs with it beside the instant route.
    void waitForModel() {
        ASSERT_TRUE(runLoopUntil([&] { return app().predictor().isModelReady(); }, 60s))
            << "the tiny model did not load";
    }

    KeyDelivery press(std::int64_t keyCode, std::u16string text = {}) {
        return desktop().pressKey(keyCode, 0, std::move(text));
    }

    // What the user sees: the application in front, as the desktop draws it with its field, and the
    // ghost window over it where it stands on the screen.
    void picture(const std::string& name) {
        std::optional<WindowInfo> front;
        for (const auto& window : desktop().windowList().onScreenWindows().value_or(std::vector<WindowInfo>{}))
            if (window.ownerPid != desktop().ownPid() && window.layer.value_or(0) == 0 && window.frame) {
                front = window;
                break;
            }
        ASSERT_TRUE(front) << "no application window on screen";
        const Rect frame = *front->frame;
        desktop().setScreenRecording(true);
        auto captured = desktop().windowCapture().captureWindow(front->id, int(frame.width), int(frame.height));
        desktop().setScreenRecording(false);
        ASSERT_TRUE(std::holds_alternative<PixelImage>(captured)) << std::get<CaptureError>(captured).reason;
        const PixelImage& pixels = std::get<PixelImage>(captured);
        QImage image = QImage(pixels.bgra.data(), pixels.width, pixels.height, qsizetype(pixels.bytesPerRow),
                              QImage::Format_ARGB32)
                           .convertToFormat(QImage::Format_RGB32);
        if (overlay().isVisible()) {
            QWidget& panel = const_cast<OverlayWindow&>(overlay()).panel();
            QPainter painter(&image);
            painter.drawPixmap(panel.geometry().topLeft() - QPoint(int(frame.x), int(frame.y)), panel.grab());
        }
        savePicture(image, name);
    }

    // A second application with a field of its own, in a window behind the host's.
    FieldId openMail(const std::string& text) {
        const auto pid = desktop().launch("org.example.mail", "Courrier");
        const auto window = desktop().openWindow(pid, "Réponse à Claire", {900, 100, 700, 500});
        SimulatedFieldSpec spec;
        spec.value = text;
        return desktop().addField(window, spec);
    }

    // The notes in front, and the start of the meeting's sentence typed there: the history's ghost shows.
    void typeInTheNotesUntilTheMeetingShows() {
        desktop().focusField(root_->hostField());
        typeKeys("Oui, ");
        waitForModel();
        typeKeys("je te confirme que la ");
        ASSERT_TRUE(waitForGhost("réunion de jeudi")) << ghost();
    }

    std::vector<std::string> traceLines(std::string_view tag) const {
        std::vector<std::string> lines;
        std::istringstream in(bytesOf(traces_ / PassTraces::predictLogName));
        for (std::string line; std::getline(in, line);)
            if (line.find("] " + std::string(tag) + " ") != std::string::npos) lines.push_back(line);
        return lines;
    }

    // Types `keys` one at a time until a prompt written from now on holds `needle`; that prompt's line.
    std::optional<std::string> promptWhileTyping(std::string_view keys, const std::string& needle) {
        const std::size_t before = traceLines("final_prompt").size();
        std::optional<std::string> found;
        for (const char key : keys) {
            typeKeys(std::string(1, key));
            runLoopUntil(
                [&] {
                    const auto lines = traceLines("final_prompt");
                    for (std::size_t i = before; i < lines.size(); ++i)
                        if (lines[i].find(needle) != std::string::npos) found = lines[i];
                    return found.has_value();
                },
                2s);
            if (found) break;
        }
        return found;
    }

    const std::optional<std::string> runtimeFolder_;
    LogCapture log_;
    std::optional<ScenarioHome> home_;
    fs::path traces_;
    std::unique_ptr<CompositionRoot> root_;
};

TEST_F(TypingScenario, GhostsFromTheHistoryAreAcceptedWordByWordThenWholeAndDismissedUntilTheTextChanges) {
    launch("typing-accept", {kMeeting, kThanks});
    typeKeys("Bonjour Paul, ");
    waitForModel();
    const int jobsBeforeTyping = app().predictor().generationJobsStarted();
    typeKeys("je te confirme que la ");
    const std::string typed = "Bonjour Paul, je te confirme que la ";
    ASSERT_EQ(hostText(), typed);

    // The history's continuation shows at the caret, cut to the suggestion's word limit.
    ASSERT_TRUE(waitForGhost("réunion de jeudi")) << ghost();
    picture("typing-ghost-from-history");

    // Tab takes one word a key, the rest of the ghost staying at the caret.
    EXPECT_TRUE(press(keycode::tab, u"\t").swallowed);
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == typed + "réunion "; })) << hostText();
    EXPECT_TRUE(waitForGhost("de jeudi")) << ghost();
    EXPECT_TRUE(press(keycode::tab, u"\t").swallowed);
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == typed + "réunion de "; })) << hostText();
    EXPECT_TRUE(waitForGhost("jeudi")) << ghost();
    EXPECT_EQ(log_.count("partial_accept"), 2u);
    picture("typing-ghost-after-two-tabs");

    // The accept-all binding takes the rest at once; the ghost goes and nothing new is offered over
    // the same text.
    EXPECT_TRUE(press(keycode::rightArrow).swallowed);
    const std::string accepted = typed + "réunion de jeudi";
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == accepted && !overlay().isVisible(); })) << hostText();
    EXPECT_EQ(log_.count("ghost_accepted_full"), 1u);
    passes(10);
    EXPECT_FALSE(overlay().isVisible()) << overlay().labelText();
    EXPECT_EQ(hostText(), accepted);

    // What was accepted is learnt as one entry: the rest of the ghost, after the words it follows.
    // (Typing along a ghost mid-word may have taught one more on the way, and the word-by-word accept
    // is learnt once its writes have answered, so the entries need not come in this order.)
    // Each entry learnt replaces the snapshot whole: it is read again at every look.
    const auto learnt = [&]() -> const std::vector<TypingHistoryEntry>& { return app().predictor().historySnapshot(); };
    const auto acceptedRest = [&] {
        return std::find_if(learnt().begin(), learnt().end(), [](const TypingHistoryEntry& entry) {
            return entry.accepted == "jeudi" && entry.source == EntrySource::accept;
        });
    };
    ASSERT_TRUE(runLoopUntil([&] { return learnt().size() >= 3 && acceptedRest() != learnt().end(); })) << [&] {
        std::string entries;
        for (const auto& entry : learnt()) entries += "[" + entry.accepted + "] ";
        return entries;
    }();
    EXPECT_NE(acceptedRest()->contextBefore.find("confirme que la réunion de"), std::string::npos)
        << acceptedRest()->contextBefore;

    // The next word brings the history's end; Esc hides it, and it stays hidden over the same text.
    typeKeys(" ");
    ASSERT_TRUE(waitForGhost("est maintenue à")) << ghost();
    EXPECT_TRUE(press(keycode::escape).swallowed);
    ASSERT_TRUE(runLoopUntil([&] { return !overlay().isVisible(); }));
    passes(10);
    EXPECT_FALSE(overlay().isVisible()) << overlay().labelText();
    EXPECT_EQ(hostText(), accepted + " ");
    picture("typing-ghost-dismissed");
    // Esc with a ghost alone writes no event of its own; the next key it lets through reaches the host.
    EXPECT_FALSE(log_.contains("typo_ignored"));
    EXPECT_FALSE(press(keycode::escape).swallowed);

    // A changed text ends the dismissal: the ghost follows the word being typed.
    typeKeys("e");
    EXPECT_TRUE(waitForGhost("st maintenue à")) << ghost();
    EXPECT_EQ(hostText(), accepted + " e");

    // The model ran beside the history all along: loaded, it was asked for the typed text. (Each
    // ghost shown is anchored at once, which stops the generation running beside it, on a busy
    // machine before its prompt was decoded: what the model says is not waited for.)
    EXPECT_TRUE(app().predictor().isModelReady());
    EXPECT_GT(app().predictor().generationJobsStarted(), jobsBeforeTyping);
}

TEST_F(TypingScenario, ATypoIsOfferedOnceTheWordSettlesAndAShortcodeBecomesItsEmoji) {
    launch("typing-aids", {kThanks});
    typeKeys("Je passe à la ");
    waitForModel();

    // Right after the misspelt word, the correction waits until the word has stood still a moment.
    typeKeys("maisn");
    const auto lastKey = std::chrono::steady_clock::now();
    typeKeys("o");
    ASSERT_TRUE(runLoopUntil([&] { return correctionShown(); })) << ghost();
    EXPECT_GE(std::chrono::steady_clock::now() - lastKey, 350ms);
    EXPECT_EQ(log_.count("typo_suggested"), 1u);
    picture("typing-typo-offered");
    passes(5);
    EXPECT_EQ(log_.count("typo_suggested"), 1u) << "the same correction is drawn once";

    // Tab takes the correction in place of the word.
    EXPECT_TRUE(press(keycode::tab, u"\t").swallowed);
    // The accept is logged when the write's answer is back on the main thread, which may come a moment
    // after the field changed.
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == "Je passe à la maison" && log_.contains("typo_accepted"); }))
        << hostText();
    EXPECT_EQ(log_.count("typo_accepted"), 1u);
    EXPECT_TRUE(runLoopUntil([&] { return !correctionShown(); }));

    // A shortcode followed by a space turns into its emoji, nothing suggested over it.
    typeKeys(" ce soir :smile: ");
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == "Je passe à la maison ce soir \U0001F604 "; })) << hostText();
    EXPECT_EQ(log_.count("emoji_expanded"), 1u);
    picture("typing-emoji-expanded");
    passes(2);
    EXPECT_FALSE(correctionShown());
    EXPECT_EQ(log_.count("typo_accepted"), 1u);

    // Esc over a correction keeps the word as typed, and it is not offered again.
    typeKeys(" chze");
    ASSERT_TRUE(runLoopUntil([&] { return correctionShown(); })) << hostText();
    EXPECT_TRUE(press(keycode::escape).swallowed);
    ASSERT_TRUE(runLoopUntil([&] { return log_.contains("typo_ignored") && !correctionShown(); }));
    typeKeys(" ");
    passes(10);
    EXPECT_FALSE(correctionShown());
    EXPECT_EQ(hostText(), "Je passe à la maison ce soir \U0001F604  chze ");
    EXPECT_EQ(log_.count("typo_suggested"), 2u);
}

TEST_F(TypingScenario, SwitchingApplicationsHidesTheGhostAndWritesNothingIntoTheOtherField) {
    launch("typing-switch", {kMeeting});
    const FieldId mail = openMail("Cher Paul,");
    ASSERT_NO_FATAL_FAILURE(typeInTheNotesUntilTheMeetingShows());
    EXPECT_TRUE(press(keycode::tab, u"\t").swallowed);
    ASSERT_TRUE(waitForGhost("de jeudi")) << ghost();
    const std::string notes = "Oui, je te confirme que la réunion ";
    // The rest of the ghost shows before the word is written: the user reads it a moment, long
    // enough for a pass to see the word in the notes.
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == notes; })) << hostText();
    passes(3);

    // The user clicks into the mail: the ghost goes at once, and the keys are the mail's again.
    desktop().focusField(mail);
    ASSERT_TRUE(runLoopUntil([&] { return !overlay().isVisible(); }));
    passes(5);
    EXPECT_FALSE(overlay().isVisible());
    picture("typing-switched-away");
    const KeyDelivery tab = press(keycode::tab, u"\t");
    EXPECT_FALSE(tab.swallowed);
    passes(5);
    EXPECT_EQ(textOf(mail).find("jeudi"), std::string::npos) << textOf(mail);
    EXPECT_TRUE(textOf(mail).starts_with("Cher Paul,")) << textOf(mail);
    EXPECT_EQ(hostText(), notes);
    EXPECT_EQ(log_.count("partial_accept"), 1u);

    // Leaving the notes recorded what was typed there and the word accepted so far. "raw_input_recorded"
    // is logged before the entry reaches the store, so the wait is for the store itself.
    const auto has = [&](const std::string& accepted, EntrySource source) {
        const auto& learnt = app().predictor().historySnapshot();
        return std::any_of(learnt.begin(), learnt.end(), [&](const TypingHistoryEntry& entry) {
            return entry.accepted == accepted && entry.source == source;
        });
    };
    runLoopUntil([&] {
        return has("réunion ", EntrySource::accept) && has("Oui, je te confirme que la réunion", EntrySource::prose);
    });
    EXPECT_TRUE(has("réunion ", EntrySource::accept));
    EXPECT_TRUE(has("Oui, je te confirme que la réunion", EntrySource::prose));

    // Typing in the mail: what the notes taught shows there too, and is written into the mail only.
    typeKeys(" Oui, je te");
    ASSERT_TRUE(waitForGhost(" confirme que la")) << ghost();
    picture("typing-mail-ghost-learnt-in-the-notes");
    EXPECT_TRUE(press(keycode::rightArrow).swallowed);
    ASSERT_TRUE(runLoopUntil([&] { return textOf(mail).ends_with("Oui, je te confirme que la"); })) << textOf(mail);
    EXPECT_EQ(hostText(), notes);

    // Back in the notes, nothing shows before the user types again.
    desktop().focusField(root_->hostField());
    passes(10);
    EXPECT_FALSE(overlay().isVisible()) << overlay().labelText();
    EXPECT_EQ(hostText(), notes);
}

// The notes answer slowly, and the user clicks into the mail while the notes still work on a Tab: the
// word goes into the notes or nowhere, never into the mail, and nothing that did not reach the notes
// is learnt as accepted.
TEST_F(TypingScenario, AWordAcceptedWhileTheFocusMovesDuringTabNeverReachesTheOtherField) {
    launch("typing-focus-moves", {kMeeting});
    const FieldId mail = openMail("Cher Paul,");
    ASSERT_NO_FATAL_FAILURE(typeInTheNotesUntilTheMeetingShows());
    const std::string notes = "Oui, je te confirme que la ";
    ASSERT_EQ(hostText(), notes);

    // Typing along the ghost may have taught a word on the way: only what comes after the Tab counts.
    const std::size_t learntBefore = app().predictor().historySnapshot().size();
    desktop().setHostDelay(*murmurelle::testing::waitingFor(root_->axClient()).snapshot().pid, 10ms);
    EXPECT_TRUE(press(keycode::tab, u"\t").swallowed);
    runLoopUntil([] { return false; }, 150ms);
    desktop().focusField(mail);
    ASSERT_TRUE(runLoopUntil([&] { return app().hosts().asksInFlight() == 0 && !overlay().isVisible(); }, 10s));
    passes(10);
    desktop().setHostDelay(*murmurelle::testing::waitingFor(root_->axClient()).snapshot().pid, 0ms);

    EXPECT_EQ(textOf(mail), "Cher Paul,");
    EXPECT_TRUE(hostText() == notes || hostText() == notes + "réunion ") << hostText();
    const bool reachedNotes = hostText() == notes + "réunion ";
    passes(5);
    // A snapshot is replaced whole by each entry learnt: read once the passes are over.
    const auto& learnt = app().predictor().historySnapshot();
    for (std::size_t i = learntBefore; i < learnt.size(); ++i)
        EXPECT_FALSE(learnt[i].source == EntrySource::accept && learnt[i].accepted.starts_with("réunion") &&
                     !reachedNotes)
            << "learnt: " << learnt[i].accepted;
    EXPECT_FALSE(overlay().isVisible()) << overlay().labelText();
}

TEST_F(TypingScenario, CopiedTextReachesThePromptAsContextAndNumbersDoNot) {
    launch("typing-context", {kThanks}, /*traced=*/true);
    const FieldId mail = openMail("Rendez-vous déplacé\nau jeudi 14 h, salle Verte");

    // In the mail, the user selects the text and copies it, then goes back to the notes and types.
    desktop().focusField(mail);
    passes(2);
    desktop().select(mail, {0, static_cast<std::int64_t>(desktop().fieldValue(mail).size())});
    ASSERT_TRUE(desktop().copySelection());
    desktop().focusField(root_->hostField());
    typeKeys("Bonjour Claire, ");
    waitForModel();

    // The clipboard, flattened to one line, is a sentence of the context before the model's prompt.
    const std::string copied = "Clipboard: Rendez-vous déplacé au jeudi 14 h, salle Verte.";
    const auto promptHas = [&](const std::string& needle) {
        for (const auto& line : traceLines("final_prompt"))
            if (line.find(needle) != std::string::npos) return true;
        return false;
    };
    for (const char key : std::string_view("je viens ")) {
        if (promptHas(copied)) break;
        typeKeys(std::string(1, key));
        runLoopUntil([&] { return promptHas(copied); }, 2s);
    }
    ASSERT_TRUE(promptHas(copied)) << bytesOf(traces_ / PassTraces::predictLogName);
    EXPECT_TRUE(promptHas("App Bloc-notes, window \\\"Brouillon\\\". " + copied))
        << bytesOf(traces_ / PassTraces::predictLogName);
    EXPECT_EQ(textOf(mail), "Rendez-vous déplacé\nau jeudi 14 h, salle Verte");

    // An amount copied next brings no clipboard sentence: the next context holds the application alone.
    desktop().focusField(mail);
    passes(2);
    desktop().copyToPasteboard("1 250,00 €");
    desktop().focusField(root_->hostField());
    const auto afterRefresh = promptWhileTyping("demain soir", "App Bloc-notes");
    ASSERT_TRUE(afterRefresh) << bytesOf(traces_ / PassTraces::predictLogName);
    EXPECT_EQ(afterRefresh->find("Clipboard:"), std::string::npos) << *afterRefresh;
    EXPECT_EQ(afterRefresh->find("1 250"), std::string::npos) << *afterRefresh;
    EXPECT_TRUE(hostText().starts_with("Bonjour Claire, ")) << hostText();
}

TEST_F(TypingScenario, AGhostFromTheHistoryIsTypedWithoutTheControlsItWasLearntWith) {
    // Text pasted long ago from a web page, with a right-to-left override around a word.
    launch("typing-controls", {"Je te confirme que la r\u202E\u00e9union\u202C de jeudi est maintenue."});
    typeKeys("Oui, ");
    waitForModel();
    typeKeys("je te confirme que la ");
    ASSERT_TRUE(runLoopUntil([&] { return ghostShown(); })) << ghost();
    EXPECT_TRUE(press(keycode::rightArrow).swallowed);
    ASSERT_TRUE(runLoopUntil([&] { return hostText() == "Oui, je te confirme que la r\u00e9union de jeudi"; }))
        << hostText();
}

TEST_F(TypingScenario, APasswordCopiedInAPasswordManagerNeverReachesThePrompt) {
    launch("typing-vault", {kThanks}, /*traced=*/true);
    const FieldId mail = openMail("");
    const auto vault = desktop().launch("org.keepassxc.KeePassXC", "KeePassXC");
    const FieldId search = desktop().addField(desktop().openWindow(vault, "Coffre", {200, 200, 600, 400}), {});
    typeKeys("Bonjour, ");
    waitForModel();

    // In the manager the user copies a passphrase, plain words that no secret test would catch, then
    // writes in the mail.
    desktop().focusField(search);
    passes(3);
    desktop().copyToPasteboard("correct horse battery staple");
    desktop().focusField(mail);
    const auto inMail = promptWhileTyping("Merci pour tout", "App Courrier");
    ASSERT_TRUE(inMail) << bytesOf(traces_ / PassTraces::predictLogName);
    EXPECT_EQ(inMail->find("correct horse"), std::string::npos) << *inMail;
    EXPECT_EQ(inMail->find("Clipboard:"), std::string::npos) << *inMail;
}

}  // namespace
}  // namespace murmurelle::testing
