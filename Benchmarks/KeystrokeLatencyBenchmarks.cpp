// From a keystroke to the first ghost chunk drawn, through the whole program as the composition root
// builds it: a French paragraph typed key by key into the simulated desktop's field, the field's change
// observer, the main-loop pass, the 15 ms debounce, the prediction on the Gemma 3 1B-shaped model, the
// chunk and the paint of the ghost window, on Qt's event loop (offscreen). Beside it, in the same run and
// for the same keystrokes, the floor: the debounce plus a bare llama.cpp decode of the same new tokens on
// a context of the program's size and of the thread count the engine took for that keystroke, in a
// process of its own that holds its model for the whole run. Each drawn keystroke's floor is decoded
// right after its ghost was drawn and before the next key, at the thread count the engine took for it:
// neither side shares its process or its cores with the other while it is timed, and the two sit a
// moment apart, so that a burst of other work on the machine reaches a key and its floor alike. The
// figure is the median of the keys' ratios to their own floors, over the whole paragraph: beside busy
// programs llama.cpp's times vary by many times within a minute (its compute threads wait on each other
// spinning), which moves a key and its floor together but not two medians taken seconds apart. The
// floor between two keys makes the engine see those processors busy when it chooses its threads for
// the next one: it may take fewer than on a quiet machine, and its floor then takes as many. When no
// keystroke gets its chunk drawn within the limit, run it again.
//
// The history is empty and the word completer off (as by default), so no instant ghost comes before the
// model's: what is drawn is the model's text. The model's weights are random, so the output filters
// decline some of what it says; those keystrokes, and those that start no generation at all (too short a
// text, typing along the shown ghost, a typo aid), are counted apart and not timed.
//
// Each key follows the previous one after a gap of 120-200 ms, but never before the previous key's
// suggestion was drawn or declined: a generation longer than the gap would otherwise be cancelled by the
// next key, and the figure would time the queue rather than the road of one suggestion.
//
// Two floors: the replay above, and the strict one, the least any program could do for the keystroke
// (one new token on a prompt cached but its last token, then the path's greedy run). A last run, with
// MURMURELLE_GHOST_STREAM set and in a process of its own, times the first partial ghost drawn.
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleBase/Processors.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/Private/LlamaModel.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleOverlay/CorrectionView.h"
#include "MurmurelleOverlay/OverlayWindow.h"

#include "Support/BenchmarkModel.h"
#include "Support/Percentiles.h"
#include "Support/SelfDialogue.h"
#include "Support/SelfProcess.h"

#include <llama.h>

#include <QApplication>
#include <QEvent>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string kParagraph = "Merci pour votre retour rapide. Je vous envoie le devis corrigé demain.";
constexpr auto kDebounce = 15ms;            // the pass's wait before it predicts
constexpr auto kNoGenerationAfter = 400ms;  // a key whose prediction started nothing by then started none
// A drawn or declined suggestion comes well before this, on a quiet machine in under a second: beside
// busy programs the floor itself takes three seconds, and a key whose ghost came later must still be
// timed against it rather than counted apart.
constexpr auto kOutcomeLimit = 10s;
constexpr auto kDrawAfterShown = 500ms;  // a published suggestion is painted by the next pass
// The whole paragraph is typed; only a machine so loaded that it takes longer than this stops it early.
constexpr auto kTypingBudget = 15min;
constexpr int kShortestGapMs = 120;
constexpr int kLongestGapMs = 200;

double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The paragraph in keys: one character a key, as a user types French text in NFC.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    for (const auto grapheme : text::graphemes(text)) keys.emplace_back(grapheme);
    return keys;
}

