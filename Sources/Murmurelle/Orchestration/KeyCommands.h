#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleCore/LifecycleEndReason.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmurelle {

class GhostFollowing;
class PersonalLearning;
class PredictorViewModel;
class PreferencesStore;
class ReplyCommit;
class UsageLedger;

// The keys taken while a ghost or a correction shows: Tab accepts the next chunk, the accept-all key
// the whole ghost, Esc dismisses; the commit and cycle keys go to the reply commit. Each key's writes
// go into the field it was pressed in, read off the main thread; a key that finds nothing to act on
// is given back to the host. Main thread only, except the interceptor's handler, which only posts.
class KeyCommands {
public:
    using MakeInterceptor = std::function<std::unique_ptr<KeyInterceptor>(KeyInterceptor::Handler handler)>;

    KeyCommands(Executor& main, PreferencesStore& store, UsageLedger& ledger, AsyncAXClient& hosts,
                PredictorViewModel& predictor, GhostFollowing& ghost, ReplyCommit& replyCommit,
                PersonalLearning& learning, MakeInterceptor makeInterceptor);
    KeyCommands(const KeyCommands&) = delete;
    KeyCommands& operator=(const KeyCommands&) = delete;

    // At launch: the interceptor on the desktop's key taps, with the keys the settings give.
    void install();
    // The configurable keys again, after the settings changed.
    void bindKeys();
    KeyInterceptor* interceptor() { return interceptor_.get(); }
    // The keys another program holds, as the interceptor last told them.
    RefusedKeys& refusedKeys() { return refusedKeys_; }

    // A key command on the main thread; false when there was nothing to act on.
    bool handleKey(const KeyInterceptor::Press& press);
    // Inserts the whole ghost into `target`, the field the key was pressed in; always true. A host that
    // refuses the text gets `press` back.
    bool performFullAccept(const std::string& suggestion, const std::optional<HostFieldTarget>& target,
                           const std::optional<std::string>& bundleID, const KeyInterceptor::Press& press);

private:
    // The key posted from the tap's thread: given back to the host when there is nothing to act on.
    void runKey(const KeyInterceptor::Press& press);
    bool acceptKey(const KeyInterceptor::Press& press, const AXSnapshot& snapshot);
    void replayKey(const KeyInterceptor::Press& press);
    bool acceptTypo(const AXSnapshot& snapshot, const KeyboardHold& hold);
    bool acceptNextChunk(const KeyInterceptor::Press& press, const std::string& ghost, bool inProgress,
                         const AXSnapshot& snapshot);
    bool acceptAll(const KeyInterceptor::Press& press, const std::string& ghost, const AXSnapshot& snapshot);
    bool dismiss();
    void noteRefusedKeys();
    // Writes into `target`, then `done` on the main thread with whether the host took it, while the
    // object lives; no target: not written.
    void writeTrailing(std::int64_t deleteChars, std::string text, const std::optional<HostFieldTarget>& target,
                       const KeyboardHold& hold, UniqueFunction<void(bool)> done);
    // An accept's text at the caret of `target`, the keys the press holds after it; `done` as above. A write that did
    // not land stands the ghost down, and `press` goes back to a host that refused it.
    void writeAtCaret(std::string text, const std::optional<HostFieldTarget>& target,
                      const KeyInterceptor::Press& press, UniqueFunction<void(bool)> done);
    // What is shown no longer follows the field the key was pressed in (it changed, or refused the
    // accept's text): the ghost stands down, and a refusing host gets its key back.
    void acceptFailed(WriteOutcome outcome, const KeyInterceptor::Press& press);
    void standDownAfterFullAccept(const std::string& committed, const std::optional<std::string>& bundleID);

    Executor& main_;
    PreferencesStore& store_;
    UsageLedger& ledger_;
    AsyncAXClient& hosts_;
    PredictorViewModel& predictor_;
    GhostFollowing& ghost_;
    ReplyCommit& replyCommit_;
    PersonalLearning& learning_;
    MakeInterceptor makeInterceptor_;
    std::unique_ptr<KeyInterceptor> interceptor_;
    RefusedKeys refusedKeys_;
    ThreadChecker thread_;
    WeakPtrFactory<KeyCommands> weakFactory_{this};
};

}  // namespace murmurelle
