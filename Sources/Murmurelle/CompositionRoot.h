#pragma once

#include "Murmurelle/DesktopParts.h"
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"
#include "Murmurelle/QtMainExecutor.h"
#include "Murmurelle/QtSurfaces.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Runtime/PolicyMidWordDecisions.h"
#include "Murmurelle/Runtime/ProcessServices.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurellePlatform/Cld2LanguageRecognizer.h"
#include "MurmurellePlatform/HunspellSpellChecker.h"
#include "MurmurellePlatform/SecretStore.h"
#include "MurmurellePlatform/XdgAutostartLoginItem.h"
#include "MurmurelleTyping/TypoDetector.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// Which desktop the program runs on: the user's X11 session, or the in-process simulated desktop.
// `automatic`: the X11 session when one answers, else the simulated desktop.
enum class DesktopBackend { automatic, simulated, x11 };

struct DesktopChoice {
    static constexpr std::string_view option = "--desktop=";
    static constexpr std::string_view variable = "MURMURELLE_DESKTOP";

    // The command line's "--desktop=<name>" ("x11" or "simulated") wins over MURMURELLE_DESKTOP.
    // Neither: `automatic` (ProgramStart asks the X server). Nothing, with `error` set, for a name no
    // backend answers to.
    static std::optional<DesktopBackend> pick(const std::vector<std::string>& arguments, const Environment& environment,
                                              std::string& error);
};

// The one place that picks implementations: it makes every service, store and engine of the process,
// hands them to the application object, and keeps them for the whole run. Made on the main thread
// after the QApplication, and destroyed there.
//
// Quitting, as stop() does it (and the destructor, when nobody called it), step by step:
//  1. The application object goes, and with it every source of new work: the key interceptor (the tap
//     is disarmed), the 50 ms pass and every timer it armed, its observers of the workspace and of the
//     accessibility tree. The predictor cancels its generation; replies on their way to the main thread
//     find the object gone and are dropped, among them the answer of a trust check still on the AX
//     client's queue.
//  2. The windows, then the screen context: it stops its own queues first, then its capturers and
//     recognisers join theirs, so no task of the enricher or the caret locator outlives the readers
//     it calls (the clipboard reader, the probe, the OCR).
//  3. The translation runtime (its engine joins its queue), then the AX client: its one queue stops
//     and joins, so a write in flight (a commit being typed) or a read ends while the desktop it
//     types into still exists, and so do the writes and reads queued behind it; their replies find
//     the application object gone.
//  4. The stores: downloads stop and their thread joins; the history store posts the database's end
//     to `historyQueue_`.
//  5. The secret store stops waiting for the keyring: a history task still waiting for it (a password
//     prompt nobody answers) fails, as do the store's later calls. Then `ngramQueue_` and
//     `historyQueue_` stop and join, running what is queued and the counts' and the database's own
//     end, while the secret store and the word test their tasks use still exist.
//  6. The rest in reverse order of declaration: the desktop once no queue reads or writes it, the main
//     executor once no thread is left to post to it.
// Every member is declared after what its tasks touch, so the reverse order of declaration agrees.
class CompositionRoot {
public:
    // An X11 session that does not answer leaves the program on the simulated desktop; `backend()`
    // says which one it runs on, and `desktopFallback()` why it is not the one asked for.
    // `openHistory` false: the history's folders could not be locked, and the history stays closed.
    CompositionRoot(DesktopBackend backend, std::function<void()> quit, bool openHistory = true);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    // Posts the launch sequence to the event loop, once the dictionaries it asks have loaded.
    void start();
    // Ends every part that works (the steps above, up to the queues' joins), on the main thread once
    // its loop has ended; the root then only waits to be destroyed, and app() is gone. Again is nothing.
    void stop();
    MurmurelleAppDelegate& app() { return *app_; }
    AXClient& axClient() { return *axClient_; }
    DesktopBackend backend() const { return backend_; }
    const std::string& desktopFallback() const { return desktopFallback_; }
    // The simulated desktop the program runs on (nothing on a real one) and the host's text field it
    // puts in front, for the demo that plays the user on them.
    SimulatedDesktop* simulatedDesktop();
    FieldId hostField() const;
    const QtSurfaces& surfaces() const { return *surfaces_; }
    // The user's files as the program keeps them, for the scenarios that start it on damaged ones.
    PreferencesStore& preferences() { return *store_; }
    UsageLedger& ledger() { return ledger_; }
    // Said once per run when the program cannot write its folders: on the terminal (the caller prints
    // it) and in a notice that start() shows. Empty when it can.
    const std::string& readOnlyMessage() const { return readOnlyMessage_; }
    const QWidget* readOnlyNotice() const { return readOnlyNotice_.get(); }

private:
    ProcessServices services_;
    const Environment& environment_;
    Clock& clock_;
    const Folders& folders_;
    QtMainExecutor main_;
    DesktopBackend backend_ = DesktopBackend::simulated;
    std::string desktopFallback_;
    std::unique_ptr<DesktopParts> desktop_;
    HunspellSpellChecker spellChecker_;
    TypoDetector wordTest_;
    Cld2LanguageRecognizer recognizer_;
    PolicyMidWordDecisions midWordPolicy_;
    std::unique_ptr<SecretStore> secrets_;
    // After the secret store and the word test that the history's and the counts' tasks use.
    SerialQueue historyQueue_{"history"};
    SerialQueue ngramQueue_{"ngram"};
    UserDefaults defaults_;
    std::unique_ptr<PreferencesStore> store_;
    UsageLedger ledger_;
    std::unique_ptr<AXClient> axClient_;
    std::unique_ptr<TranslationRuntime> translation_;
    std::unique_ptr<ScreenContextControl> screenContext_;
    XdgAutostartLoginItem loginItem_;
    std::unique_ptr<QtSurfaces> surfaces_;
    std::unique_ptr<MurmurelleAppDelegate> app_;
    std::string readOnlyMessage_;
    std::unique_ptr<QWidget> readOnlyNotice_;
    bool stopped_ = false;
};

}  // namespace murmurelle
