// The mentor's start without a window: the column's and the sessions pane's
// steps, each view's coming and going, a new engine path and following the
// open piece, over the in-memory engine and a fixture Home.
#include "app/state/mentorstart.h"

#include "engine/mentorsessionmodel.h"
#include "faketransport.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "profiles/provisioningmodel.h"
#include "readsettings.h"
#include "testutil.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace engine;
using app::MentorStart;
using library::Post;
using Pane = MentorStart::Pane;
using testsupport::drainPosted;
using testsupport::ended;
using testsupport::FakeTransport;
using testsupport::Running;
using testsupport::spinUntil;
namespace PostStore = library::PostStore;

namespace {

foundation::JSONValue json(const char *text)
{
    return foundation::JSONValue::parse(text).value();
}

// A Home with the piece Walk open, a mentor over in-memory engines with the
// roster given, and the start over both.
class MentorStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(home);
        walk =
            PostStore::createPiece("# Walk\n\nFar.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
        posts.library().startWatching(home);
        QCoro::waitFor(posts.rescan());
        posts.piece().selectPiece(walk.id);
    }
    void TearDown() override
    {
        start.reset();
        posts.library().settleBackgroundWork();
        mentor.reset();
        drainPosted();
    }

    void make(bool testRun, const QList<SessionEntry> &roster = {})
    {
        MentorRoster::save(roster, dir.filePath("roster"));
        auto host = std::make_unique<EngineHost>();
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        host->makeTransport = [this](const QString &profile) {
            FakeTransport::Script script;
            script.answers.insert("session/new", json(R"({"sessionId":"new-1"})"));
            script.answers.insert("session/load", json(R"({"sessionId":"loaded"})"));
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        mentor = std::make_unique<MentorSessionModel>(std::move(host), std::nullopt, dir.filePath("roster"));
        mentor->setCwdProvider([] { return QStringLiteral("/"); });
        mentor->setPassReadinessWriter(settings);
        start = std::make_unique<MentorStart>(*mentor, posts, testRun, &provisioning);
        start->setStartEngine([this]() -> QCoro::Task<void> {
            ++starts;
            co_await mentor->chatEngine().start();
        });
    }
    // Shows pane and waits until its start has gone through its steps.
    void showAndSettle(Pane pane)
    {
        QSignalSpy ends(start.get(), &MentorStart::startEnded);
        start->paneShown(pane);
        ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty(); }));
        drainPosted();
    }
    std::optional<QString> active() const
    {
        return mentor->turns().activeEntry() ? std::optional<QString>(mentor->turns().activeEntry()->sessionID)
                                             : std::nullopt;
    }
    qsizetype loads() const { return made.empty() ? 0 : made.front()->requestMethods().count("session/load"); }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    Post walk;
    model::PostsModel posts;
    std::shared_ptr<testsupport::ReadSettings> settings = std::make_shared<testsupport::ReadSettings>();
    profiles::ProvisioningModel provisioning;
    std::unique_ptr<MentorSessionModel> mentor;
    std::vector<std::shared_ptr<FakeTransport>> made;
    std::unique_ptr<MentorStart> start;
    int starts = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<SessionEntry> roster{{"s-swim", "Swim", QString("Swim"), now},
                                     {"s-walk", "Walk", QString("Walk"), now}};
};

} // namespace