// The moment the ghost window paints the model's text for the prefix now in the field. It watches the
// paint events of the ghost's label, so the product is left as it is: the label paints once for each text
// shown, and what it shows is checked against the predictor's published triple, so that a ghost followed
// along the typing, a typo correction or a stale text is not taken for the model's chunk.
class GhostPaintWatch final : public QObject {
public:
    GhostPaintWatch(OverlayWindow& ghost, PredictorViewModel& predictor) : ghost_(ghost), predictor_(predictor) {
        for (QWidget* child : ghost.panel().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child != static_cast<const QWidget*>(&ghost.correctionView())) child->installEventFilter(this);
    }

    // `onDrawn` runs at the paint itself, before the program goes on.
    void expect(std::string prefix, std::function<void()> onDrawn) {
        prefix_ = std::move(prefix);
        onDrawn_ = std::move(onDrawn);
        drawnAt_.reset();
    }
    // Nothing more is taken for this keystroke's paint.
    void stop() {
        onDrawn_ = nullptr;
        if (!drawnAt_) drawnAt_ = Steady::time_point();
    }
    const std::optional<Steady::time_point>& drawnAt() const { return drawnAt_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !drawnAt_ && showsModelText()) {
            drawnAt_ = Steady::now();
            if (onDrawn_) onDrawn_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool showsModelText() const {
        const std::string shown = ghost_.labelText();
        return ghost_.isVisible() && !ghost_.isShowingCorrection() && !shown.empty() &&
               predictor_.suggestionSource.get() == SuggestionSource::llm &&
               predictor_.predictedForPrefix.get() == prefix_ && predictor_.suggestion.get() == shown;
    }

    OverlayWindow& ghost_;
    PredictorViewModel& predictor_;
    std::string prefix_;
    std::function<void()> onDrawn_;
    std::optional<Steady::time_point> drawnAt_;
};

// A bare llama.cpp context of the program's size and thread count on the same model file. It decodes, for
// one keystroke, the prompt tokens the program decoded beyond what its KV cache held, at the same
// positions, then the greedy steps of the program's generation. The tokens are a stand-in prompt of the
// same kind (the system prompt, then the paragraph): decode time depends on how many tokens go in and
// where they sit, not on which they are.
class BareFloor {
public:
    bool load(const std::string& file, std::int32_t threads) {
        LlamaBackend::ensureStarted();
        llama_model_params mp = llama_model_default_params();
        mp.n_gpu_layers = 999;
        model_ = llama_model_load_from_file(file.c_str(), mp);
        if (!model_) return false;
        llama_context_params cp = llama_context_default_params();
        cp.n_ctx = cp.n_batch = ModelRuntime::contextTokens;
        cp.n_threads = cp.n_threads_batch = threads;
        context_ = llama_init_from_model(model_, cp);
        if (!context_) return false;
        const llama_vocab* vocab = llama_model_get_vocab(model_);
        std::string text = ModelRuntime::buildSystemPrompt("fr");
        while (text.size() < 4 * ModelRuntime::contextTokens) text += kParagraph + " ";
        tokens_.resize(text.size() + 16);
        const std::int32_t count = llama_tokenize(vocab, text.data(), std::int32_t(text.size()), tokens_.data(),
                                                  std::int32_t(tokens_.size()), true, false);
        if (count <= 0) return false;
        tokens_.resize(std::min<std::size_t>(std::size_t(count), ModelRuntime::contextTokens));
        sampler_ = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(sampler_, llama_sampler_init_greedy());
        return true;
    }
    void setThreads(std::int32_t threads) { llama_set_n_threads(context_, threads, threads); }
    ~BareFloor() {
        if (sampler_) llama_sampler_free(sampler_);
        if (context_) llama_free(context_);
        if (model_) llama_model_free(model_);
    }

