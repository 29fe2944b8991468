#include "Murmurelle/QtMainExecutor.h"

#include "MurmurelleBase/BlockingWaits.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace murmurelle {

namespace {

void runTask(Executor::Task& task) {
    const ScopedDisallowWaits mainThread;
    task();
}

// Qt copies the functors it queues; the task itself can only move.
auto shareable(Executor::Task task) {
    return [shared = std::make_shared<Executor::Task>(std::move(task))] { runTask(*shared); };
}

int makeWakeFd() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        // Without it no task would ever run: the program cannot go on.
        std::perror("murmurelle: eventfd for the main executor");
        std::abort();
    }
    return fd;
}

}  // namespace

QtMainExecutor::QtMainExecutor()
    : wakeFd_(makeWakeFd()),
      context_(new QObject),
      notifier_(std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_, [this] { runPending(); });
}

QtMainExecutor::~QtMainExecutor() {
    // The tasks not run, then the timers' tasks, die first, while a post still works: one may hold the
    // last share of an engine whose thread posts a last reply as it stops, and that reply dies here too.
    dropPending();
    delete context_;
    dropPending();
    notifier_.reset();
    ::close(wakeFd_);
}

void QtMainExecutor::dropPending() {
    for (;;) {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(tasks_);
        }
        if (dropped.empty()) return;
        dropped.clear();  // outside the lock: a task's end may post
    }
}

void QtMainExecutor::wake() {
    const std::uint64_t one = 1;
    // Only a full counter refuses, and a full counter is already readable.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void QtMainExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void QtMainExecutor::runPending() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    std::size_t waiting = 0;
    {
        std::lock_guard lock(mutex_);
        waiting = tasks_.size();
    }
    // Those posted meanwhile wait for the next turn, as Qt's posted events do.
    for (; waiting > 0; --waiting) {
        Task task;
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            more = !tasks_.empty();
        }
        // Before the task: a nested loop it starts goes on with the rest.
        if (more) wake();
        if (task) runTask(task);
    }
}

void QtMainExecutor::postAfter(std::chrono::nanoseconds delay, Task task) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // The timer must start on the loop's own thread, whichever thread posts.
    post([context = context_, ms, task = std::move(task)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(std::max<std::int64_t>(0, ms.count())), context,
                           shareable(std::move(task)));
    });
}

bool QtMainExecutor::isCurrent() const {
    return QThread::currentThread() == context_->thread();
}

}  // namespace murmurelle
