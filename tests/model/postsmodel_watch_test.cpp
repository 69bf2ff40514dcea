// The library model kept up to date by its Home watcher: rescans after file
// events, the open piece's cards, Home switches and a Home that is missing.
#include "model/postsmodel.h"

#include "faketransport.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "testenv.h"
#include "testutil.h"
#include "walkgate.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using library::Post;
using model::OpenPiece;
using model::PostsLibrary;
using model::PostsModel;
namespace PostStore = library::PostStore;
using testsupport::spinUntil;
using testsupport::WalkGate;

// Lets every batch of file events that could still be open run.
void settle()
{
    spinUntil([] { return false; }, int(3 * model::PostsWatcher::latency.count()));
}

bool lists(const PostsModel &model, const QString &title)
{
    return std::any_of(model.library().posts().begin(), model.library().posts().end(),
                       [&](const Post &p) { return p.title == title; });
}

class PostsModelWatchTest : public ::testing::Test {
protected:
    // Nothing of the model may still wait on a scan when the test ends.
    void TearDown() override { model.library().settleBackgroundWork(); }
    void SetUp() override
    {
        QDir().mkpath(home);
        walk = PostStore::createPiece("# Walk\n\nWe walked quite far.\n", "Essays", Post::ContentType::post,
                                      Post::Origin::writer, home);
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
    QString folderOf(const Post &post) const { return *PostStore::pieceFolder(post, home); }
    QString postFile(const Post &post) const { return QDir(folderOf(post)).filePath("post.md"); }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    Post walk;
    PostsModel model;
};

TEST_F(PostsModelWatchTest, AProjectPieceAndCardMadeOutsideAreShownAfterTheirEvents)
{
    ASSERT_TRUE(model.library().watcher().isRunning());
    const qint64 revision = model.library().contentRevision();

    // A project, then a piece in it, then (from the tool server, another
    // process) the piece's cards/ with a card, each right after the other.
    QDir().mkpath(PostStore::rootPath(home, PostStore::Root::projects) + "/Notes");
    const Post swim = PostStore::createPiece("# Swim\n\nThe water was quite cold.\n", "Notes", Post::ContentType::post,
                                             Post::Origin::writer, home);
    model.piece().openPiece(swim.id);
    ASSERT_TRUE(model.piece().isSessionOpen(swim.id));
    QProcess server;
    server.start(testsupport::pennoraBinary(), {QStringLiteral("--serve-mcp")});
    ASSERT_TRUE(server.waitForStarted());
    server.write(QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"submit_fix_cards",)"
                                R"("arguments":{"piece_path":"%1","cards":[{"pattern":"Filler","problem":"Hedges.",)"
                                R"("anchor":{"quote":"quite"},"lane":"mechanical","emitter":"engine"}]}}})"
                                "\n")
                     .arg(folderOf(swim))
                     .toUtf8());
    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForFinished(60000));
    ASSERT_EQ(server.exitCode(), 0) << server.readAllStandardError().constData();
    ASSERT_TRUE(QDir(folderOf(swim) + "/cards").exists());

    // No rescan was asked for: only the watcher can bring these in.
    ASSERT_TRUE(spinUntil([&] { return lists(model, "Swim") && model.cards().openPieceCards().size() == 1; }, 10000));
    EXPECT_EQ(model.cards().openPieceCards().first().pattern, "Filler");
    EXPECT_GT(model.library().contentRevision(), revision);
    // projects/, archive/, both projects, both pieces and the new cards/.
    EXPECT_EQ(model.library().watcher().watchCount(), 7);
}