    // Milliseconds to decode `decoded` tokens after `reused` ones already in the cache, then `steps`
    // greedy tokens one at a time; nothing when the context cannot hold them.
    std::optional<double> decode(std::size_t reused, std::size_t decoded, int steps) {
        if (decoded == 0 || reused + decoded + std::size_t(steps) > tokens_.size()) return std::nullopt;
        llama_memory_t memory = llama_get_memory(context_);
        if (held_ > reused) {
            llama_memory_seq_rm(memory, 0, llama_pos(reused), -1);
            held_ = reused;
        }
        if (held_ < reused) {  // the cache the program had before this keystroke, filled outside the measure
            if (llama_decode(context_, llama_batch_get_one(tokens_.data() + held_, std::int32_t(reused - held_))) != 0)
                return std::nullopt;
            held_ = reused;
        }
        const auto start = Steady::now();
        if (llama_decode(context_, llama_batch_get_one(tokens_.data() + reused, std::int32_t(decoded))) != 0)
            return std::nullopt;
        for (int i = 0; i < steps; ++i) {
            llama_token token = llama_sampler_sample(sampler_, context_, -1);
            if (i + 1 == steps) break;  // nothing reads the last token's logits
            if (llama_decode(context_, llama_batch_get_one(&token, 1)) != 0) return std::nullopt;
        }
        const double elapsed = millisecondsBetween(start, Steady::now());
        // The generated tokens are not the stand-in's: the next keystroke finds only the prompt cached.
        llama_memory_seq_rm(memory, 0, llama_pos(reused + decoded), -1);
        held_ = reused + decoded;
        return elapsed;
    }

private:
    llama_model* model_ = nullptr;
    llama_context* context_ = nullptr;
    llama_sampler* sampler_ = nullptr;
    std::vector<llama_token> tokens_;
    std::size_t held_ = 0;
};

enum class Outcome { drawn, noGeneration, declined, notDrawn };

// What the predictor and its log say of the keystroke's prediction so far.
struct Progress {
    int jobsBefore = 0;
    bool generationStarted = false;
    bool shown = false;
    bool declined = false;
    Steady::time_point shownAt;
};

void follow(const PredictorViewModel& predictor, const LogCapture& log, Progress& progress) {
    progress.generationStarted = progress.generationStarted || predictor.generationJobsStarted() > progress.jobsBefore;
    if (!progress.shown && (log.contains("ghost_midword_longghost_shown") || log.contains("ghost_apply_llm") ||
                            log.contains("ghost_swap_to_llm_from_high"))) {
        progress.shown = true;
        progress.shownAt = Steady::now();
    }
    progress.declined = progress.declined || log.contains("ghost_midword_longghost_hidden") ||
                        log.contains("ghost_midword_escalation_hidden") || log.contains("ghost_midword_l0_fallback") ||
                        log.contains("ghost_cleared_stale") || log.contains("cache_hit");
}

// A home of its own for the measured program: no developer's settings or history count, and the history
// stays empty, so every ghost drawn is the model's. A folder never used before: one named after the
// process id may be left over by another program that had the same id. Nothing when none can be made.
std::optional<fs::path> useScratchHome() {
    std::string made = (fs::temp_directory_path() / "murmurelle-keystroke-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) {
        std::perror("KeystrokeLatencyBenchmarks: no temporary folder");
        return std::nullopt;
    }
    const fs::path home = made;
    fs::create_directories(home / "config/Murmurelle");
    std::ofstream(home / "config/Murmurelle/defaults.json") << R"({"onboardingDone": true})";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the history's key in a file of the scratch home
    return home;
}

// One keystroke whose model chunk was drawn: its latency, and its floor.
struct DrawnKey {
    double millis = 0;
    std::size_t reused = 0;            // prompt tokens the program's KV cache held
    std::size_t decoded = 0;           // prompt tokens it decoded on top of them; 0 when unknown
    int steps = 0;                     // greedy steps before the chunk
    std::int32_t threads = 0;          // the engine's compute threads for it
    std::optional<double> toEngine;    // from the key to the engine's prefill, debounce included
    std::optional<double> afterModel;  // from the engine's last token to the paint
};

struct Typing {
    std::vector<DrawnKey> drawn;
    int keys = 0;
    int alongGhost = 0;    // typed along the shown ghost, which stays
    int correction = 0;    // a typo correction shown instead
    int noGeneration = 0;  // anything else: too short a text, a typing aid
    int declined = 0;
    int notDrawn = 0;
};

// The key's generation on the program's own clock: when its prompt went to the engine, and when the
// engine ended it. A rolling refill spawned once its ghost is shown runs later and is not taken for it.
struct EngineSpan {
    Steady::time_point prefill;
    std::optional<Steady::time_point> end;
};
std::optional<EngineSpan> engineSpan(const LogCapture& log) {
    std::optional<EngineSpan> span;
    for (const LogCapture::Timed& timed : log.timedEntries()) {
        if (!span && timed.entry.event == "kv_prefill_reuse") span = EngineSpan{timed.at, std::nullopt};
        if (span && timed.entry.event == "llama_generate_end") {
            span->end = timed.at;
            break;
        }
    }
    return span;
}

// The first generation's prompt after the keystroke: the key's own. A rolling refill spawned once its
// ghost is shown decodes a prompt of its own later on, and must not be taken for it.
std::optional<std::pair<std::size_t, std::size_t>> firstPrefill(const LogCapture& log) {
    std::optional<std::int64_t> reused;
    for (const LogEntry& entry : log.entries()) {
        if (entry.event == "kv_prefill_reuse" && !reused) reused = entry.count;
        if (entry.event == "kv_prefill_decode" && reused && entry.count)
            return std::pair{std::size_t(*reused), std::size_t(*entry.count)};
    }
    return std::nullopt;
}

// The engine's thread count, as its last change in `log` says; `threads` as it was when none did. It
// takes fewer threads beside busy programs.
std::int32_t engineThreads(const LogCapture& log, std::int32_t threads) {
    for (const LogEntry& entry : log.entries())
        if (entry.event == "llama_threads" && entry.count) threads = std::int32_t(*entry.count);
    return threads;
}

// The paragraph typed into the program's field, one key at a time; nothing when the program does not
// start or load its model. `afterDrawn`, when given, runs after each keystroke whose chunk was drawn,
// before the next key's gap begins.
std::optional<Typing> typeParagraph(const std::string& model,
                                    const std::function<void(const DrawnKey&)>& afterDrawn = {}) {
    LogCapture log;
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
    root->start();
    if (!runQtEventsUntil([&] { return root->app().launched(); }, 1min)) {
        std::fprintf(stderr, "the program did not finish starting\n");
        return std::nullopt;
    }
    runQtEventsUntil([] { return false; }, 500ms);  // the launch jobs and the first passes
    auto& predictor = root->app().predictor();
    bool loaded = false;
    predictor.loadModel([&] { loaded = true; });
    if (!runQtEventsUntil([&] { return loaded; }, 5min) || !predictor.isModelReady()) {
        std::fprintf(stderr, "the program did not load %s\n", model.c_str());
        return std::nullopt;
    }
    {  // a first generation, so that the first keystroke does not pay the engine's set-up
        PredictRequest request;
        request.userTail = request.llmTail = kParagraph;
        request.maxTokens = 4;
        CompletionCache cache;
        CancelToken cancel;
        bool done = false;
        predictor.runtime().generate(
            std::move(request), cache, cancel, [](const std::string&) {},
            [&](std::optional<StreamMetrics>) { done = true; });
        runQtEventsUntil([&] { return done; }, 1min);
    }
    const OverlayWindow* ghostWindow = root->surfaces().ghostWindow();
    if (!ghostWindow) {
        std::fprintf(stderr, "the program made no ghost window\n");
        return std::nullopt;
    }
    GhostPaintWatch watch(const_cast<OverlayWindow&>(*ghostWindow), predictor);

    Typing typing;
    auto& desktop = *root->simulatedDesktop();
    std::mt19937 gaps(27);  // the same gaps in every run
    std::uniform_int_distribution<int> gap(kShortestGapMs, kLongestGapMs);
    std::string typed;
    std::int32_t threads = LlamaModel::threadCount(std::nullopt, static_cast<long>(availableProcessors()));
    threads = engineThreads(log, threads);  // what the first generation chose
    auto nextKeyAt = Steady::now();
    const auto typingEnds = nextKeyAt + kTypingBudget;
    for (const std::string& key : keysOf(kParagraph)) {
        if (Steady::now() >= typingEnds) break;
        runQtEventsUntil([&] { return Steady::now() >= nextKeyAt; }, 1min);
        threads = engineThreads(log, threads);
        log.clear();
        typed += key;
        // What the keystroke's generation decoded, read at its paint, before a rolling refill starts.
        DrawnKey drawn;
        std::optional<EngineSpan> span;
        auto pressed = Steady::now();
        watch.expect(typed, [&] {
            const auto prefill = firstPrefill(log);
            const auto& request = predictor.lastGenerationRequest();
            if (!prefill || !request) return;
            drawn.reused = prefill->first;
            drawn.decoded = prefill->second;
            drawn.threads = engineThreads(log, threads);
            span = engineSpan(log);
            if (span) drawn.toEngine = millisecondsBetween(pressed, span->prefill);
            // The long mid-word suggestion shows its text once its whole greedy run, the request's
            // token limit, is done: that many steps come before the chunk.
            drawn.steps = int(request->maxTokens);
        });
        Progress progress;
        progress.jobsBefore = predictor.generationJobsStarted();
        pressed = Steady::now();
        nextKeyAt = pressed + std::chrono::milliseconds(gap(gaps));
        desktop.type(key);
        ++typing.keys;

        Outcome outcome = Outcome::notDrawn;
        const auto settled = [&] {
            if (watch.drawnAt()) {
                outcome = Outcome::drawn;
                return true;
            }
            follow(predictor, log, progress);
            const auto now = Steady::now();
            if (!progress.generationStarted && now - pressed > kNoGenerationAfter) {
                outcome = Outcome::noGeneration;
                return true;
            }
            if (progress.declined && !progress.shown) {
                outcome = Outcome::declined;
                return true;
            }
            return progress.shown && now - progress.shownAt > kDrawAfterShown;
        };
        runQtEventsUntil(settled, kOutcomeLimit);
        switch (outcome) {
            case Outcome::noGeneration:
                if (ghostWindow->isShowingCorrection())
                    ++typing.correction;
                else if (ghostWindow->isVisible())
                    ++typing.alongGhost;
                else
                    ++typing.noGeneration;
                break;
            case Outcome::declined: ++typing.declined; break;
            case Outcome::notDrawn: ++typing.notDrawn; break;
            case Outcome::drawn:
                drawn.millis = millisecondsBetween(pressed, *watch.drawnAt());
                if (span && span->end) drawn.afterModel = millisecondsBetween(*span->end, *watch.drawnAt());
                typing.drawn.push_back(drawn);
                if (afterDrawn) afterDrawn(drawn);
                break;
        }
        watch.stop();
        nextKeyAt = std::max(nextKeyAt, Steady::now());
    }
    predictor.cancel();  // the engine's thread ends with the program: no generation left to wait for
    runQtEventsUntil([] { return false; }, 200ms);
    root.reset();
    return typing;
}

// The floor's side, in its own process for the whole run: "ready" once its model is loaded, then for
// each line "reused decoded steps threads" read, the bare decode's milliseconds and the strict floor's
// (the same prompt cached but its last token) on one line, or "-" when the context cannot hold them.
int runFloor(const std::string& model) {
    BareFloor bare;
    if (!bare.load(model, LlamaModel::threadCount(std::nullopt, static_cast<long>(availableProcessors())))) return 1;
    bare.decode(0, 32, 4);  // its first decode's set-up, outside the measure
    std::printf("ready\n");
    std::fflush(stdout);
    std::size_t reused = 0;
    std::size_t decoded = 0;
    int steps = 0;
    std::int32_t threads = 0;
    while (std::scanf("%zu %zu %d %d", &reused, &decoded, &steps, &threads) == 4) {
        bare.setThreads(std::max(1, threads));
        const std::optional<double> millis = bare.decode(reused, decoded, steps);
        const std::optional<double> strict = millis ? bare.decode(reused + decoded - 1, 1, steps) : std::nullopt;
        if (millis && strict)
            std::printf("%.3f %.3f\n", *millis, *strict);
        else
            std::printf("-\n");
        std::fflush(stdout);
    }
    return 0;
}

struct Floors {
    double replay = 0;
    double strict = 0;
};

// The floor of one drawn keystroke, asked of the floor's process; nothing when it could not decode it.
std::optional<Floors> askFloor(SelfDialogue& floor, const DrawnKey& key) {
    const auto answer = floor.ask(std::to_string(key.reused) + ' ' + std::to_string(key.decoded) + ' ' +
                                  std::to_string(key.steps) + ' ' + std::to_string(key.threads));
    Floors figures;
    if (!answer || *answer == "-" || !(std::istringstream(*answer) >> figures.replay >> figures.strict))
        return std::nullopt;
    return figures;
}

// The offscreen platform says, each time a window is raised, that it cannot, and the font database,
// for each font, what it lacks: noise among the figures.
QtMessageHandler previousHandler = nullptr;
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support")) ||
        message.trimmed().startsWith(QStringLiteral("OpenType support missing")))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

