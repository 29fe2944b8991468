#pragma once

#include "AppHarness.h"

#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/FieldPass.h"
#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/KeyCommands.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ReplyCommit.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "MurmurelleBase/Text.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// The ghost's following, the reply commit and the key commands made from their constructors on the
// harness's services, with no application object: the test plays the coordinator, handing each pass
// to the ghost itself and recording what the reply commit asks of the rest through its hooks.
class PartsHarness {
public:
    // What the reply commit asked of the application through its hooks.
    struct HookCalls {
        int ghostStoodDown = 0;
        std::vector<std::string> dismissed;
        std::optional<std::string> visibleText;
        std::optional<Rect> drawnCaret;
    };

    // The parts' launch, in the order the application object runs it.
    void install() {
        bool trusted = false;
        hosts.checkTrust(false, lifetime_.watch(), [&trusted](bool) { trusted = true; });
        h.main.runUntil([&trusted] { return trusted; });
        replyCommit.install();
        keyCommands.install();
        ghost.install(keyCommands.interceptor());
        learning.startHistoryJob();
        h.main.runUntilIdle();
    }

    // The suggestion engine loads (from a file that need not exist: the engine is scripted).
    void loadSuggestionModel() {
        bool done = false;
        predictor.runtime().loadModel([&done] { done = true; });
        h.main.runUntil([&done] { return done; });
    }

    // The second half of a pass over the focused field as the host reads it now, then its reads.
    void follow() {
        const AXSnapshot snapshot = h.fieldSnapshot();
        const std::string text = snapshot.text.value_or("");
        const std::int64_t caret =
            std::min<std::int64_t>(snapshot.caretIndex.value_or(0), static_cast<std::int64_t>(text::utf16Length(text)));
        const std::string prefix(text::prefixBeforeUtf16Caret(text, caret));
        if (prefix != lastPrefix_) {
            lastPrefix_ = prefix;
            ++prefixRevision_;
        }
        const std::int64_t characters = static_cast<std::int64_t>(text::graphemeCount(prefix));
        ghost.follow(FieldPass{snapshot, snapshot.bundleID.value_or(""), text, caret, characters, prefix,
                               prefixRevision_, snapshot.caretRect.value_or(Rect{100, 100, 2, 16}), std::nullopt,
                               AllowlistMode::active});
        // What the pass asked of the host meanwhile (where a correction's word stands) has answered.
        settleReads();
    }

    // The field holding `text`, its caret at the end, and the ghost `suggestion` drawn for it by a pass.
    void showGhost(const std::string& text, const std::string& suggestion) {
        h.desktop.setFieldValue(h.field, text);
        h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(text)));
        predictor.suggestion.set(suggestion);
        predictor.predictedForPrefix.set(text);
        // As the pass that asked for it leaves it: predicted for this text, so not asked again.
        ghost.notePredictedFor(text);
        follow();
    }

    // The key as the interceptor's thread hands it over, then the read of the field it was pressed in.
    void press(KeyInterceptor::Key key) {
        h.keys.handler(KeyInterceptor::Press{key, {}, {}});
        settleReads();
    }
    bool settleReads() {
        return h.main.runUntil([this] { return hosts.asksInFlight() == 0 || h.writesHeld(); });
    }
    bool settle() {
        return h.main.runUntil([this] { return hosts.asksInFlight() == 0; });
    }

    AppHarness h;
    // The services come first: every part below is made on them.
    const bool servicesBuilt = (h.buildServices(), true);
    HookCalls hookCalls;
    int repaints = 0;
    AsyncAXClient hosts{*h.axClient, h.main};
    PredictorViewModel predictor{GGUFModelOption::defaultID(),
                                 PredictorParts{h.main, h.main, h.clock, h.environment, h.spellChecker, h.recognizer,
                                                h.midWordPolicy, h.gate, h.engine}};
    PersonalLearning learning{h.main, h.clock, *h.store, predictor};
    ScreenContext screenContext{h.main, h.clock, *h.store, h.screenContext};
    PassTraces traces{h.environment, h.clock, h.folder.path()};
    GhostFollowing ghost{h.main,    h.clock,       h.environment, *h.store,       h.surfaces, hosts,
                         predictor, screenContext, learning,      h.spellChecker, traces,     [this] { ++repaints; }};
    ReplyCommit replyCommit{
        h.main,
        h.clock,
        *h.store,
        *h.ledger,
        *h.translation,
        hosts,
        h.recognizer,
        h.surfaces,
        ReplyCommit::Hooks{
            .standGhostDown = [this] { ++hookCalls.ghostStoodDown; },
            .dismissText = [this](std::string text) { hookCalls.dismissed.push_back(std::move(text)); },
            .visibleText = [this] { return hookCalls.visibleText; },
            .drawnCaret = [this] { return hookCalls.drawnCaret; },
        }};
    KeyCommands keyCommands{h.main,
                            *h.store,
                            *h.ledger,
                            hosts,
                            predictor,
                            ghost,
                            replyCommit,
                            learning,
                            [this](KeyInterceptor::Handler handler) -> std::unique_ptr<KeyInterceptor> {
                                return std::make_unique<FakeKeyInterceptor>(h.keys, std::move(handler));
                            }};

private:
    Lifetime lifetime_;
    std::string lastPrefix_;
    std::uint64_t prefixRevision_ = 0;
};

}  // namespace murmurelle::testing
