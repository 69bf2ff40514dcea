// Passes and Blind Reads run from the library model, on a mentor whose
// engines are in-memory fakes.
#include "model/postsmodel.h"

#include "engine/mentorsessionmodel.h"
#include "engine/passinstructions.h"
#include "faketransport.h"
#include "library/frontmatter.h"
#include "library/piececontents.h"
#include "library/postscan.h"
#include "library/poststore.h"
#include "readsettings.h"
#include "review/fixcardstore.h"
#include "review/learnings.h"
#include "review/passunderway.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using engine::EngineHost;
using engine::MentorSessionModel;
using engine::SessionRow;
using foundation::JSONValue;
using library::PassKind;
using library::Post;
using model::OpenPiece;
using model::PassRunner;
using model::PostsLibrary;
using model::PostsModel;
namespace PostStore = library::PostStore;
using testsupport::FakeTransport;
using testsupport::Running;
using testsupport::spinUntil;

JSONValue json(const char *text)
{
    // The literals passed here are meant to be valid JSON; the parse result is taken with value()
    // unchecked.
    return JSONValue::parse(text).value();
}

JSONValue stopReason(const QString &reason)
{
    // The fakes answer session/prompt with an object holding only stopReason, e.g. "end_turn",
    // "refusal" or "cancelled" below.
    return JSONValue::Object{{"stopReason", reason}};
}

// Settings with one provider on both Pass profiles and no key for it.
std::shared_ptr<testsupport::ReadSettings> keylessSettings(profiles::ModelProvider provider)
{
    auto settings = std::make_shared<testsupport::ReadSettings>();
    // The lambda ignores the surface it is asked about, so every profile surface gets the same
    // provider with its default model.
    settings->model = [provider](profiles::ProfileSurface) {
        return std::optional(
            profiles::SettingsWriting::StoredModel{{provider, provider.defaultModel(), std::nullopt}, std::nullopt});
    };
    return settings;
}

class PassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mentor is made last and its chat engine must reach ready; several refusals under
        // test depend on that state.
        openLibrary();
        swim = piece("# Swim\n\nThe water was cold.\n");
        makeMentor();
        ASSERT_TRUE(Running(testsupport::ended(mentor->chatEngine().start())).value());
        ASSERT_EQ(mentor->chatEngine().phase(), MentorSessionModel::Phase::ready());
    }
    void TearDown() override
    {
        // Background scans are settled and the mentor and its transports destroyed before posted
        // events are drained, so queued work runs while the fixture's remaining members still
        // exist.
        model.library().settleBackgroundWork();
        mentor.reset();
        testsupport::drainPosted();
    }

    // A writer's first draft in the project Essays.
    Post piece(const QString &text) const
    {
        // Every piece the tests create this way is a post by the writer in the project Essays.
        return PostStore::createPiece(text, "Essays", Post::ContentType::post, Post::Origin::writer, home);
    }
    // home with walk in it, open.
    void openLibrary()
    {
        QDir().mkpath(home);
        walk = piece("# Walk\n\nWe walked quite far.\n");
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
        // Leaves Walk selected with an open session, the state most tests start from; it is run
        // again for each case that needs a fresh Home.
        model.piece().selectPiece(walk.id);
    }

    void makeMentor()
    {
        auto host = std::make_unique<EngineHost>();
        // The host reports no recorded engine version.
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        // The first engine of a mentor is its chat engine; the one-shot
        // engines after it answer only the handshake by themselves.
        bool chatMade = false;
        // chatMade is captured by value into a mutable lambda, so the flag lives in the lambda the
        // host keeps, and each new mentor starts with its own. The first transport is scripted to
        // answer session/new and session/load; later one-shot transports get an empty script.
        // Every transport is kept in made, and chat points at the first.
        host->makeTransport = [this, chatMade](const QString &profile) mutable {
            FakeTransport::Script script;
            if (!chatMade) {
                script.answers.insert("session/new", json(R"({"sessionId":"mentor-1"})"));
                script.answers.insert("session/load", json(R"({"sessionId":"mentor-1"})"));
            }
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            if (!chatMade)
                chat = made.back();
            chatMade = true;
            return made.back();
        };
        mentor =
            std::make_unique<MentorSessionModel>(std::move(host), QStringLiteral("hermes"), dir.filePath("roster"));
        mentor->setCwdProvider([] { return QStringLiteral("/"); });
    }

    // The one-shot engine once the run has asked it for a session, which it
    // answers; then the prompt it was sent.
    FakeTransport &passEngine()
    {
        // Waits until the host holds a one-shot engine and the newest transport has a pending
        // session/new to answer; answer returns false until that request is waiting.
        EXPECT_TRUE(spinUntil([&] {
            return mentor->chatEngine().host().oneShot()
                   && made.back()->answer("session/new", json(R"({"sessionId":"p-1"})"));
        }));
        // Then waits for exactly one prompt to be pending. The newest transport is taken to be the
        // Pass's one-shot engine.
        EXPECT_TRUE(spinUntil([&] { return made.back()->waiting("session/prompt") == 1; }));
        return *made.back();
    }
    static QString promptText(const FakeTransport &engine)
    {
        // The text of the first prompt block in the last request the engine received.
        return engine.requests.back().params->member("prompt")->toArray().value(0).member("text")->toString();
    }

    // Dereferenced unchecked, so the piece must have a folder in the current home.
    QString folder(const Post &post) const { return *PostStore::folderPath(post.id, home); }
    QString postFile(const Post &post) const { return QDir(folder(post)).filePath("post.md"); }
    QString snapshotFile(const Post &post, int n) const
    {
        // One snapshot per Pass kind: pass-1.md for Pass 1, pass-2.md for Pass 2.
        return QDir(folder(post)).filePath(QStringLiteral("passes/pass-%1.md").arg(n));
    }
    // The stored state as written in the file, e.g. "First Draft" or "Pass-1 Done".
    QString passState(const Post &post) const { return PostStore::readPiece(post.id, home).passState.rawValue(); }
    // A way the Pass's turn ends, on its one-shot engine.
    struct TurnEnd {
        const char *name;
        std::function<void(FakeTransport &)> end;
    };
    // The turn refused, cancelled or failed: nothing to advance by.
    static std::vector<TurnEnd> unansweredEnds()
    {
        // None of these ends with end_turn; each needs a prompt already waiting on the engine.
        return {
            {"refused", [](FakeTransport &e) { ASSERT_TRUE(e.answer("session/prompt", stopReason("refusal"))); }},
            {"cancelled", [](FakeTransport &e) { ASSERT_TRUE(e.answer("session/prompt", stopReason("cancelled"))); }},
            {"failed", [](FakeTransport &e) { ASSERT_TRUE(e.fail("session/prompt", "-32603: lost")); }},
        };
    }
    // Used after a rename, e.g. essays("long-walk") for the piece retitled Long Walk.
    QString essays(const QString &name) const { return home + "/projects/Essays/" + name; }
    // One card as the engine files it through the tool server, at when.
    static void fileEngineCard(const QString &folder, const QDateTime &when)
    {
        review::FixCardStore::Input card;
        card.pattern = "Filler";
        card.problem = "Hedges.";
        card.anchor.quote = "quite";
        card.emitter = review::FixCardStore::StoredFixCard::Emitter::engine;
        // Exactly one card is written, quoting "quite" from Walk's text and stamped at when. The
        // cases below file one now, or an hour earlier to stand for a card from an earlier Pass.
        ASSERT_EQ(review::FixCardStore::write(folder + "/post.md", {card}, when).size(), 1);
    }
    // The Pass counter the learning clock keeps under "posts".
    qint64 passCount() const { return review::LearningPassClock::readPassCounts(home).value("posts"); }
    QStringList rows() const
    {
        QStringList out;
        // Only the text rows of the "pass" transcript; empty when that transcript does not exist.
        if (const MentorSessionModel::SessionTranscript *transcript = mentor->turns().transcript("pass"))
            for (const SessionRow &row : transcript->rows)
                if (const auto *text = std::get_if<SessionRow::Text>(&row.content))
                    out << text->text;
        return out;
    }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    Post walk;
    Post swim;
    PostsModel model;
    // Every transport the host made, in order of creation; made.size() is compared before and
    // after a run to show whether an engine was started.
    std::vector<std::shared_ptr<FakeTransport>> made;
    std::shared_ptr<FakeTransport> chat;
    std::unique_ptr<MentorSessionModel> mentor;
};

