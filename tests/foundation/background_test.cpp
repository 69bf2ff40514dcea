/*
 * Checks foundation::inBackground, which runs a callable on a pool thread and hands its result to
 * a coroutine that awaits it. Each test builds a QCoro coroutine and drives it to its end with
 * QCoro::waitFor on the test thread. The cases cover which threads are involved, exceptions that
 * cross back to the awaiter as their own type, and the form that takes an owning QObject, whose
 * result is an empty optional when the owner is deleted before the work ends.
 */
#include "foundation/background.h"
#include "foundation/threadpools.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <memory>
#include <stdexcept>

namespace {

// Every test submits its work to this pool, asked for by name on each call and capped at two
// threads.
QThreadPool *testPool()
{
    return foundation::namedPool("background test", {.maxThreads = 2});
}

} // namespace

TEST(InBackground, ResultComesBackOnTheAwaitingThreadFromTheWorker)
{
    QThread *const caller = QThread::currentThread();
    const QString name = QStringLiteral("piece");
    // The thread checks run inside the coroutine and fold into one bool: the work ran off the
    // caller's thread, and the code after co_await runs on the caller's thread again.
    const auto run = [&]() -> QCoro::Task<std::pair<QString, bool>> {
        QThread *worker = nullptr;
        // worker is captured by reference and written on the pool thread; it is read only after
        // the await, once the work has finished.
        QCoro::Task<QString> running = foundation::inBackground(testPool(), [name, &worker] {
            worker = QThread::currentThread();
            return name + u'!';
        });
        const QString result = co_await running;
        co_return std::pair(result, worker != caller && QThread::currentThread() == caller);
    };
    // waitFor runs an event loop on this thread until the task ends, so a resumption on this
    // thread has a loop to run in.
    const auto [result, threads] = QCoro::waitFor(run());
    EXPECT_EQ(result, QStringLiteral("piece!"));
    EXPECT_TRUE(threads);
}

TEST(InBackground, WhatTheWorkThrowsReachesTheAwaitingCodeAsItself)
{
    const auto run = []() -> QCoro::Task<QString> {
        try {
            QCoro::Task<> running = foundation::inBackground(testPool(), [] { throw std::runtime_error("disk full"); });
            co_await running;
        } catch (const std::runtime_error &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(run()), QStringLiteral("disk full"));

    QObject owner;
    const auto runFor = [&owner]() -> QCoro::Task<QString> {
        try {
            // The owner form answers std::optional<int>, yet a throw with the owner still alive
            // reaches the awaiter as the exception, not as an empty result.
            QCoro::Task<std::optional<int>> running =
                foundation::inBackground(testPool(), &owner, []() -> int { throw std::runtime_error("gone"); });
            co_await running;
        } catch (const std::runtime_error &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(runFor()), QStringLiteral("gone"));
}

TEST(InBackground, OwnerGoneBeforeTheWorkEndsGetsNothingAndNoError)
{
    struct Case {
        const char *name;
        bool deleteOwner;
        bool workThrows;
        bool expectResult;
    };
    // The last case shows that a missing owner outweighs a throw: the awaiter gets neither the
    // exception nor a value.
    const Case cases[] = {
        {"owner kept", false, false, true},
        {"owner gone", true, false, false},
        {"owner gone, work threw", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<QObject>();
        // started tells the test that the work is running and release lets it finish, so the owner
        // is deleted while the work is certainly in progress. The worker holds copies of the
        // shared pointers, which keep both semaphores alive for as long as it runs.
        const auto started = std::make_shared<QSemaphore>();
        const auto release = std::make_shared<QSemaphore>();
        bool continued = false;
        const auto run = [&]() -> QCoro::Task<std::optional<int>> {
            QCoro::Task<std::optional<int>> work =
                foundation::inBackground(testPool(), owner.get(), [started, release, c] {
                    started->release();
                    release->acquire();
                    if (c.workThrows)
                        throw std::runtime_error("late");
                    return 7;
                });
            const std::optional<int> result = co_await work;
            continued = true;
            co_return result;
        };
        // The task runs up to its co_await at once, so the work is on the pool before started is
        // acquired.
        QCoro::Task<std::optional<int>> running = run();
        started->acquire();
        if (c.deleteOwner)
            owner.reset();
        release->release();
        const std::optional<int> result = QCoro::waitFor(std::move(running));
        // continued shows that the coroutine resumed in every case, owner or not, and was not left
        // suspended.
        EXPECT_TRUE(continued);
        EXPECT_EQ(result, c.expectResult ? std::optional(7) : std::nullopt);
    }
}