TEST_F(PostsModelWatchTest, SavingTheOpenPieceRaisesNoConflict)
{
    model.piece().openPiece(walk.id);
    EXPECT_FALSE(model.piece().session()->conflictAlert());

    // The save's own file event: the rescan reads what the session wrote.
    const qint64 revision = model.library().contentRevision();
    model.piece().session()->textDidChange("# Walk\n\nWe walked very far.\n");
    ASSERT_TRUE(model.piece().session()->flush());
    ASSERT_TRUE(spinUntil([&] { return model.library().contentRevision() > revision; }));
    settle();
    EXPECT_FALSE(model.piece().session()->conflictAlert());

    // A rescan that read post.md just before a save and publishes after it:
    // its disk text is older than the save, not an outside edit.
    std::atomic<bool> scanned{false};
    const PostsLibrary::ScanLibrary real = model.library().scanLibrary;
    model.library().scanLibrary = [&](const QString &h, const std::shared_ptr<library::PostScanCache> &cache) {
        QList<Post> posts = real(h, cache);
        scanned = true;
        return posts;
    };
    testsupport::Running<bool> rescan(testsupport::ended(model.rescan()));
    // The main thread holds still, so the result waits until after the save.
    while (!scanned)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the read of post.md follows the scan
    model.piece().session()->textDidChange("# Walk\n\nWe walked far, and then further.\n");
    ASSERT_TRUE(model.piece().session()->flush());
    model.piece().session()->textDidChange("# Walk\n\nWe walked far, and then further still.\n");
    rescan.wait();
    EXPECT_FALSE(model.piece().session()->conflictAlert());

    // An edit from outside still raises the question.
    testsupport::writeFile(postFile(walk), "---\ntype: post\n---\n# Walk\n\nTheirs.\n");
    ASSERT_TRUE(spinUntil([&] { return model.piece().session()->conflictAlert(); }));
}

TEST_F(PostsModelWatchTest, DeletingTheOpenPiecesFolderWritesNothingAndKeepsOnlyTheUnsavedWords)
{
    // Everything saved: the piece simply closes.
    const Post swim = PostStore::createPiece("# Swim\n\nCold water.\n", "Essays", Post::ContentType::post,
                                             Post::Origin::writer, home);
    model.piece().openPiece(swim.id);
    ASSERT_TRUE(QDir(folderOf(swim)).removeRecursively());
    ASSERT_TRUE(spinUntil([&] { return model.piece().session() == nullptr; }));
    EXPECT_EQ(model.piece().draft(), std::nullopt);
    EXPECT_EQ(model.library().lastError(), std::nullopt);

    // Typed and not yet saved: the words stay in the editor as a draft.
    model.piece().openPiece(walk.id);
    model.piece().session()->textDidChange("# Walk\n\nTyped, never saved.\n");
    ASSERT_TRUE(model.piece().session()->autosavePending());
    const QString folder = folderOf(walk);
    ASSERT_TRUE(QDir(folder).removeRecursively());

    ASSERT_TRUE(spinUntil([&] { return model.piece().session() == nullptr; }));
    EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
    EXPECT_FALSE(lists(model, "Walk"));
    ASSERT_TRUE(model.piece().draft().has_value());
    EXPECT_EQ(model.piece().draft()->text, "# Walk\n\nTyped, never saved.\n");
    EXPECT_EQ(model.library().lastError(), OpenPiece::folderLeftMessage);
    // Past the autosave's wait: nothing brought the piece back.
    spinUntil([] { return false; }, int(2 * OpenPiece::sessionDebounce.count()));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(PostsModelWatchTest, UnsavedWordsFollowTheOpenPiecesFolderWhereverItGoes)
{
    const QString typed = "# Walk\n\nTyped just before the folder moved.\n";
    const QString folder = folderOf(walk);

    // A sync tool moves the folder to another project: the words are written
    // there, and the session reads the folder the piece is in now.
    model.piece().openPiece(walk.id);
    model.piece().session()->textDidChange(typed);
    const QString elsewhere = PostStore::rootPath(home, PostStore::Root::projects) + "/Elsewhere/" + walk.id;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).path()));
    ASSERT_TRUE(QDir().rename(folder, elsewhere));
    ASSERT_TRUE(spinUntil([&] { return model.piece().session() && model.piece().session()->folderPath() == elsewhere; },
                          10000));
    ASSERT_TRUE(spinUntil([&] { return !model.piece().session()->autosavePending(); }));
    EXPECT_TRUE(testsupport::readText(elsewhere + "/post.md").endsWith(typed));
    EXPECT_TRUE(model.piece().isSessionOpen(walk.id));
    EXPECT_EQ(model.piece().selectedPostID(), walk.id);
    EXPECT_EQ(model.piece().session()->text(), typed);
    EXPECT_EQ(model.piece().session()->saveState(), model::SaveState::saved);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Out of the Home, before the autosave and after a save that failed for
    // it: nothing is written anywhere, the words stay as a draft to save.
    for (const bool failedSave : {false, true}) {
        SCOPED_TRACE(failedSave ? "after a failed save" : "before the autosave");
        const QString more = typed + (failedSave ? "And more, saved too late.\n" : "And more.\n");
        const QString away = dir.path() + (failedSave ? "/Away2" : "/Away");
        const QString open = model.piece().session()->folderPath();
        const QString before = testsupport::readText(open + "/post.md");
        model.piece().session()->textDidChange(more);
        ASSERT_TRUE(QDir().rename(open, away));
        if (failedSave) {
            EXPECT_FALSE(model.piece().session()->flush());
        }
        ASSERT_TRUE(spinUntil([&] { return model.piece().draft().has_value(); }, 10000));
        EXPECT_EQ(model.piece().draft()->text, more);
        EXPECT_EQ(model.piece().draft()->project, "Elsewhere");
        EXPECT_EQ(model.piece().draft()->type, Post::ContentType::post);
        EXPECT_EQ(model.piece().session(), nullptr);
        EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
        EXPECT_EQ(model.library().lastError(), OpenPiece::folderLeftMessage);
        EXPECT_EQ(testsupport::readText(away + "/post.md"), before);
        EXPECT_FALSE(PostStore::folderPath(walk.id, home));

        // Saved, it is a piece again with every word.
        model.piece().saveDraft();
        ASSERT_EQ(model.library().lastError(), std::nullopt);
        ASSERT_NE(model.piece().session(), nullptr);
        EXPECT_TRUE(testsupport::readText(model.piece().session()->folderPath() + "/post.md").endsWith(more));
        walk.id = model.piece().session()->target().id();
        QCoro::waitFor(model.rescan());
    }
}