TEST_F(PassTest, RefusalsNameTheirReasonAndTouchNothing)
{
    const QString notSaved = "Open a saved post to run a pass.";
    // Kept outside the case so the streaming chat turn outlives the refused run and can be
    // finished afterwards.
    std::optional<Running<engine::TurnOutcome>> chatTurn;
    struct Case {
        const char *name;
        std::function<void()> setUp;
        QString message;
    };
    const std::vector<Case> cases{
        {"a draft is open", [&] { model.piece().newPostDraft(); }, notSaved},
        {"an outside file is open",
         [&] {
             const QString file = dir.path() + "/outside.md";
             testsupport::writeFile(file, "# Outside\n");
             model.piece().openExternalFile(QUrl::fromLocalFile(file));
             ASSERT_NE(model.piece().externalSession(), nullptr);
         },
         notSaved},
        {"an outline the editor would lose lines of",
         [&] {
             // A prose line between bullets is a line the outline editor would lose, so the guard
             // takes the piece instead of a session.
             const Post outline = PostStore::createPiece("- One\nstray prose\n- Two\n", "Essays",
                                                         Post::ContentType::outline, Post::Origin::writer, home);
             QCoro::waitFor(model.rescan());
             model.piece().selectPiece(outline.id);
             ASSERT_EQ(model.piece().outlineGuardPieceID(), outline.id);
         },
         notSaved},
        {"the mentor is not ready", [&] { makeMentor(); },
         "The mentor engine isn't ready — wait for it or restart it."},
        {"the mentor streams a chat turn",
         [&] {
             chatTurn.emplace(mentor->turns().send("hello", std::nullopt));
             ASSERT_TRUE(spinUntil([&] { return chat->waiting("session/prompt") == 1; }));
         },
         "The mentor is mid-reply — stop it or wait."},
        {"Pass 2's provider has no key",
         [&] {
             // After the refresh, Pass 2's readiness reports the missing z.ai key.
             mentor->setPassReadinessWriter(keylessSettings(profiles::ModelProvider::zai));
             QCoro::waitFor(mentor->refreshPassReadiness());
         },
         "Pass 2 needs a z.ai API key — add it in Settings → Provider Keys."},
        // Last: the conflict stays on the open piece.
        {"the open text cannot be saved",
         [&] {
             model.piece().session()->textDidChange("# Walk\n\nMine.\n");
             testsupport::writeFile(postFile(walk), "---\ntype: post\n---\n# Walk\n\nTheirs.\n");
         },
         "This piece changed on disk underneath you — answer the reload question first."},
    };
    for (const Case &c : cases) {
        // The setup order matters: Walk is reselected and the case applied before the engine count
        // is taken. The run must then end at once, without starting an engine or writing anything.
        SCOPED_TRACE(c.name);
        model.piece().selectPiece(walk.id);
        c.setUp();
        const std::size_t engines = made.size();
        Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass2, *mentor)));
        EXPECT_TRUE(run.done());
        EXPECT_EQ(model.library().lastError(), c.message);
        EXPECT_EQ(model.passes().runningPass(), std::nullopt);
        EXPECT_EQ(made.size(), engines);
        // A refused run writes no snapshot folder and no cards.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder(walk)).filePath("passes")));
        EXPECT_FALSE(QFileInfo::exists(QDir(folder(walk)).filePath("cards")));
        EXPECT_EQ(passState(walk), "First Draft");
        if (chatTurn) {
            // The chat turn must end before the mentor it belongs to is replaced below.
            ASSERT_TRUE(chat->answer("session/prompt", stopReason("end_turn")));
            chatTurn->wait();
            chatTurn.reset();
        }
        // A fresh, started mentor each round keeps one case's mentor state from leaking into the
        // next.
        makeMentor();
        ASSERT_TRUE(Running(testsupport::ended(mentor->chatEngine().start())).value());
        ASSERT_EQ(mentor->chatEngine().phase(), MentorSessionModel::Phase::ready());
    }
}

