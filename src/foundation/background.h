#pragma once
// Work run on a worker pool and awaited on the calling thread: the one way
// background work comes back to the objects that started it.
//
// GCC 12 destroys twice a temporary with a destructor inside a co_await
// expression, the work's lambda included, so the task is named before it is
// awaited:
//     QCoro::Task<std::optional<Result>> running = inBackground(pool, this, [...] { ... });
//     const std::optional<Result> result = co_await running;
// The same holds for any awaited future or task in this program.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace foundation {

namespace detail {

// What the work threw reaches the awaiting code as itself, not wrapped in
// Qt's QUnhandledException.
template<typename Result>
QCoro::Task<Result> awaitRunning(QFuture<Result> running)
{
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await running;
        } else {
            Result result = co_await running;
            co_return result;
        }
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

template<typename Result>
QCoro::Task<std::optional<Result>> awaitRunningFor(QFuture<Result> running, QPointer<const QObject> owner)
{
    std::optional<Result> result;
    std::exception_ptr error;
    try {
        result = co_await running;
    } catch (const QUnhandledException &wrapped) {
        error = wrapped.exception() ? wrapped.exception() : std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (!owner)
        co_return std::nullopt;
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

} // namespace detail

// Runs work on pool; the awaiting coroutine resumes on its own thread with
// what the work returned, or with what it threw.
template<typename Work>
QCoro::Task<std::invoke_result_t<std::decay_t<Work>>> inBackground(QThreadPool *pool, Work &&work)
{
    return detail::awaitRunning(QtConcurrent::run(pool, std::forward<Work>(work)));
}

// The same for work an object waits on: none, and nothing thrown, when owner
// was destroyed before the work ended, so the awaiting code returns without
// touching it. The work itself must hold no pointer to owner.
template<typename Work>
QCoro::Task<std::optional<std::invoke_result_t<std::decay_t<Work>>>> inBackground(QThreadPool *pool,
                                                                                  const QObject *owner, Work &&work)
{
    static_assert(!std::is_void_v<std::invoke_result_t<std::decay_t<Work>>>, "work for an owner returns its result");
    return detail::awaitRunningFor(QtConcurrent::run(pool, std::forward<Work>(work)), QPointer<const QObject>(owner));
}

} // namespace foundation