TEST_F(PostsModelWatchTest, SwitchingHomesFlushesAndClearsTheOpenStateOrRefuses)
{
    model.piece().openPiece(walk.id);
    model.piece().setPendingProject("Essays");
    model.piece().session()->textDidChange("# Walk\n\nTyped before the switch.\n");

    // The Home already watched: nothing is reset.
    EXPECT_TRUE(model.piece().setHome(home));
    EXPECT_TRUE(model.piece().isSessionOpen(walk.id));

    // A text that cannot be written stops the switch with its reason.
    const QByteArray original = testsupport::readFile(postFile(walk));
    ASSERT_TRUE(QFile::remove(postFile(walk)));
    ASSERT_TRUE(QDir().mkpath(postFile(walk)));
    const QString other = dir.path() + "/Other";
    EXPECT_FALSE(model.piece().setHome(other));
    ASSERT_TRUE(model.library().lastError().has_value());
    EXPECT_TRUE(model.library().lastError()->endsWith(" — nothing was changed."))
        << model.library().lastError()->toStdString();
    EXPECT_TRUE(model.piece().isSessionOpen(walk.id));
    EXPECT_EQ(model.piece().selectedPostID(), walk.id);
    EXPECT_EQ(model.piece().pendingProject(), "Essays");

    // Once it can be written, the switch saves it and clears what was open;
    // the list stays the old Home's until the new one is watched and scanned.
    ASSERT_TRUE(QDir(postFile(walk)).removeRecursively());
    testsupport::writeFile(postFile(walk), original);
    settle();
    ASSERT_TRUE(model.piece().setHome(other));
    EXPECT_TRUE(testsupport::readText(postFile(walk)).contains("Typed before the switch."));
    EXPECT_EQ(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
    EXPECT_EQ(model.piece().pendingProject(), std::nullopt);
    EXPECT_EQ(model.library().watchedHome(), home);
    EXPECT_TRUE(lists(model, "Walk"));

    QDir().mkpath(other);
    model.library().startWatching(other);
    QCoro::waitFor(model.rescan());
    EXPECT_TRUE(model.library().posts().isEmpty());
    EXPECT_TRUE(QDir(other + "/projects").exists() && QDir(other + "/archive").exists());
    // The old Home's changes no longer reach the model.
    const qint64 revision = model.library().contentRevision();
    PostStore::createPiece("# Late\n\nWords.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    settle();
    EXPECT_EQ(model.library().contentRevision(), revision);
}

TEST_F(PostsModelWatchTest, AScanOfTheOldHomeThatEndsAfterTheSwitchIsDropped)
{
    std::atomic<bool> release{false};
    const PostsLibrary::ScanLibrary real = model.library().scanLibrary;
    model.library().scanLibrary = [&](const QString &h, const std::shared_ptr<library::PostScanCache> &cache) {
        if (h == home) {
            while (!release)
                std::this_thread::yield();
        }
        return real(h, cache);
    };
    testsupport::Running<bool> old(testsupport::ended(model.rescan()));
    PostStore::createPiece("# Late\n\nWords.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    const QString other = dir.path() + "/Other";
    QDir().mkpath(other);
    ASSERT_TRUE(model.piece().setHome(other));
    model.library().startWatching(other);
    // The old Home's scan ends first, with a list that has the late piece.
    release = true;
    old.wait();
    EXPECT_FALSE(lists(model, "Late"));
    QCoro::waitFor(model.rescan());
    EXPECT_TRUE(model.library().posts().isEmpty());
}

TEST_F(PostsModelWatchTest, AHomeSwitchedWhileItsWatchIsSetUpLeavesOnlyTheNewHomeWatched)
{
    std::atomic<int> scans{0};
    const PostsLibrary::ScanLibrary real = model.library().scanLibrary;
    model.library().scanLibrary = [&](const QString &h, const std::shared_ptr<library::PostScanCache> &cache) {
        ++scans;
        return real(h, cache);
    };
    // The watches of this process that are not the library's, counted once
    // the first Home's walk has set up all of its own (on a busy machine it
    // may still be walking).
    ASSERT_TRUE(spinUntil([&] { return !model.library().watcher().isSettingUp(); }));
    const int otherWatches = testsupport::inotifyWatches() - model.library().watcher().watchCount();
    const QString other = dir.path() + "/Other";
    QDir().mkpath(other);
    PostStore::createPiece("# Swim\n\nCold water.\n", "Notes", Post::ContentType::post, Post::Origin::writer, other);
    const QString otherArchive = PostStore::rootPath(other, PostStore::Root::archive);
    QDir().mkpath(otherArchive + "/Old/piece/cards");

    // The other Home's walk is held halfway: its projects/ is walked, its
    // archive/ not yet. Then the writer goes back to the first Home.
    WalkGate gate(model.library().watcher(), otherArchive);
    ASSERT_TRUE(model.piece().setHome(other));
    model.library().startWatching(other);
    ASSERT_TRUE(gate.waitUntilReached());
    ASSERT_TRUE(model.piece().setHome(home));
    model.library().startWatching(home);
    gate.release();
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(spinUntil([&] {
        return !model.library().watcher().isSettingUp()
               && testsupport::inotifyWatches() == otherWatches + model.library().watcher().watchCount();
    }));
    EXPECT_TRUE(lists(model, "Walk"));
    EXPECT_FALSE(lists(model, "Swim"));
    // projects/, archive/, Essays and the walk's folder, and nothing else.
    EXPECT_EQ(model.library().watcher().watchCount(), 4);
    EXPECT_TRUE(model.library().watcher().watchesEveryRoot());

    // The other Home's changes start no scan; this Home's are shown.
    settle();
    const int before = scans;
    testsupport::writeFile(otherArchive + "/Old/piece/cards/card.json", "{}");
    PostStore::createPiece("# Late\n\nWords.\n", "Notes", Post::ContentType::post, Post::Origin::writer, other);
    settle();
    EXPECT_EQ(scans, before);
    PostStore::createPiece("# Later\n\nStill here.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_TRUE(spinUntil([&] { return lists(model, "Later"); }, 10000));
}

TEST(PostsModelMissingHome, AMissingHomeIsReportedAndNeverCreated)
{
    QTemporaryDir dir;
    // The mount point of an unplugged drive: the Home and its parent are gone.
    const QString home = dir.path() + "/Drive/Pennora";
    PostsModel model;
    model.library().startWatching(home);
    EXPECT_EQ(model.library().lastError(),
              "The library folder " + home + " is missing — connect its drive or choose another Home.");
    EXPECT_FALSE(model.library().watcher().isRunning());
    QCoro::waitFor(model.rescan());
    EXPECT_TRUE(model.library().posts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Drive"));

    // The drive is back: starting again watches it and withdraws the report.
    QDir().mkpath(home);
    model.library().startWatching(home);
    EXPECT_TRUE(model.library().watcher().isRunning());
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_TRUE(QDir(home + "/projects").exists());
}

// The warm-up at launch reads the library while the window is built; the
// first scan waits for it and shows what it read, and the scan after the
// watches takes every piece from the cache it filled.
TEST(PostsLibraryWarmUp, TheFirstScanWaitsForItAndReadsNothingAgain)
{
    QTemporaryDir dir;
    const QString home = dir.path() + "/Home";
    QDir().mkpath(home);
    for (const char *title : {"One", "Two", "Three"})
        PostStore::createPiece(QString("# %1\n\nWords.\n").arg(title), "Essays", Post::ContentType::post,
                               Post::Origin::writer, home);
    testsupport::settle(home);
    PostsModel model;
    std::mutex lock;
    QStringList steps;
    std::atomic<bool> release{false};
    const auto releaseAtLast = qScopeGuard([&] {
        release = true;
        model.library().settleBackgroundWork();
    });
    const PostsLibrary::ScanLibrary real = model.library().scanLibrary;
    model.library().scanLibrary = [&](const QString &h, const std::shared_ptr<library::PostScanCache> &cache) {
        const bool warmUp = [&] {
            std::lock_guard guard(lock);
            steps << (steps.isEmpty() ? "warm-up" : "scan");
            return steps.size() == 1;
        }();
        while (warmUp && !release)
            std::this_thread::yield();
        QList<Post> posts = real(h, cache);
        std::lock_guard guard(lock);
        steps << QString("%1 read").arg(cache->missCount());
        return posts;
    };
    model.library().warmUp(home);
    model.library().startWatching(home);
    testsupport::Running<bool> scan(testsupport::ended(model.rescan()));
    // Both of the library's threads busy: the warm-up held, the scan waiting.
    ASSERT_TRUE(spinUntil([] { return PostsLibrary::pool()->activeThreadCount() == 2; }));
    release = true;
    scan.wait();
    // The first listing is the warm-up's; the rescan after the watches
    // reads nothing again.
    EXPECT_EQ(model.library().posts().size(), 3);
    EXPECT_TRUE(spinUntil([&] {
        std::lock_guard guard(lock);
        return steps.size() == 4;
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(steps, QStringList({"warm-up", "3 read", "scan", "3 read"}));
}

// A scan begun before the library existed is taken over by the warm-up of
// its Home: listed first, its cache the library's, nothing read twice. One
// of another Home is left alone, and the library reads its own.
TEST(PostsLibraryWarmUp, AnEarlyScanIsTakenOverByTheWarmUpOfItsHomeOnly)
{
    QTemporaryDir dir;
    const QString home = dir.path() + "/Home";
    const QString other = dir.path() + "/Other";
    for (const QString &h : {home, other})
        QDir().mkpath(h);
    for (const char *title : {"One", "Two", "Three"})
        PostStore::createPiece(QString("# %1\n\nWords.\n").arg(title), "Essays", Post::ContentType::post,
                               Post::Origin::writer, home);
    PostStore::createPiece("# Elsewhere\n\nWords.\n", "Notes", Post::ContentType::post, Post::Origin::writer, other);
    testsupport::settle(dir.path());

    for (const bool same : {true, false}) {
        PostsLibrary::EarlyScan early = PostsLibrary::beginEarlyScan(home);
        ASSERT_TRUE(early.posts.isValid());
        const std::shared_ptr<library::PostScanCache> earlyCache = early.cache;
        const QString shown = same ? home : other;
        PostsModel model;
        const auto settleAtLast = qScopeGuard([&] { model.library().settleBackgroundWork(); });
        model.library().warmUp(shown, std::move(early));
        model.library().startWatching(shown);
        QCoro::waitFor(model.rescan());
        EXPECT_EQ(lists(model, "Two"), same);
        EXPECT_EQ(lists(model, "Elsewhere"), !same);
        // The early scan read each piece once; the rescan after the watches
        // takes them from its cache when it became the library's.
        if (same)
            EXPECT_TRUE(spinUntil([&] { return earlyCache->hitCount() == 3; }, 20000));
        else
            EXPECT_TRUE(spinUntil([&] { return model.library().watcher().watchesEveryRoot(); }, 20000));
        model.library().settleBackgroundWork();
        EXPECT_EQ(earlyCache->missCount(), 3) << same;
        EXPECT_EQ(earlyCache->hitCount(), same ? 3 : 0) << same;
    }
}

// At launch the watches wait for the first listing, which is the warm-up's;
// pieces made after the warm-up read the Home, and after the list is out
// before the watches are placed, are listed by the rescan that follows them.
TEST(PostsLibraryWarmUp, TheWatchesComeAfterTheFirstListingAndMissNothingMadeBefore)
{
    QTemporaryDir dir;
    const QString home = dir.path() + "/Home";
    QDir().mkpath(home);
    PostStore::createPiece("# One\n\nWords.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    PostsModel model;
    const auto settleAtLast = qScopeGuard([&] { model.library().settleBackgroundWork(); });
    model.library().warmUp(home);
    // Made after the warm-up read the Home, whose listing is shown first.
    PostsLibrary::pool()->waitForDone();
    PostStore::createPiece("# Three\n\nLate words.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    model.library().startWatching(home);
    EXPECT_FALSE(model.library().watcher().isRunning());
    EXPECT_EQ(model.library().watcher().watchCount(), 0);

    // Made in an existing project as the list comes out, where no watch is.
    bool made = false;
    QObject::connect(&model.library(), &PostsLibrary::postsChanged, [&] {
        if (std::exchange(made, true))
            return;
        PostStore::createPiece("# Two\n\nMore words.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    });
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(made);
    EXPECT_TRUE(lists(model, "One"));
    EXPECT_FALSE(lists(model, "Two"));
    EXPECT_FALSE(lists(model, "Three"));
    EXPECT_TRUE(spinUntil([&] { return lists(model, "Two") && lists(model, "Three"); }, 20000));
    EXPECT_TRUE(model.library().watcher().watchesEveryRoot());
    EXPECT_GT(model.library().watcher().watchCount(), 3);
}

// The sweep of leftovers and the work that asked to wait for the first
// listing wait for it too, and run once it is out, the watches placed.
TEST(PostsLibraryWarmUp, TheSweepAndTheWorkThatWaitsRunOnceTheFirstListingIsOut)
{
    QTemporaryDir dir;
    const QString home = dir.path() + "/Home";
    QDir().mkpath(home);
    const Post one =
        PostStore::createPiece("# One\n\nWords.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    const QString folder = *PostStore::pieceFolder(one, home);
    // What a save cut off long ago left, with post.md's bytes: the sweep's.
    const QString leftover =
        testsupport::writeFile(folder + "/.post.md.tmp-00000000000000aa", testsupport::readFile(folder + "/post.md"));
    const qint64 twoHoursAgo = QDateTime::currentSecsSinceEpoch() - 2 * 60 * 60;
    const struct timespec times[2] = {{twoHoursAgo, 0}, {twoHoursAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), times, 0), 0);

    PostsModel model;
    PostsLibrary &library = model.library();
    const auto settleAtLast = qScopeGuard([&] { library.settleBackgroundWork(); });
    library.warmUp(home);
    library.startWatching(home);
    EXPECT_TRUE(library.awaitsFirstListing());
    struct Seen {
        bool listed = false;
        bool watching = false;
        bool workRan = false;
    };
    std::optional<Seen> atListing, atWork;
    const auto look = [&] { return Seen{lists(model, "One"), library.watcher().isRunning(), atWork.has_value()}; };
    library.afterFirstListing(&model, [&] { atWork = look(); });
    QObject::connect(&library, &PostsLibrary::postsChanged, [&] {
        if (!atListing)
            atListing = look();
    });
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(spinUntil([&] { return atWork.has_value(); }));
    ASSERT_TRUE(atListing);
    EXPECT_FALSE(atListing->watching);
    EXPECT_FALSE(atListing->workRan);
    EXPECT_TRUE(atWork->listed);
    EXPECT_TRUE(atWork->watching);
    EXPECT_FALSE(library.awaitsFirstListing());
    // Once the listing is out, nothing waits.
    bool atOnce = false;
    library.afterFirstListing(&model, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    library.settleBackgroundWork();
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

// Nothing waits for a first listing that will never come: another Home
// shown first, or the Home gone before it is scanned. A stop drops the work.
TEST(PostsLibraryWarmUp, NoWorkWaitsForAFirstListingThatNeverComes)
{
    enum class Then { anotherHome, homeGone, stopped };
    for (const Then then : {Then::anotherHome, Then::homeGone, Then::stopped}) {
        SCOPED_TRACE(int(then));
        QTemporaryDir dir;
        const QString home = dir.path() + "/Home";
        QDir().mkpath(home);
        PostStore::createPiece("# One\n\nWords.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
        PostsModel model;
        PostsLibrary &library = model.library();
        library.warmUp(home);
        bool ran = false;
        library.afterFirstListing(&model, [&] { ran = true; });
        switch (then) {
        case Then::anotherHome:
            QDir().mkpath(dir.path() + "/Other");
            library.startWatching(dir.path() + "/Other");
            EXPECT_TRUE(library.watcher().isRunning());
            break;
        case Then::homeGone:
            PostsLibrary::pool()->waitForDone();
            ASSERT_TRUE(QDir().rename(home, dir.path() + "/Away"));
            library.startWatching(home);
            break;
        case Then::stopped:
            library.startWatching(home);
            library.stop();
            break;
        }
        QCoro::waitFor(model.rescan());
        library.settleBackgroundWork();
        EXPECT_EQ(ran, then != Then::stopped);
        EXPECT_FALSE(library.awaitsFirstListing());
    }
}

TEST_F(PostsModelWatchTest, AHomeThatGoesAwayKeepsTheOpenText)
{
    model.piece().openPiece(walk.id);
    model.piece().session()->textDidChange("# Walk\n\nStill here.\n");
    model.piece().session()->cancelAutosave();
    // The drive goes: the whole Home leaves at once.
    // (An unmount's events start the rescan; a rename of the Home has none.)
    ASSERT_TRUE(QDir().rename(home, dir.path() + "/Away"));
    QCoro::waitFor(model.rescan());
    EXPECT_TRUE(model.library().posts().isEmpty());
    EXPECT_EQ(model.library().lastError(), PostsLibrary::missingHomeMessage(home));
    EXPECT_EQ(model.piece().selectedPostID(), walk.id);
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().session()->text(), "# Walk\n\nStill here.\n");
    // A save cannot land, and makes nothing in the Home's place.
    EXPECT_FALSE(model.piece().session()->flush());
    EXPECT_FALSE(QFileInfo::exists(home));
}

TEST_F(PostsModelWatchTest, AHomeWhoseDriveLeftIsWatchedAgainWhenItComesBack)
{
    // Every watch goes with the folders, as with an unmounted drive.
    ASSERT_TRUE(QDir(home).removeRecursively());
    ASSERT_TRUE(
        spinUntil([&] { return model.library().lastError() == PostsLibrary::missingHomeMessage(home); }, 10000));
    EXPECT_FALSE(model.library().watcher().watchesEveryRoot());

    // The drive is back with a piece on it: the report goes, the piece shows.
    QDir().mkpath(home);
    PostStore::createPiece("# Back\n\nHome again.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    ASSERT_TRUE(spinUntil([&] { return lists(model, "Back") && !model.library().lastError(); },
                          int(3 * PostsLibrary::homeReturnPollInterval.count())));
    EXPECT_TRUE(model.library().watcher().watchesEveryRoot());
    // And it is watched again: a later piece arrives through the watcher.
    PostStore::createPiece("# Later\n\nStill here.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_TRUE(spinUntil([&] { return lists(model, "Later"); }, 10000));
}

TEST_F(PostsModelWatchTest, AHomeRenamedAwayAndMadeAgainIsWatchedInItsPlace)
{
    // The Home is renamed away (a rename has no events of its own) and the
    // next scan finds it missing; its watches went along with the folders.
    ASSERT_TRUE(QDir().rename(home, dir.path() + "/Away"));
    QCoro::waitFor(model.rescan());
    ASSERT_EQ(model.library().lastError(), PostsLibrary::missingHomeMessage(home));

    // A new Home is made at the same path, say restored from a backup.
    QDir().mkpath(home);
    PostStore::createPiece("# Back\n\nHome again.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    ASSERT_TRUE(spinUntil([&] { return lists(model, "Back") && !model.library().lastError(); },
                          int(3 * PostsLibrary::homeReturnPollInterval.count())));
    // It is the one watched now: a later piece arrives through the watcher.
    PostStore::createPiece("# Later\n\nStill here.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_TRUE(spinUntil([&] { return lists(model, "Later"); }, 10000));
}

TEST_F(PostsModelWatchTest, AProjectsFolderDeletedUnderTheHomeIsWatchedAgain)
{
    ASSERT_TRUE(QDir(PostStore::rootPath(home, PostStore::Root::projects)).removeRecursively());
    ASSERT_TRUE(spinUntil([&] { return !lists(model, "Walk"); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return model.library().watcher().watchesEveryRoot(); }, 10000));
    EXPECT_FALSE(model.library().lastError());

    PostStore::createPiece("# Anew\n\nA fresh start.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_TRUE(spinUntil([&] { return lists(model, "Anew"); }, 10000));
}

TEST_F(PostsModelWatchTest, AProjectsFolderRenamedAwayIsWatchedAgainInItsPlace)
{
    const QString projects = PostStore::rootPath(home, PostStore::Root::projects);
    ASSERT_TRUE(QDir().rename(projects, home + "/projects-old"));
    ASSERT_TRUE(spinUntil([&] { return !lists(model, "Walk"); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return model.library().watcher().watchesEveryRoot(); }, 10000));

    PostStore::createPiece("# Anew\n\nA fresh start.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_TRUE(spinUntil([&] { return lists(model, "Anew"); }, 10000));
}

} // namespace
