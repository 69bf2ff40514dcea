// The Learnings pane's state without a window: a scan of a Home no longer
// shown and a scan of a cancelled task are dropped, and coming on screen
// again starts afresh.
#include "review/learningspanestate.h"

#include "foundation/threadpools.h"
#include "testutil.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using review::LearningsPaneState;
using testsupport::drainPosted;
using testsupport::spinUntil;

class LearningsPaneStateTest : public ::testing::Test {
protected:
    void learning(const QString &folder, const QString &type, const QString &name, const QString &pattern)
    {
        testsupport::writeFile(folder + "/learnings/" + type + "/" + name,
                               ("---\npattern: " + pattern + "\n---\n\nNotes.\n").toUtf8());
    }
    // Every scan and dismissal let go has come back.
    static void settle()
    {
        foundation::namedPool("learnings", {})->waitForDone();
        drainPosted();
    }
    void TearDown() override
    {
        held.release(1000);
        settle();
    }
    static QStringList types(const LearningsPaneState &state)
    {
        QStringList names;
        for (const LearningsPaneState::Group &group : state.groups())
            names << group.type;
        return names;
    }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    QString other = dir.path() + "/Other";
    QSemaphore held;
};

} // namespace

TEST_F(LearningsPaneStateTest, ALateScanOfTheOldHomeIsDropped)
{
    learning(home, "posts", "20261203-old.md", "From the old Home");
    learning(other, "outlines", "20261205-new.md", "From the new Home");
    LearningsPaneState state(home);
    state.scan = [this](const QString &folder) {
        if (folder == home)
            held.acquire();
        return review::LearningsIndex::scan(folder);
    };
    QSignalSpy applied(&state, &LearningsPaneState::scanApplied);
    state.shown();
    state.setHome(other);
    ASSERT_TRUE(spinUntil([&] { return applied.size() == 1; }));
    EXPECT_EQ(types(state), QStringList({"outlines"}));

    held.release();
    settle();
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(types(state), QStringList({"outlines"}));
}

TEST_F(LearningsPaneStateTest, LeavingCancelsTheScanAndComingBackStartsAfresh)
{
    learning(home, "posts", "20261203-hedging.md", "Hedging every claim");
    LearningsPaneState state(home);
    std::atomic<int> started = 0;
    state.scan = [this, &started](const QString &folder) {
        ++started;
        held.acquire();
        return review::LearningsIndex::scan(folder);
    };
    QSignalSpy applied(&state, &LearningsPaneState::scanApplied);
    state.shown();
    state.hidden();
    held.release();
    settle();
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(state.groups().isEmpty());

    // Back on screen: a new task, whose scan lands.
    held.release();
    state.shown();
    ASSERT_TRUE(spinUntil([&] { return applied.size() == 1; }));
    EXPECT_EQ(types(state), QStringList({"posts"}));
    EXPECT_EQ(started, 2);

    // A failed dismissal leaves its message; coming back again clears it and
    // the list until the next scan lands.
    QSignalSpy dismissed(&state, &LearningsPaneState::dismissFinished);
    held.release();
    state.dismiss({"20261299-none.md", "None", std::nullopt, std::nullopt, std::nullopt}, "posts");
    ASSERT_TRUE(spinUntil([&] { return dismissed.size() == 1; }));
    ASSERT_EQ(state.lastError(), "learning not found: 20261299-none.md");
    state.hidden();
    state.shown();
    EXPECT_EQ(state.lastError(), std::nullopt);
    EXPECT_TRUE(state.groups().isEmpty());
    held.release();
    ASSERT_TRUE(spinUntil([&] { return applied.size() == 3; }));
    EXPECT_EQ(types(state), QStringList({"posts"}));
}