TEST_F(PassTest, APassAnsweredByTheEngineAdvancesThePieceItStartedOn)
{
    // Readiness was never evaluated (unknown): the Pass runs.
    ASSERT_EQ(mentor->readiness(PassKind::pass1), engine::PassReadiness::unknown());
    const QString typed = "# Walk\n\nWe walked — quite far — and it was, in the realm of walks, long.\n";
    // The edit is only in the session; the run must save it before doing anything else.
    model.piece().session()->textDidChange(typed);
    Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass1, *mentor)));
    // runPass has already saved, snapshotted, measured and linted when it first waits on the
    // engine, so the checks below hold before any answer.
    EXPECT_EQ(model.passes().runningPass(), PassKind::pass1);
    // The typed text was saved first, and is what the Pass starts from.
    EXPECT_EQ(PostStore::readText(walk.id, home), typed);
    EXPECT_EQ(testsupport::readText(snapshotFile(walk, 1)), typed);
    const library::Frontmatter front =
        library::PostFrontmatter::parseFrontmatter(testsupport::readText(postFile(walk)));
    // The statistics went into the piece's front matter.
    EXPECT_TRUE(front.contains("stats_burstiness"));
    EXPECT_FALSE(review::FixCardStore::cardsForPiece(folder(walk)).isEmpty()) << "the lint's cards";

    FakeTransport &engine = passEngine();
    EXPECT_EQ(engine.profile, "pennora-pass1");
    // The prompt is built from the Pass kind and the post file's URL.
    EXPECT_EQ(promptText(engine), engine::instructionText(PassKind::pass1, QUrl::fromLocalFile(postFile(walk)), false));
    EXPECT_EQ(mentor->turns().activeEntry()->name, "Pass 1 · Walk");
    // Refused while it runs, even though the mentor streams too.
    for (const auto &second : {std::function([&] { return model.passes().runPass(PassKind::pass2, *mentor); }),
                               std::function([&] { return model.passes().runBlindRead(*mentor); })}) {
        Running<bool> refused(testsupport::ended(second()));
        EXPECT_TRUE(refused.done());
        EXPECT_EQ(model.library().lastError(), "A pass is already running.");
        EXPECT_FALSE(model.passes().runningBlindRead());
    }
    // The advance must follow the piece the Pass started on, not the one open when it ends.
    model.piece().selectPiece(swim.id); // another piece is open when the Pass ends
    ASSERT_TRUE(engine.answer("session/prompt", stopReason("end_turn")));
    run.wait();

    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(model.passes().runningPass(), std::nullopt);
    EXPECT_EQ(passState(walk), "Pass-1 Done");
    EXPECT_EQ(passState(swim), "First Draft");
    // The learning clock counted this one answered Pass.
    EXPECT_EQ(passCount(), 1);
    // The listing catches up only after the model notices the write, so the check spins.
    EXPECT_TRUE(spinUntil([&] {
        return std::any_of(model.library().posts().begin(), model.library().posts().end(),
                           [&](const Post &p) { return p.id == walk.id && p.passState == Post::PassState::pass1Done; });
    }));
}

