#include "Murmurelle/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

namespace murmurelle {

namespace {

// Qt copies the functors it queues; the task itself can only move.
auto shareable(Executor::Task task) {
    return [shared = std::make_shared<Executor::Task>(std::move(task))] { (*shared)(); };
}

}  // namespace

QtMainExecutor::QtMainExecutor() : context_(new QObject) {}

QtMainExecutor::~QtMainExecutor() { delete context_; }

void QtMainExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(context_, [this] { runOne(); }, Qt::QueuedConnection);
}

void QtMainExecutor::runOne() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    if (task) task();
}

void QtMainExecutor::postAfter(std::chrono::nanoseconds delay, Task task) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // The timer must start on the loop's own thread, whichever thread posts.
    post([context = context_, ms, task = std::move(task)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(std::max<std::int64_t>(0, ms.count())), context,
                           shareable(std::move(task)));
    });
}

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace murmurelle