// Each view's steps up to where a test run, or a missing path, stops them.
TEST_F(MentorStartTest, EachViewStopsWhereItsStepsSay)
{
    struct Case {
        const char *name;
        Pane pane;
        bool testRun;
        std::optional<QString> path;
        bool readinessRead;
        bool started;
        std::optional<QString> active; // after the start
    };
    const std::vector<Case> cases{
        // The column reads the readiness also without a path, and follows
        // the open piece after the start.
        {"column, test run", Pane::mentor, true, "hermes", true, false, std::nullopt},
        {"column, no path", Pane::mentor, false, std::nullopt, true, false, std::nullopt},
        {"column", Pane::mentor, false, "hermes", true, true, "s-walk"},
        // The sessions pane resumes the first session instead.
        {"sessions, test run", Pane::sessions, true, "hermes", false, false, std::nullopt},
        {"sessions, no path", Pane::sessions, false, std::nullopt, false, false, std::nullopt},
        {"sessions", Pane::sessions, false, "hermes", false, true, "s-swim"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        made.clear();
        starts = 0;
        settings->reads = 0;
        make(c.testRun, roster);
        start->setBinaryPath(c.path);
        showAndSettle(c.pane);
        EXPECT_EQ(mentor->chatEngine().binaryPath(), c.path) << "the path reaches the mentor";
        EXPECT_EQ(settings->reads > 0, c.readinessRead);
        EXPECT_EQ(starts, c.started ? 1 : 0);
        EXPECT_EQ(mentor->chatEngine().phase().which(), c.started ? MentorPhase::Case::ready : MentorPhase::Case::idle);
        EXPECT_TRUE(spinUntil([&] { return !mentor->turns().replayingSessionID(); }));
        EXPECT_EQ(active(), c.active);
    }
}

// Each time a view comes on screen its start runs again: a running engine
// is not started again, the sessions pane resumes only when nothing is
// active, and the column follows only a title other than the one it last
// followed.
TEST_F(MentorStartTest, EveryShowRunsTheStartAndANewPathRunsItForTheViewsOnScreen)
{
    make(false, roster);
    start->setBinaryPath(QStringLiteral("hermes"));
    showAndSettle(Pane::mentor);
    ASSERT_EQ(active(), "s-walk");
    const qsizetype loaded = loads();

    // The sessions pane finds a session active: it resumes nothing.
    showAndSettle(Pane::sessions);
    EXPECT_EQ(active(), "s-walk");
    EXPECT_EQ(loads(), loaded);
    start->paneHidden(Pane::sessions);

    // Nothing active: the sessions pane's next show resumes the first.
    QCoro::waitFor(mentor->turns().follow(std::nullopt));
    showAndSettle(Pane::sessions);
    EXPECT_EQ(active(), "s-swim");

    // The column comes back on the title it followed: the session the
    // sessions pane shows stays, and nothing is loaded.
    start->paneHidden(Pane::mentor);
    const qsizetype shown = loads();
    showAndSettle(Pane::mentor);
    EXPECT_EQ(active(), "s-swim");
    EXPECT_EQ(loads(), shown);

    // A piece opened while it was away is followed when it comes back, and
    // so is the first one again.
    start->paneHidden(Pane::mentor);
    const Post lake =
        PostStore::createPiece("# Lake\n\nStill.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(lake.id);
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Lake"; }));
    EXPECT_EQ(active(), "s-swim") << "away, nothing is followed";
    showAndSettle(Pane::mentor);
    EXPECT_EQ(active(), std::nullopt) << "Lake has no session";
    start->paneHidden(Pane::mentor);
    posts.piece().selectPiece(walk.id);
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Walk"; }));
    showAndSettle(Pane::mentor);
    EXPECT_TRUE(spinUntil([&] { return active() == "s-walk" && !mentor->turns().replayingSessionID(); }));

    // A new path reaches the mentor and runs both starts again, which start
    // no second engine; a view away runs nothing.
    start->paneHidden(Pane::sessions);
    QSignalSpy ends(start.get(), &MentorStart::startEnded);
    const int before = starts;
    start->setBinaryPath(QStringLiteral("/opt/hermes/bin/hermes"));
    ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty(); }));
    drainPosted();
    EXPECT_EQ(mentor->chatEngine().binaryPath(), "/opt/hermes/bin/hermes");
    EXPECT_EQ(starts, before + 1);
    EXPECT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().first().value<Pane>(), Pane::mentor);
    EXPECT_EQ(made.size(), 1u);
}

// A view that leaves while its start waits for the engine drops the rest:
// the running engine with nothing active is neither followed nor resumed.
TEST_F(MentorStartTest, AViewLeavingDropsItsStart)
{
    for (Pane pane : {Pane::mentor, Pane::sessions}) {
        SCOPED_TRACE(pane == Pane::mentor ? "column" : "sessions");
        TearDown();
        made.clear();
        make(false, roster);
        mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
        ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
        QCoro::waitFor(mentor->turns().follow(std::nullopt));
        ASSERT_EQ(active(), std::nullopt);
        QPromise<void> release;
        release.start();
        start->setStartEngine([&]() -> QCoro::Task<void> {
            co_await release.future();
            co_await mentor->chatEngine().start();
        });
        start->setBinaryPath(QStringLiteral("hermes"));
        QSignalSpy ends(start.get(), &MentorStart::startEnded);
        start->paneShown(pane);
        drainPosted();
        start->paneHidden(pane);
        const qsizetype loaded = loads();
        release.finish();
        drainPosted();
        EXPECT_TRUE(ends.isEmpty());
        EXPECT_EQ(active(), std::nullopt);
        EXPECT_EQ(loads(), loaded) << "nothing followed or resumed";
        EXPECT_FALSE(start->isShown(pane));
    }
}