// A piece of the open one's name arrives in a project walked before it (the
// list now shows that one): the Pass still snapshots, measures, lints and
// advances the open piece's own folder, under its own title, and never
// touches the other.
TEST_F(PassTest, APassWorksTheOpenFolderNeverItsNamesake)
{
    // The same id in project A, which is walked before Essays, so the listing shows the namesake.
    const QString mine = PostStore::rootPath(home, PostStore::Root::projects) + "/Essays/" + walk.id;
    const QString namesake = PostStore::rootPath(home, PostStore::Root::projects) + "/A/" + walk.id;
    const QByteArray theirs =
        "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Their walk\n\nThey walked.\n";
    testsupport::writeFile(namesake + "/post.md", theirs);
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(model.library().postAt(namesake));
    // The listing has no entry at the open piece's own path, only at the namesake's.
    ASSERT_FALSE(model.library().postAt(mine));

    const QString typed = "# Walk\n\nWe walked — quite far — and it was, in the realm of walks, long.\n";
    model.piece().session()->textDidChange(typed);
    Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass1, *mentor)));
    FakeTransport &engine = passEngine();
    EXPECT_EQ(mentor->turns().activeEntry()->name, "Pass 1 · Walk");
    EXPECT_EQ(promptText(engine),
              engine::instructionText(PassKind::pass1, QUrl::fromLocalFile(mine + "/post.md"), false));
    ASSERT_TRUE(engine.answer("session/prompt", stopReason("end_turn")));
    run.wait();
    EXPECT_EQ(model.library().lastError(), std::nullopt);

    EXPECT_EQ(testsupport::readText(mine + "/passes/pass-1.md"), typed);
    const QString file = testsupport::readText(mine + "/post.md");
    const library::Frontmatter front = library::PostFrontmatter::parseFrontmatter(file);
    EXPECT_EQ(front.value("pass_state"), "Pass-1 Done");
    EXPECT_TRUE(front.contains("stats_burstiness"));
    EXPECT_TRUE(file.endsWith(typed));
    EXPECT_FALSE(review::FixCardStore::cardsForPiece(mine).isEmpty()) << "the lint's cards";
    EXPECT_EQ(testsupport::readFile(namesake + "/post.md"), theirs);
    // The namesake folder still holds only its post.md, unchanged.
    EXPECT_EQ(testsupport::entries(namesake), QStringList{"post.md"});

    // The Blind Read reads the open folder's snapshot and runs under its title.
    model.piece().session()->textDidChange(typed + "Edited since.\n");
    Running<bool> read(testsupport::ended(model.passes().runBlindRead(*mentor)));
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    FakeTransport &reader = passEngine();
    EXPECT_EQ(mentor->turns().activeEntry()->name, "Blind Read · Walk");
    // The prompt carries the Pass-start snapshot's text.
    EXPECT_TRUE(promptText(reader).contains(typed));
    ASSERT_TRUE(reader.answer("session/prompt", stopReason("end_turn")));
    read.wait();
}

TEST_F(PassTest, ASnapshotThatCannotBeWrittenStopsThePassBeforeAnythingElse)
{
    // passes/ is a link: the store refuses to write through it.
    ASSERT_TRUE(QFile::link(dir.path(), QDir(folder(walk)).filePath("passes")));
    const QByteArray before = testsupport::readFile(postFile(walk));
    Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass1, *mentor)));
    EXPECT_TRUE(run.done());
    ASSERT_TRUE(model.library().lastError().has_value());
    // The error names the passes folder it could not write into.
    EXPECT_TRUE(model.library().lastError()->contains("passes")) << model.library().lastError()->toStdString();
    EXPECT_EQ(model.passes().runningPass(), std::nullopt);
    EXPECT_EQ(testsupport::readFile(postFile(walk)), before) << "no statistics";
    EXPECT_FALSE(QFileInfo::exists(QDir(folder(walk)).filePath("cards")));
    // No one-shot engine was made, so the snapshot comes before statistics, lint and the engine.
    EXPECT_EQ(mentor->chatEngine().host().oneShot(), nullptr);
}