// The streamed run's side, in its own process with MURMURELLE_GHOST_STREAM set: the paragraph typed
// again, and the milliseconds to the first ghost drawn, one keystroke a line.
int runStreamed(int argc, char** argv, const std::string& model) {
    const std::optional<fs::path> scratch = useScratchHome();
    if (!scratch) return 1;
    const fs::path& home = *scratch;
    ::setenv(std::string(GGUFModelOption::overrideVariable).c_str(), model.c_str(), 1);
    ::setenv("MURMURELLE_GHOST_STREAM", "1", 1);
    previousHandler = qInstallMessageHandler(quietOffscreenNotices);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::optional<Typing> typing = typeParagraph(model);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (!typing) return 1;
    for (const DrawnKey& key : typing->drawn) std::printf("drawn %.3f\n", key.millis);
    return 0;
}

std::vector<double> figuresOf(const std::string& output) {
    std::vector<double> figures;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        double millis = 0;
        if (line.starts_with("drawn ") && std::sscanf(line.c_str() + 6, "%lf", &millis) == 1) figures.push_back(millis);
    }
    return figures;
}

double shareAbove(const std::vector<double>& values, double limit) {
    if (values.empty()) return 0;
    const auto above = std::count_if(values.begin(), values.end(), [limit](double v) { return v > limit; });
    return double(above) / double(values.size());
}