// While the column is on screen, a change of the open piece's title follows
// it; the title it came on screen with, another piece of the same title and
// any change while it is away ask nothing.
TEST_F(MentorStartTest, TheColumnFollowsTheOpenTitleWhileOnScreen)
{
    QList<SessionEntry> three = roster;
    three.append({"s-run", "Run", QString("Run"), now});
    make(true, three);
    mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
    ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
    ASSERT_EQ(active(), "s-swim");
    showAndSettle(Pane::mentor);
    EXPECT_EQ(active(), "s-swim") << "coming on screen is no change";

    const qsizetype before = loads();
    posts.writes().renamePiece(walk, "Run");
    ASSERT_TRUE(spinUntil([&] { return active() == "s-run" && !mentor->turns().replayingSessionID(); }));
    EXPECT_EQ(loads(), before + 1);

    const Post other =
        PostStore::createPiece("# Run\n\nAgain.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(other.id);
    drainPosted();
    EXPECT_EQ(MentorStart::targetedPost(&posts)->id, other.id);
    EXPECT_EQ(loads(), before + 1);

    start->paneHidden(Pane::mentor);
    posts.writes().renamePiece(other, "Swim");
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Swim"; }));
    drainPosted();
    EXPECT_EQ(loads(), before + 1) << "away, nothing is followed";
}

// The open piece: found by id among the listed pieces; none for an outside
// file or no library.
TEST_F(MentorStartTest, TheTargetedPostIsTheListedPieceOpenInTheEditor)
{
    make(true);
    EXPECT_EQ(MentorStart::targetedPost(&posts)->id, walk.id);
    EXPECT_EQ(MentorStart::targetedPost(nullptr), std::nullopt);
    posts.piece().openExternalFile(QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("loose.md"), "# Loose\n")));
    ASSERT_TRUE(spinUntil([&] { return !MentorStart::targetedPost(&posts); }));
    EXPECT_EQ(start->openTitle(), std::nullopt);
}

// A first launch makes the profiles while the column reads the readiness:
// it is read again when the provisioning ends.
TEST_F(MentorStartTest, TheReadinessIsReadAgainWhenProvisioningEnds)
{
    make(true);
    showAndSettle(Pane::mentor);
    const int read = settings->reads;
    QTemporaryDir payload;
    QCoro::Task<void> running =
        provisioning.run(std::nullopt, payload.path() + "/profiles", payload.path(), payload.path() + "/master");
    ASSERT_TRUE(spinUntil([&] { return settings->reads > read; }));
    QCoro::waitFor(std::move(running));
}

// A research note of the session the open piece follows (its newest session,
// or the Pass run on it) goes to that piece's own folder, found where it is
// now before a write; a note of any other session has no such folder.
TEST_F(MentorStartTest, TheSessionsPieceFolderIsTheOpenPiecesForTheSessionItFollows)
{
    make(true, roster);
    mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
    ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
    const QString folder = *PostStore::folderPath(walk.id, home);
    EXPECT_EQ(start->sessionPieceFolder("s-walk", false), folder);
    EXPECT_EQ(start->sessionPieceFolder("s-swim", false), std::nullopt);
    EXPECT_EQ(start->sessionPieceFolder(MentorSessionModel::passKey, false), std::nullopt) << "no Pass has run";

    Running<bool> pass(ended(posts.passes().runPass(library::PassKind::pass1, *mentor)));
    ASSERT_TRUE(spinUntil([&] { return made.size() > 1 && made.back()->waiting("session/prompt") == 1; }));
    EXPECT_EQ(active(), MentorSessionModel::passKey);
    EXPECT_EQ(start->sessionPieceFolder(MentorSessionModel::passKey, false), folder);
    made.back()->answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(pass.value());

    // Renamed by another program: a write finds the folder where it is now.
    const QString renamed = folder + "-renamed";
    ASSERT_TRUE(QDir().rename(folder, renamed));
    EXPECT_EQ(start->sessionPieceFolder("s-walk", true), renamed);
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<Post> open = MentorStart::targetedPost(&posts);
        return open && open->id == "walk-renamed";
    }));
    EXPECT_EQ(start->sessionPieceFolder("s-walk", false), renamed);

    // No piece open: none.
    posts.piece().openExternalFile(QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("loose.md"), "# Loose\n")));
    ASSERT_TRUE(spinUntil([&] { return !MentorStart::targetedPost(&posts); }));
    EXPECT_EQ(start->sessionPieceFolder("s-walk", true), std::nullopt);
}