TEST_F(PassTest, AnUnansweredTurnKeepsItsFilesButAdvancesNothing)
{
    int n = 0;
    for (const TurnEnd &c : unansweredEnds()) {
        SCOPED_TRACE(c.name);
        // A different text each round ("Version 1", "Version 2", …) shows the snapshot is
        // rewritten by every run.
        const QString text = QStringLiteral("# Walk\n\nVersion %1.\n").arg(++n);
        model.piece().session()->textDidChange(text);
        Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass2, *mentor)));
        c.end(passEngine());
        run.wait();
        EXPECT_EQ(model.passes().runningPass(), std::nullopt);
        EXPECT_EQ(model.library().lastError(), std::nullopt);
        // The snapshot is kept even though the turn gave no answer.
        EXPECT_EQ(testsupport::readText(snapshotFile(walk, 2)), text);
        EXPECT_EQ(passState(walk), "First Draft");
        EXPECT_EQ(passCount(), 0);
    }
}

TEST_F(PassTest, TheLibraryOrThePieceChangingDuringThePassStopsTheAdvance)
{
    // An empty Home that exists: a missing one would report itself, as
    // lastError too, whenever its listing comes in.
    const QString other = dir.path() + "/Other";
    ASSERT_TRUE(QDir().mkpath(other));
    struct Case {
        const char *name;
        std::function<void()> meanwhile;
        std::optional<QString> message;
    };
    // Case order needs no care: each case gets its own Home below. Only Home changed and back
    // again lets the Pass advance.
    const std::vector<Case> cases{
        {"Home changed", [&] { model.library().startWatching(other); }, PassRunner::homeChangedDuringPassMessage},
        {"Home changed and back",
         [&] {
             model.library().startWatching(other);
             model.library().startWatching(home);
         },
         std::nullopt},
        // The disk tells whether the engine's cards reached the piece.
        {"piece retitled, its cards filed into it",
         [&] {
             model.writes().renamePiece(walk, "Long Walk");
             fileEngineCard(essays("long-walk"), QDateTime::currentDateTimeUtc());
         },
         PassRunner::pieceChangedDuringPassMessage},
        {"piece retitled, no card filed", [&] { model.writes().renamePiece(walk, "Long Walk"); },
         PassRunner::cardsNotFiledMessage},
        {"piece retitled, only cards of an earlier Pass in it",
         [&] {
             model.writes().renamePiece(walk, "Long Walk");
             fileEngineCard(essays("long-walk"), QDateTime::currentDateTimeUtc().addSecs(-3600));
         },
         PassRunner::cardsNotFiledMessage},
        {"piece moved, its cards filed into it",
         [&] {
             ASSERT_EQ(model.writes().createProject("Elsewhere"), std::nullopt);
             model.writes().movePiece(walk, "Elsewhere");
             ASSERT_EQ(model.library().lastError(), std::nullopt);
             fileEngineCard(home + "/projects/Elsewhere/walk", QDateTime::currentDateTimeUtc());
         },
         PassRunner::pieceChangedDuringPassMessage},
        {"another piece took its folder, the cards filed into that one",
         [&] {
             // Walk's folder is moved aside and a new piece with the same title takes its id and
             // path; the folder is then a different one under the same name.
             ASSERT_TRUE(QDir().rename(folder(walk), dir.filePath("aside")));
             ASSERT_EQ(piece("# Walk\n\nNew.\n").id, walk.id);
             fileEngineCard(folder(walk), QDateTime::currentDateTimeUtc());
         },
         PassRunner::cardsNotFiledMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary directory per case, with home reassigned and the library reopened, so
        // no case sees another's files; fresh is deleted at the end of each round.
        QTemporaryDir fresh;
        home = fresh.path() + "/Home";
        openLibrary();
        Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass1, *mentor)));
        FakeTransport &engine = passEngine();
        c.meanwhile();
        ASSERT_TRUE(engine.answer("session/prompt", stopReason("end_turn")));
        run.wait();
        EXPECT_EQ(model.library().lastError(), c.message);
        EXPECT_EQ(model.passes().runningPass(), std::nullopt);
        qsizetype advanced = 0;
        // Scans the disk directly rather than the model's listing.
        for (const Post &post : library::PostScan::scanLibrary(home))
            advanced += post.passState == Post::PassState::pass1Done;
        // No piece advances when a message is reported, and exactly one does otherwise.
        EXPECT_EQ(advanced, c.message ? 0 : 1);
        EXPECT_EQ(passCount(), c.message ? 0 : 1);
    }
}