int run(int argc, char** argv) {
    const std::string model = benchmarkModelFile().string();  // written before any timing starts
    const std::optional<fs::path> scratch = useScratchHome();
    if (!scratch) return 1;
    const fs::path& home = *scratch;
    ::setenv(std::string(GGUFModelOption::overrideVariable).c_str(), model.c_str(), 1);
    previousHandler = qInstallMessageHandler(quietOffscreenNotices);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // The program and, after each drawn key, its floor, in a process of its own; then the streamed run in
    // another.
    std::optional<Typing> typing;
    std::vector<std::optional<Floors>> floorsByKey;
    {
        SelfDialogue floor({"KeystrokeLatencyBenchmarks", "--floor", model});
        if (floor.readLine() != "ready") {
            std::fprintf(stderr, "the floor's side did not load %s\n", model.c_str());
            std::error_code ignored;
            fs::remove_all(home, ignored);
            return 1;
        }
        typing = typeParagraph(model, [&](const DrawnKey& key) { floorsByKey.push_back(askFloor(floor, key)); });
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (!typing) return 1;
    const std::vector<std::optional<Floors>>& floors = floorsByKey;
    const auto streamed = runSelf({"KeystrokeLatencyBenchmarks", "--streamed", model});

    std::vector<double> app;
    std::vector<double> replay;
    std::vector<double> strict;
    std::vector<double> outside;
    std::vector<double> decodedTokens;
    std::vector<double> beforeEngine;
    std::vector<double> afterEngine;
    std::vector<double> outsideOwnClock;
    std::vector<double> ratioToFloor;
    int steps = 0;
    int noFloor = 0;
    std::map<std::int32_t, int> keysAtThreads;
    for (std::size_t i = 0; i < typing->drawn.size(); ++i) {
        const DrawnKey& key = typing->drawn[i];
        decodedTokens.push_back(double(key.decoded));
        ++keysAtThreads[key.threads];
        if (key.toEngine) beforeEngine.push_back(*key.toEngine);
        if (key.afterModel) afterEngine.push_back(*key.afterModel);
        if (key.toEngine && key.afterModel)
            outsideOwnClock.push_back(*key.toEngine - double(kDebounce.count()) + *key.afterModel);
        if (!floors[i]) {
            ++noFloor;
            continue;
        }
        const double debounce = double(kDebounce.count());
        app.push_back(key.millis);
        replay.push_back(debounce + floors[i]->replay);
        strict.push_back(debounce + floors[i]->strict);
        outside.push_back(key.millis - debounce - floors[i]->replay);
        ratioToFloor.push_back(key.millis / (debounce + floors[i]->replay));
        steps = std::max(steps, key.steps);
    }

    const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::string threads;
    for (const auto& [count, keys] : keysAtThreads)
        threads += (threads.empty() ? "" : ", ") + std::to_string(keys) + " keys at " + std::to_string(count);
    std::printf(
        "keystroke to first ghost chunk drawn, Gemma 3 1B-shaped model (Q5_K_M), %u processors usable, "
        "threads: %s; %u-token context, %d keys of a %zu-key paragraph typed at least %d-%d ms apart:\n",
        availableProcessors(), threads.c_str(), ModelRuntime::contextTokens, typing->keys, keysOf(kParagraph).size(),
        kShortestGapMs, kLongestGapMs);
    std::printf(
        "  keys with a model chunk drawn: %zu; not timed: %d typed along the shown ghost, %d showed a typo "
        "correction, %d started no generation otherwise, %d declined by the output filters, %d not drawn "
        "within %lld s, %d without a floor\n",
        app.size(), typing->alongGhost, typing->correction, typing->noGeneration, typing->declined, typing->notDrawn,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kOutcomeLimit).count()), noFloor);
    if (app.empty()) {
        std::printf("  no keystroke got a drawn model chunk: nothing to time\n");
        return 0;
    }
    // The spread is the interquartile range of the keys' ratios.
    const double ratioP25 = bench::percentile(ratioToFloor, 0.25), ratioP75 = bench::percentile(ratioToFloor, 0.75);
    std::printf("  median per-key ratio to its floor: %.2fx (spread %.2f)\n", bench::percentile(ratioToFloor, 0.5),
                ratioP75 - ratioP25);
    std::printf(
        "    each drawn key over its replay floor, decoded right after it at its thread count: p25 %.2fx, p75 "
        "%.2fx, over %zu keys\n",
        ratioP25, ratioP75, ratioToFloor.size());
    const double appMedian = bench::percentile(app, 0.5);
    const double strictMedian = bench::percentile(strict, 0.5);
    std::printf("  the program      : p50 %6.1f ms, p95 %6.1f ms\n", appMedian, bench::percentile(app, 0.95));
    std::printf(
        "  the strict floor : p50 %6.1f ms, p95 %6.1f ms (the %lld ms debounce, then 1 new token on the "
        "cached prompt and the %d greedy steps, on a bare context of the same model, size and threads)\n",
        strictMedian, bench::percentile(strict, 0.95), static_cast<long long>(kDebounce.count()), steps);
    std::printf(
        "  the replay floor : p50 %6.1f ms, p95 %6.1f ms (the debounce, then the program's own new prompt "
        "tokens and steps)\n",
        bench::percentile(replay, 0.5), bench::percentile(replay, 0.95));
    const double ratio = strictMedian > 0 ? appMedian / strictMedian : 0;
    std::printf("  program / strict floor at p50: %.2fx (goal: at most 1.15x %s)\n", ratio, verdict(ratio <= 1.15));
    const double replayP95 = bench::percentile(replay, 0.95);
    const double replayRatio = replayP95 > 0 ? bench::percentile(app, 0.95) / replayP95 : 0;
    std::printf("  program / replay floor at p95: %.2fx (goal: at most 1.15x %s)\n", replayRatio,
                verdict(replayRatio <= 1.15));
    std::size_t withinBusyGoal = 0;
    for (std::size_t i = 0; i < app.size(); ++i) withinBusyGoal += app[i] <= 1.5 * replay[i] ? 1 : 0;
    std::printf("  keys drawn within 1.5x of their own replay floor: %zu of %zu\n", withinBusyGoal, app.size());
    std::printf("  new prompt tokens per drawn key: median %.0f, p95 %.0f, %.0f %% above 3\n",
                bench::percentile(decodedTokens, 0.5), bench::percentile(decodedTokens, 0.95),
                100 * shareAbove(decodedTokens, 3));
    // Timed in one process on one clock, around the model's own span: the difference of two runs below
    // carries each run's noise at the greedy steps (tens of milliseconds), this does not.
    const double outsideP95 = bench::percentile(outsideOwnClock, 0.95);
    std::printf(
        "  the program outside the model, on its own clock (key to the engine's prefill less the %lld ms "
        "debounce, plus the engine's last token to the paint): p50 %.1f ms, p95 %.1f ms over %zu keys "
        "(goal: p95 under 10 ms %s)\n",
        static_cast<long long>(kDebounce.count()), bench::percentile(outsideOwnClock, 0.5), outsideP95,
        outsideOwnClock.size(), verdict(!outsideOwnClock.empty() && outsideP95 < 10));
    std::printf(
        "    before the model, the key to the engine's prefill (debounce included): p50 %.1f ms, p95 %.1f "
        "ms; after it, the last token to the paint: p50 %.1f ms, p95 %.1f ms\n",
        bench::percentile(beforeEngine, 0.5), bench::percentile(beforeEngine, 0.95),
        bench::percentile(afterEngine, 0.5), bench::percentile(afterEngine, 0.95));
    std::printf("  program - replay floor, key by key: p50 %.1f ms, p95 %.1f ms\n", bench::percentile(outside, 0.5),
                bench::percentile(outside, 0.95));
    if (!streamed) {
        std::printf("  with MURMURELLE_GHOST_STREAM set: the streamed run failed\n");
        return 0;
    }
    const std::vector<double> partial = figuresOf(*streamed);
    if (partial.empty()) {
        std::printf("  with MURMURELLE_GHOST_STREAM set: no keystroke got a ghost drawn\n");
        return 0;
    }
    std::printf(
        "  with MURMURELLE_GHOST_STREAM set, keystroke to the first partial ghost drawn: p50 %6.1f ms, p95 "
        "%6.1f ms over %zu keys\n",
        bench::percentile(partial, 0.5), bench::percentile(partial, 0.95), partial.size());
    return 0;
}

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--floor") return murmurelle::runFloor(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--streamed") {
        int qtArgc = 1;
        return murmurelle::runStreamed(qtArgc, argv, argv[2]);
    }
    return murmurelle::run(argc, argv);
}
