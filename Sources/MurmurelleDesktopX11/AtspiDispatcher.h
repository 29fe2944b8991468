#pragma once

// The one thread that speaks to libatspi, which is not thread-safe: it runs libatspi's main context
// (the accessibility bus's messages, turned into events) and, between two events, the calls that other
// threads post to it. Not for use outside this folder.

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

using GMainContext = struct _GMainContext;

namespace murmurelle {

class AtspiDispatcher {
public:
    using Task = UniqueFunction<void()>;

    struct Hooks {
        Task started;   // on the thread, before its first turn
        Task stopping;  // on the thread, after its last posted call
        // A file descriptor to wait on beside the bus's (the X server's), and what to do once it has input.
        int extraFd = -1;
        Task extraReady;
        Task afterTurn;  // after each turn of events, and at least every `longestSleep`
    };
    static constexpr std::chrono::milliseconds longestSleep{1000};

    explicit AtspiDispatcher(GMainContext* context);
    ~AtspiDispatcher();
    AtspiDispatcher(const AtspiDispatcher&) = delete;
    AtspiDispatcher& operator=(const AtspiDispatcher&) = delete;

    void start(Hooks hooks);
    // Runs every call already posted, then ends the thread; later posts are refused.
    void stop();

    // Runs `call` on the thread and waits for its answer; nothing once the thread has stopped. The wait
    // lasts one call and the events before it, each call bounded by the bus's messaging timeout. On the
    // thread itself the call runs at once; inside `together` the events it took in with its reply are
    // let in after it, as after a posted call.
    template <class Call>
    auto call(Call&& call) -> std::optional<std::invoke_result_t<Call&>> {
        using Result = std::invoke_result_t<Call&>;
        static_assert(!std::is_void_v<Result>);
        if (isCurrent()) {
            auto result = call();
            if (together_ > 0 && !lettingEventsIn_) letEventsIn();
            return result;
        }
        MURMURELLE_CHECK_MAY_WAIT("AtspiDispatcher::call");
        std::promise<Result> promise;
        auto answer = promise.get_future();
        if (!post([&call, &promise] { promise.set_value(call()); })) return std::nullopt;
        return answer.get();
    }

    // Runs `calls` on the thread as one posted call and waits for it: every call it makes runs at
    // once, with the events let in between them. False, `calls` unrun, once the thread has stopped.
    bool together(const std::function<void()>& calls);

    // Runs `task` on the thread between two events; false (and `task` dropped unrun) once it stopped.
    bool post(Task task);
    bool isCurrent() const { return std::this_thread::get_id() == threadId_.load(); }

    // Dispatches the bus's messages that already arrived (the events a call's reply came after). On
    // the thread only.
    void letEventsIn();
    // The same, after waiting for the bus to bring something until `deadline` at most.
    void awaitEvents(std::chrono::steady_clock::time_point deadline);

private:
    void run();
    void runPosted();
    void wakeForQueuedMessages();

    GMainContext* context_;
    Hooks hooks_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // the posted calls only, never held while one runs
    std::deque<Task> posted_;
    bool refusing_ = false;
    std::atomic<std::thread::id> threadId_{};
    // On the thread only.
    int together_ = 0;
    bool lettingEventsIn_ = false;
    std::thread thread_;
};

}  // namespace murmurelle