// The tool server files the engine's cards by the Pass under way, which
// the run writes beside the record: the place it began at and its folder's
// identity, from the Pass's start to its end, whichever way it ends.
TEST_F(PassTest, ThePassUnderWayIsToldFromItsStartToItsEnd)
{
    const QString roster = dir.filePath("roster");
    std::vector<TurnEnd> ends{
        {"answered", [](FakeTransport &e) { ASSERT_TRUE(e.answer("session/prompt", stopReason("end_turn"))); }}};
    for (const TurnEnd &end : unansweredEnds())
        ends.push_back(end);
    ends.push_back({"the Home changed", [&](FakeTransport &e) {
                        model.library().startWatching(dir.filePath("Other"));
                        ASSERT_TRUE(e.answer("session/prompt", stopReason("end_turn")));
                    }});
    // One Pass after another, each its own.
    const library::PieceFolder walking = library::PieceFolder::at(folder(walk));
    for (const TurnEnd &c : ends) {
        SCOPED_TRACE(c.name);
        // began must lie between 999 ms before the run starts and the moment it is checked.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-999);
        Running<bool> run(testsupport::ended(model.passes().runPass(PassKind::pass1, *mentor)));
        FakeTransport &engine = passEngine();
        const std::optional<review::PassUnderWay> underWay = review::PassUnderWay::read(roster);
        ASSERT_TRUE(underWay);
        EXPECT_TRUE(PostStore::samePlace(underWay->folder.path(), walking.path()));
        EXPECT_TRUE(library::PieceFolder::isSameFolder(underWay->folder.identity(), walking.identity()));
        EXPECT_GE(underWay->began, before);
        EXPECT_LE(underWay->began, QDateTime::currentDateTimeUtc());
        // The record is readable and writable by its owner only (mode 0600).
        EXPECT_EQ(testsupport::modeOf(roster + "/" + review::PassUnderWay::fileName) & 0777, 0600u);
        c.end(engine);
        run.wait();
        EXPECT_EQ(model.passes().runningPass(), std::nullopt);
        // The record is gone once the run ends, whichever way it ended.
        EXPECT_EQ(review::PassUnderWay::read(roster), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(roster + "/" + review::PassUnderWay::fileName));
    }
}

