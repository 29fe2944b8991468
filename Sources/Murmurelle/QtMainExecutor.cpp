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
    QMetaObject::invokeMethod(context_, shareable(std::move(task)), Qt::QueuedConnection);
}

void QtMainExecutor::postAfter(std::chrono::nanoseconds delay, Task task) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // The timer must start on the loop's own thread, whichever thread posts.
    QMetaObject::invokeMethod(
        context_,
        [context = context_, ms, run = shareable(std::move(task))] {
            QTimer::singleShot(std::chrono::milliseconds(std::max<std::int64_t>(0, ms.count())), context, run);
        },
        Qt::QueuedConnection);
}

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace murmurelle
