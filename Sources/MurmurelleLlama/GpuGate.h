#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <cstdint>
#include <mutex>

namespace murmurelle {

// Counts the suggestion generations in flight, so that a translation can wait briefly for them to end.
// Advisory and one-way: it never blocks or cancels a suggestion. Any thread may call it.
class GpuGate final {
public:
    GpuGate() = default;
    GpuGate(const GpuGate&) = delete;
    GpuGate& operator=(const GpuGate&) = delete;

    void ghostBegan();
    // Never takes the count below 0.
    void ghostEnded();
    bool ghostActive() const;

    // Polls every `pollMillis` on `executor` (whose clock measures the delays) while a generation is in
    // flight and fewer than `maxWaitMillis` were counted, then posts the milliseconds counted to `done` on
    // `executor`: whole intervals, not measured time. Once `cancel` is cancelled the remaining intervals
    // are counted without waiting.
    void awaitGhostIdle(int maxWaitMillis, int pollMillis, Executor& executor, CancelToken cancel,
                        UniqueFunction<void(int)> done);

private:
    mutable std::mutex mutex_;
    std::int64_t inFlight_ = 0;
};

}  // namespace murmurelle