TEST_F(PassTest, ABlindReadNeedsASnapshotAndAnEditSinceIt)
{
    struct Case {
        const char *name;
        std::optional<QString> snapshot;
        QString message;
    };
    const QString text = "# Walk\n\nWe walked quite far.\n";
    const std::vector<Case> cases{
        {"no snapshot", std::nullopt, "No Pass snapshot yet — run a Pass first."},
        {"no edits", text,
         "No edits since the Pass started — the Blind Read judges the current document against the Pass-start "
         "snapshot."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the second case writes a snapshot, and it equals the session's text, so there is no
        // edit since it.
        if (c.snapshot)
            PostStore::writePassSnapshot(walk.id, PassKind::pass1, *c.snapshot, home);
        ASSERT_EQ(model.piece().session()->text(), text);
        const std::size_t engines = made.size();
        Running<bool> run(testsupport::ended(model.passes().runBlindRead(*mentor)));
        EXPECT_TRUE(run.done());
        EXPECT_EQ(model.library().lastError(), c.message);
        EXPECT_FALSE(model.passes().runningBlindRead());
        // Both refusals come before any engine is made.
        EXPECT_EQ(made.size(), engines);
    }
}

TEST_F(PassTest, TheBlindReadsLineNamesTheVersionsInThePromptsOrder)
{
    struct Case {
        const char *name;
        bool coin;
        bool bothSnapshots; // Pass 2's is then the later one
        QString line;
    };
    const std::vector<Case> cases{
        {"heads", true, false, "A = Pass 1 start snapshot · B = current document"},
        {"tails", false, false, "A = current document · B = Pass 1 start snapshot"},
        {"the later of two snapshots", true, true, "A = Pass 2 start snapshot · B = current document"},
    };
    const QString current = "# Walk\n\nWe walked, edited.\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PostStore::writePassSnapshot(walk.id, PassKind::pass1, "Pass 1 text.\n", home);
        // A minute older, so that Pass 2's is the later one also where the
        // file system keeps whole seconds.
        QFile pass1(snapshotFile(walk, 1));
        ASSERT_TRUE(pass1.open(QIODevice::ReadOnly));
        ASSERT_TRUE(pass1.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        pass1.close();
        if (c.bothSnapshots)
            PostStore::writePassSnapshot(walk.id, PassKind::pass2, "Pass 2 text.\n", home);
        const QString snapshot = c.bothSnapshots ? "Pass 2 text.\n" : "Pass 1 text.\n";
        // The coin is injected so the A/B order is fixed; it captures c by reference, which stays
        // valid while the run lasts.
        model.passes().blindReadCoin = [&] { return c.coin; };
        model.piece().session()->textDidChange(current);
        // A stale message, to show that a run which starts clears it.
        model.library().setLastError("stale");
        const QStringList passesBefore = testsupport::entries(QDir(folder(walk)).filePath("passes"));

        Running<bool> run(testsupport::ended(model.passes().runBlindRead(*mentor)));
        EXPECT_TRUE(model.passes().runningBlindRead());
        EXPECT_EQ(model.library().lastError(), std::nullopt) << "a run that starts clears the last failure";
        Running<bool> refused(testsupport::ended(model.passes().runPass(PassKind::pass1, *mentor)));
        EXPECT_EQ(model.library().lastError(), "A Blind Read is already running.");
        FakeTransport &engine = passEngine();
        // The Blind Read runs on the mentor's base profile, not a Pass profile.
        EXPECT_EQ(engine.profile, "pennora");
        // The prompt is built from the later snapshot, the current text and the coin.
        EXPECT_EQ(promptText(engine), engine::blindReadPrompt(snapshot, current, c.coin));
        ASSERT_TRUE(engine.answer("session/prompt", stopReason("end_turn")));
        run.wait();

        EXPECT_FALSE(model.passes().runningBlindRead());
        // The run's end does not clear the refusal set while it ran.
        EXPECT_EQ(model.library().lastError(), "A Blind Read is already running.") << "the run's end leaves it";
        // The transcript shows a heading and then the line naming which version is A and which is
        // B.
        EXPECT_EQ(rows(), (QStringList{"Blind Read", c.line}));
        EXPECT_EQ(mentor->turns().activeEntry()->name, "Blind Read · Walk");
        // It writes nothing of its own; the edit was saved before it started.
        EXPECT_EQ(PostStore::readText(walk.id, home), current);
        // No snapshot was added or removed under passes/.
        EXPECT_EQ(testsupport::entries(QDir(folder(walk)).filePath("passes")), passesBefore);
        EXPECT_EQ(testsupport::readText(snapshotFile(walk, 1)), "Pass 1 text.\n");
        EXPECT_EQ(passState(walk), "First Draft");
        // Pass 2's snapshot is removed so the next round holds only Pass 1's unless it writes
        // both.
        QFile::remove(snapshotFile(walk, 2));
    }
}

TEST(PassCoin, TheSystemCoinFallsBothWaysAboutEvenly)
{
    PostsLibrary library;
    OpenPiece piece{library};
    // The default coin, not an injected one.
    const PassRunner passes{library, piece};
    int heads = 0;
    for (int i = 0; i < 2000; ++i)
        heads += passes.blindReadCoin() ? 1 : 0;
    // 2000 fair flips have a mean of 1000 and a standard deviation of about 22, so the 800 to 1200
    // window is roughly nine deviations wide on each side.
    EXPECT_GT(heads, 800);
    EXPECT_LT(heads, 1200);
}

} // namespace
