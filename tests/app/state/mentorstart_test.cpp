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
#include "review/piecerecord.h"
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
// active, and the column leaves a session the writer picked beside the piece
// until another piece is opened, and follows the open piece otherwise.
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

    // The writer picks another session there: the column comes back to it,
    // and nothing is loaded.
    const SessionEntry swim = roster.first();
    start->pickSession(swim.sessionID, [this, swim]() -> QCoro::Task<void> { co_await mentor->turns().resume(swim); });
    ASSERT_TRUE(spinUntil([&] { return active() == "s-swim" && !mentor->turns().replayingSessionID(); }));
    EXPECT_EQ(start->keptSession(), "s-swim");
    start->paneHidden(Pane::sessions);
    start->paneHidden(Pane::mentor);
    const qsizetype shown = loads();
    showAndSettle(Pane::mentor);
    EXPECT_EQ(active(), "s-swim");
    EXPECT_TRUE(start->columnShowsActive());
    EXPECT_EQ(loads(), shown);

    // A piece opened while it was away ends the pick; it has no session:
    // the column shows the prompt and leaves the active session alone. The
    // first piece again is followed.
    start->paneHidden(Pane::mentor);
    const Post lake =
        PostStore::createPiece("# Lake\n\nStill.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(lake.id);
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Lake"; }));
    EXPECT_EQ(start->keptSession(), std::nullopt);
    showAndSettle(Pane::mentor);
    EXPECT_EQ(active(), "s-swim") << "Lake has no session";
    EXPECT_FALSE(start->columnShowsActive());
    EXPECT_EQ(loads(), shown);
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
// the engine comes up with the newest session (its own start), and nothing
// is followed or resumed after it.
TEST_F(MentorStartTest, AViewLeavingDropsItsStart)
{
    for (Pane pane : {Pane::mentor, Pane::sessions}) {
        SCOPED_TRACE(pane == Pane::mentor ? "column" : "sessions");
        TearDown();
        made.clear();
        make(false, roster);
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
        release.finish();
        ASSERT_TRUE(spinUntil([&] {
            return mentor->chatEngine().phase() == MentorPhase::ready() && !mentor->turns().replayingSessionID();
        }));
        drainPosted();
        EXPECT_TRUE(ends.isEmpty());
        EXPECT_EQ(active(), "s-swim");
        EXPECT_EQ(loads(), 1) << "the engine's own start only";
        EXPECT_FALSE(start->isShown(pane));
    }
}

// While the column is on screen it follows the open piece: at once when it
// comes on screen, and on each change of the piece's title; another piece
// of the same title asks nothing, and nothing is followed while it is away.
// Only another piece counts as another piece opened, not its retitle.
TEST_F(MentorStartTest, TheColumnFollowsTheOpenPieceWhileOnScreen)
{
    QList<SessionEntry> three = roster;
    three.append({"s-run", "Run", QString("Run"), now});
    make(true, three);
    mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
    ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
    ASSERT_EQ(active(), "s-swim");
    QSignalSpy another(start.get(), &MentorStart::anotherPieceOpened);
    showAndSettle(Pane::mentor);
    EXPECT_TRUE(spinUntil([&] { return active() == "s-walk" && !mentor->turns().replayingSessionID(); }))
        << "followed on coming on screen, also in a test run";

    // Retitled in the Rename sheet, the piece keeps its session: it is the
    // newest of the new title now.
    const qsizetype before = loads();
    posts.writes().renamePiece(walk, "Run");
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Run"; }));
    drainPosted();
    EXPECT_EQ(active(), "s-walk");
    EXPECT_EQ(mentor->turns().activeEntry()->pieceTitle, "Run");
    EXPECT_EQ(loads(), before);
    EXPECT_TRUE(start->columnShowsActive());
    EXPECT_TRUE(another.isEmpty()) << "a retitle is the same piece";

    const Post other =
        PostStore::createPiece("# Run\n\nAgain.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(other.id);
    drainPosted();
    EXPECT_EQ(MentorStart::targetedPost(&posts)->id, other.id);
    EXPECT_EQ(another.size(), 1);
    EXPECT_EQ(loads(), before);

    // The renamed Walk still carries Run: its sessions stay with it.
    start->paneHidden(Pane::mentor);
    posts.writes().renamePiece(other, "Swim");
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Swim"; }));
    drainPosted();
    EXPECT_EQ(mentor->sessionRoster().sessionID("Run"), "s-walk");
    EXPECT_EQ(loads(), before) << "away, nothing is followed";
    start->paneShown(Pane::mentor);
    EXPECT_TRUE(spinUntil([&] { return active() == "s-swim" && !mentor->turns().replayingSessionID(); }));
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

// The pieces a research note may go to: those whose title is its
// session's piece title, listed or left out of the list for their folder's
// name, whether open or not; none for a session about no piece. The Pass's
// transcript is about the piece it ran on.
TEST_F(MentorStartTest, TheSessionsPiecesAreThoseOfItsTitle)
{
    const auto paths = [this](const QString &key) -> std::optional<QStringList> {
        const std::optional<QList<library::PieceFolder>> pieces = start->sessionPieces(key).titled;
        if (!pieces)
            return std::nullopt;
        QStringList folders;
        for (const library::PieceFolder &piece : *pieces)
            folders.append(piece.path());
        return folders;
    };
    QList<SessionEntry> four = roster;
    four.append({"s-loose", "Loose", std::nullopt, now});
    make(true, four);
    mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
    ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
    const QString folder = *PostStore::folderPath(walk.id, home);
    EXPECT_EQ(paths("s-walk"), QStringList{folder});
    EXPECT_EQ(start->sessionPieces("s-walk").titled->first().identity(), PostStore::folderIdentity(folder))
        << "each piece carries the folder at its place";
    EXPECT_EQ(paths("s-swim"), QStringList()) << "no piece is titled Swim";
    EXPECT_EQ(paths("s-loose"), std::nullopt);
    EXPECT_EQ(paths("s-unknown"), std::nullopt);
    EXPECT_EQ(paths(MentorSessionModel::passKey), std::nullopt) << "no Pass has run";

    Running<bool> pass(ended(posts.passes().runPass(library::PassKind::pass1, *mentor)));
    ASSERT_TRUE(spinUntil([&] { return made.size() > 1 && made.back()->waiting("session/prompt") == 1; }));
    EXPECT_EQ(active(), MentorSessionModel::passKey);
    EXPECT_EQ(start->keptSession(), MentorSessionModel::passKey);
    EXPECT_EQ(paths(MentorSessionModel::passKey), QStringList{folder});
    made.back()->answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(pass.value());

    // Another Walk under the same folder name, which the list leaves out,
    // and no piece open.
    const QString namesake = home + "/projects/Letters/" + walk.id;
    testsupport::writeFile(namesake + "/post.md", "# Walk\n\nNear.\n");
    posts.piece().openExternalFile(QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("loose.md"), "# Loose\n")));
    QCoro::waitFor(posts.rescan());
    ASSERT_TRUE(spinUntil([&] { return !posts.library().hiddenDuplicates().isEmpty(); }));
    EXPECT_EQ(paths("s-walk"), (QStringList{folder, namesake}));
}

namespace {

QStringList pathsOf(const std::optional<QList<library::PieceFolder>> &folders)
{
    QStringList paths;
    for (const library::PieceFolder &folder : folders.value_or(QList<library::PieceFolder>()))
        paths.append(folder.path());
    return paths;
}

// Whether another piece carries the renamed piece's old title.
class RenameSheetRetitle : public MentorStartTest, public ::testing::WithParamInterface<bool> {};

} // namespace

// A retitle in the Rename sheet carries the piece's sessions (the roster on
// disk, the active entry) unless another readable piece still carries the
// old title; either way the folder it left is remembered, following the
// piece through a second rename. A heading edited in place changes no
// entry.
TEST_P(RenameSheetRetitle, CarriesThePiecesSessionsUnlessANamesakeKeepsTheTitle)
{
    const bool namesake = GetParam();
    {
        std::optional<QString> namesakeFolder;
        if (namesake) {
            // Under a folder name of its own: the list shows both.
            namesakeFolder = home + "/projects/Letters/walk-letter";
            testsupport::writeFile(*namesakeFolder + "/post.md", "# Walk\n\nNear.\n");
            QCoro::waitFor(posts.rescan());
        }
        make(true, roster);
        mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
        ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
        showAndSettle(Pane::mentor);
        ASSERT_TRUE(spinUntil([&] { return active() == "s-walk" && !mentor->turns().replayingSessionID(); }));
        const QString from = *PostStore::folderPath(walk.id, home);
        const library::PieceFolder before = library::PieceFolder::at(from);

        posts.writes().renamePiece(walk, "Long Walk");
        ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Long Walk"; }));
        drainPosted();
        const QString to = home + "/projects/Essays/long-walk";
        const std::optional<QString> title = namesake ? QString("Walk") : QString("Long Walk");
        EXPECT_EQ(mentor->sessionRoster().entries().last().pieceTitle, title);
        EXPECT_EQ(MentorRoster::load(dir.filePath("roster")), mentor->sessionRoster().entries()) << "saved";
        EXPECT_EQ(mentor->turns().activeEntry()->pieceTitle, title);
        EXPECT_EQ(start->columnShowsActive(), !namesake);
        // The pieces of the title as listed after the rename.
        QCoro::waitFor(posts.rescan());
        const review::ResearchNotes::SessionPieces pieces = start->sessionPieces("s-walk");
        EXPECT_EQ(pathsOf(pieces.titled), namesake ? QStringList{*namesakeFolder} : QStringList{to});
        ASSERT_EQ(pieces.renamed.size(), 1);
        EXPECT_EQ(pieces.renamed.first().from, from);
        EXPECT_EQ(pieces.renamed.first().to.path(), to);
        EXPECT_EQ(pieces.renamed.first().to.identity(), before.identity());

        // Renamed again: both places it left name where it is now.
        const Post renamed = *MentorStart::targetedPost(&posts);
        posts.writes().renamePiece(renamed, "Longest Walk");
        ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Longest Walk"; }));
        const review::ResearchNotes::SessionPieces again = start->sessionPieces("s-walk");
        ASSERT_EQ(again.renamed.size(), 2);
        for (const review::ResearchNotes::RenamedFolder &record : again.renamed)
            EXPECT_EQ(record.to.path(), home + "/projects/Essays/longest-walk");
        EXPECT_EQ(mentor->turns().activeEntry()->pieceTitle, namesake ? QString("Walk") : QString("Longest Walk"));
    }

    // A heading edited in the editor: no entry changes.
    const QList<SessionEntry> entries = mentor->sessionRoster().entries();
    posts.piece().session()->textDidChange("# Walking\n\nFar.\n");
    EXPECT_TRUE(posts.piece().flushAll());
    QCoro::waitFor(posts.rescan());
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Walking"; }));
    EXPECT_EQ(mentor->sessionRoster().entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(MentorStartTest, RenameSheetRetitle, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Namesake" : "NoNamesake"); });

// The record of a session made for the open piece follows its folder
// through the Rename sheet, the Move sheet and an outside rename its
// session follows, and a relaunch reads it back; a same-titled piece of
// another Home with a session of its own keeps it, and holds no retitle
// back.
TEST_F(MentorStartTest, ThePiecesRecordFollowsItsFolder)
{
    const QString otherHome = dir.path() + "/OtherHome";
    QDir().mkpath(otherHome);
    const Post otherWalk = PostStore::createPiece("# Walk\n\nElsewhere.\n", "Essays", Post::ContentType::post,
                                                  Post::Origin::writer, otherHome);
    const library::PieceFolder otherFolder = library::PieceFolder::at(*PostStore::folderPath(otherWalk.id, otherHome));
    make(true, {{"s-other", "Other walk", QString("Walk"), now}, {"s-loose", "Loose", std::nullopt, now}});
    mentor->sessionRoster().pieces().add("s-other", otherFolder);
    mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
    ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
    ASSERT_TRUE(Running(mentor->turns().newSession("New Session", "Walk", start->openPlace())).value());
    ASSERT_EQ(active(), "new-1");
    const library::PieceFolder first = *start->openPlace();
    EXPECT_EQ(mentor->sessionRoster().pieces().pieceOf("new-1"), first);
    const QByteArray roster = testsupport::readFile(dir.filePath("roster/sessions.json"));

    const auto followedTo = [this](const QString &path) {
        drainPosted();
        const std::optional<library::PieceFolder> recorded =
            review::PieceRecord(dir.filePath("roster")).pieceOf("new-1");
        return recorded && recorded->path() == path && recorded->identity() == PostStore::folderIdentity(path)
               && start->columnShowsActive();
    };
    // The Rename sheet.
    posts.writes().renamePiece(walk, "Long Walk");
    ASSERT_TRUE(spinUntil([&] { return start->openTitle() == "Long Walk"; }));
    EXPECT_TRUE(followedTo(home + "/projects/Essays/long-walk"));
    EXPECT_EQ(mentor->sessionRoster().entries().first().pieceTitle, "Long Walk");
    QByteArray retitled = roster;
    retitled.replace(retitled.indexOf(R"("pieceTitle":"Walk")"), 19, R"("pieceTitle":"Long Walk")");
    EXPECT_EQ(testsupport::readFile(dir.filePath("roster/sessions.json")), retitled) << "only the title changes";
    EXPECT_EQ(mentor->sessionRoster().entries().at(1).pieceTitle, "Walk") << "the other Home's own";
    EXPECT_EQ(mentor->sessionRoster().sessionFor(otherFolder, "Walk"), "s-other");

    // The Move sheet.
    PostStore::createProject("Letters", home);
    QCoro::waitFor(posts.rescan());
    posts.writes().movePiece(*MentorStart::targetedPost(&posts), "Letters");
    ASSERT_TRUE(spinUntil([&] { return followedTo(home + "/projects/Letters/long-walk"); }));

    // Another program renames it; its session follows.
    ASSERT_TRUE(QDir().rename(home + "/projects/Letters/long-walk", home + "/projects/Letters/longer-walk"));
    posts.piece().session()->locatePiece();
    ASSERT_TRUE(spinUntil([&] { return followedTo(home + "/projects/Letters/longer-walk"); }));
    EXPECT_EQ(review::PieceRecord(dir.filePath("roster")).recordOf(first)->renamedFrom,
              (QStringList{first.path(), home + "/projects/Essays/long-walk", home + "/projects/Letters/long-walk"}));

    // Relaunched: the column shows it beside its piece, by its folder.
    start.reset();
    mentor.reset();
    make(true, MentorRoster::load(dir.filePath("roster")));
    mentor->chatEngine().setBinaryPath(QStringLiteral("hermes"));
    ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
    showAndSettle(Pane::mentor);
    EXPECT_TRUE(spinUntil([&] { return active() == "new-1" && start->columnShowsActive(); }));
    EXPECT_EQ(mentor->sessionRoster().pieces().pieceOf("s-other"), otherFolder);
}

// Archive, Restore and a project's unarchive move the record with the
// folder; the places it left stay known.
TEST_F(MentorStartTest, ArchiveAndRestoreMoveThePiecesRecord)
{
    make(true, {{"s-walk", "Walk", QString("Walk"), now}});
    const QString live = home + "/projects/Essays/walk";
    const QString archived = home + "/archive/Essays/walk";
    mentor->sessionRoster().pieces().add("s-walk", library::PieceFolder::at(live));
    const auto recorded = [this] {
        return review::PieceRecord(dir.filePath("roster")).pieceOf("s-walk").value_or(library::PieceFolder(QString()));
    };
    const auto row = [this]() -> std::optional<Post> {
        QCoro::waitFor(posts.rescan());
        for (const Post &post : posts.library().posts())
            if (post.id == "walk")
                return post;
        return std::nullopt;
    };

    posts.writes().archivePiece(*row());
    EXPECT_EQ(recorded(), library::PieceFolder::at(archived));
    posts.writes().restorePiece(*row());
    EXPECT_EQ(recorded(), library::PieceFolder::at(live));
    posts.writes().archivePiece(*row());
    ASSERT_EQ(recorded(), library::PieceFolder::at(archived));
    posts.writes().unarchiveProject("Essays");
    EXPECT_EQ(recorded(), library::PieceFolder::at(live));
    EXPECT_EQ(review::PieceRecord(dir.filePath("roster")).recordOf(library::PieceFolder::at(live))->renamedFrom,
              QStringList{archived});
    EXPECT_EQ(mentor->sessionRoster().sessionFor(library::PieceFolder::at(live), "Another title"), "s-walk");
}
