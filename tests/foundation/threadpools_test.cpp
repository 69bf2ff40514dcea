#include "foundation/threadpools.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <thread>

TEST(NamedPool, OneNameIsOnePoolWithTheSettingsOfItsFirstCall)
{
    using namespace std::chrono_literals;
    QThreadPool *pool = foundation::namedPool("test pool", {.maxThreads = 3, .expiry = 2s});
    EXPECT_NE(pool, QThreadPool::globalInstance());
    EXPECT_EQ(pool->maxThreadCount(), 3);
    EXPECT_EQ(pool->expiryTimeout(), 2000);
    EXPECT_EQ(foundation::namedPool("test pool", {.maxThreads = 1}), pool);
    EXPECT_EQ(pool->maxThreadCount(), 3);
    EXPECT_NE(foundation::namedPool("other test pool", {}), pool);

    EXPECT_EQ(foundation::commandPool()->maxThreadCount(), 4);
    EXPECT_EQ(foundation::commandPool()->threadPriority(), QThread::LowPriority);
}

TEST(NamedPool, AllPoolsAreWaitedForUntilNoneQueuedMoreWork)
{
    // The pool waited for first ("a…") gets its work only once the other
    // ("z…") has run a while; one wait per pool would miss it.
    using namespace std::chrono_literals;
    std::atomic<bool> done = false;
    foundation::namedPool("z first test pool", {})->start([&done] {
        std::this_thread::sleep_for(100ms);
        foundation::namedPool("a second test pool", {})->start([&done] {
            std::this_thread::sleep_for(50ms);
            done = true;
        });
    });
    foundation::waitForAllPools();
    EXPECT_TRUE(done);
}

namespace {
std::atomic<int> g_begunThere{0};
void beginQuitThere()
{
    g_begunThere.fetch_add(1);
}
} // namespace

// The reading module's copy of the quit's mark follows this one, from the
// moment the module is loaded: before the quit, or after it began. (The quit
// is for good: the last test of this binary.)
TEST(QuitMark, AModuleHandedOverBeginsItsQuitWithThisOne)
{
    foundation::alsoBeginQuitIn(&beginQuitThere);
    EXPECT_EQ(g_begunThere.load(), 0);
    foundation::beginQuit();
    EXPECT_TRUE(foundation::quitBegun());
    EXPECT_EQ(g_begunThere.load(), 1);
    // A module loaded once the quit has begun is told at once.
    foundation::alsoBeginQuitIn(nullptr);
    foundation::alsoBeginQuitIn(&beginQuitThere);
    EXPECT_EQ(g_begunThere.load(), 2);
}

// Work still running when the quit begins has ended once endBackgroundWork
// returns: nothing of it runs after main returns. (After the test above: the
// quit has begun for good.)
TEST(QuitMark, EndingTheBackgroundWorkWaitsForWorkStillRunning)
{
    using namespace std::chrono_literals;
    // Outlive the test, should the work outlive it.
    static std::atomic<bool> started = false;
    static std::atomic<bool> ended = false;
    foundation::namedPool("work at quit test pool", {})->start([] {
        started = true;
        std::this_thread::sleep_for(200ms);
        ended = true;
    });
    while (!started)
        std::this_thread::yield();
    foundation::endBackgroundWork();
    EXPECT_TRUE(ended);
}
