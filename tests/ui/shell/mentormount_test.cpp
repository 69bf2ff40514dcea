// The mentor pane in the posts pane's mentor place, beside the editor, over
// the real root state: the one mentor (on in-memory engines), the engine
// check, the library's open piece, the fix-cards window and the settings.

#include "app/state/appgatestate.h"
#include "app/state/mentorstart.h"
#include "engine/enginegatemodel.h"
#include "library/homelocation.h"
#include "review/fixcardstore.h"
#include "ui/library/postspaneview.h"
#include "ui/mentor/mentorpaneview.h"
#include "ui/mentor/passtab.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/workspaceview.h"

#include "fakehermesscenario.h"
#include "faketransport.h"
#include "screenshot.h"
#include "testutil.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using ui::mentor::MentorPaneView;
using ui::shell::WorkspaceView;
using Body = engine::MentorPaneRules::Body;
using foundation::JSONValue;
using testsupport::drainPosted;
using testsupport::FakeTransport;
using testsupport::spinUntil;

JSONValue agentChunk(const QString &text)
{
    return JSONValue::Object{{"sessionUpdate", "agent_message_chunk"},
                             {"content", JSONValue::Object{{"type", "text"}, {"text", text}}}};
}

// The main window over a Home with the piece Harbour open and a session of
// it in the roster, its mentor's engines in memory.
class MentorMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        writePiece();
        settings.setValue("pennoraHome", library::HomeLocation::settingsText(home));
        gate.settleHome(settings);
        engine::EngineHost &host = gate.mentor().chatEngine().host();
        host.recordedVersionProvider = [] { return std::optional<QString>(); };
        host.makeTransport = [this](const QString &profile) {
            FakeTransport::Script script;
            script.answers.insert("session/new", JSONValue::parse(R"({"sessionId":"5e6f7a8b-new"})").value());
            // The first engine's start loads the piece's session; later ones
            // wait for the test's answer.
            if (made.empty())
                script.answers.insert("session/load", JSONValue::parse(R"({"sessionId":"7f3c9a21-harbour"})").value());
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        window.openWindow = [this](const QString &id) { opened << id; };
        window.resize(1400, 860);
        window.show();
        ASSERT_TRUE(spinUntil([&] { return gate.posts().library().posts().size() == 1; }));
        gate.posts().piece().openPiece("harbour");
        drainPosted();
    }
    void TearDown() override
    {
        gate.posts().library().settleBackgroundWork();
        gate.mentor().chatEngine().shutdown();
        drainPosted();
    }
    void writePiece()
    {
        testsupport::writeFile(folder + "/post.md",
                               "---\ntype: post\n---\n# Harbour\n\nThe boats came in before the light did. "
                               "Nobody on the quay said much; the nets said enough.\n\n"
                               "By noon the gulls had given up on us.\n");
    }
    WorkspaceView &workspace() const { return *window.findChild<WorkspaceView *>(); }
    ui::library::PostsPaneView *postsPane() const
    {
        return qobject_cast<ui::library::PostsPaneView *>(workspace().builtPane(WorkspaceView::Pane::posts));
    }
    MentorPaneView *mentorPane() const
    {
        ui::library::PostsPaneView *pane = postsPane();
        return pane ? qobject_cast<MentorPaneView *>(pane->mentorPlace()) : nullptr;
    }
    FakeTransport &chat() const { return *made.front(); }
    void check(const QString &binary)
    {
        QCoro::waitFor(gate.gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
    }
    QString shoot(const QString &name) const { return testsupport::saveScreenshot(*postsPane(), name); }

    // A test run whose roster holds a session of Harbour.
    app::RunBehaviours withHarbourSession() const
    {
        app::RunBehaviours run = app::RunBehaviours::of(true);
        run.rosterFolder = dir.filePath("roster");
        engine::MentorRoster::save(
            {{"7f3c9a21-harbour", "Harbour chat", QString("Harbour"), QDateTime::currentDateTimeUtc()}},
            run.rosterFolder);
        return run;
    }

    QTemporaryDir dir;
    QString home = dir.filePath("Home");
    QString folder = home + "/projects/Essays/harbour";
    QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
    app::AppGateState gate{withHarbourSession()};
    ui::shell::MainWindow window{gate};
    std::vector<std::shared_ptr<FakeTransport>> made;
    QStringList opened;
};

TEST_F(MentorMount, TheColumnBesideTheEditorShowsTheMentorReadyThenStopped)
{
    MentorPaneView *pane = mentorPane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(postsPane()->editor()) << "the editor beside it";
    // A test run never starts the engine: the pane waits on its notice.
    EXPECT_EQ(pane->body(), Body::starting);
    EXPECT_EQ(gate.mentor().chatEngine().phase(), engine::MentorPhase::idle());
    EXPECT_FALSE(shoot("mentor-column-starting").isEmpty());

    // The check finds the engine; its path reaches the mentor.
    check(testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {}));
    ASSERT_TRUE(
        spinUntil([&] { return gate.mentor().chatEngine().binaryPath() == gate.gateModel().currentBinaryPath(); }));

    QCoro::waitFor(gate.startChatEngine());
    ASSERT_EQ(pane->body(), Body::ready);
    EXPECT_EQ(pane->sessionCaption()->text(), "session 7f3c9a21");
    testsupport::Running<engine::TurnOutcome> turn(gate.mentor().turns().send("Does the opening hold?", std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    chat().sendNotification("session/update", JSONValue::Object{{"sessionId", "7f3c9a21-harbour"},
                                                                {"update", agentChunk("It holds. The boats and the "
                                                                                      "light make one beat; the nets "
                                                                                      "line is the one to keep.")}});
    chat().answer("session/prompt", JSONValue::parse(R"({"stopReason":"end_turn"})").value());
    turn.wait();

    // Two cards filed for the piece: the button counts them and opens the
    // fix-cards window.
    QList<review::FixCardStore::Input> inputs;
    for (const char *quote : {"said much", "given up"}) {
        review::FixCardStore::Input input;
        input.pattern = "Stock phrase";
        input.problem = "Reads as filler.";
        input.fix = "x";
        input.anchor.quote = quote;
        inputs << input;
    }
    review::FixCardStore::write(folder, inputs);
    ASSERT_TRUE(spinUntil([&] { return pane->fixCardsButton()->isVisible(); }));
    EXPECT_EQ(pane->fixCardsButton()->text(), "Fix Cards · 2");
    pane->fixCardsButton()->click();
    EXPECT_EQ(opened, QStringList{"fix-cards"});
    drainPosted();
    EXPECT_FALSE(shoot("mentor-column-ready").isEmpty());

    // The engine stops mid-turn: the notice keeps the prompt and the details.
    chat().writeStderrLine("Traceback (most recent call last):");
    chat().writeStderrLine("ConnectionResetError: the provider closed the stream");
    testsupport::Running<engine::TurnOutcome> lost(gate.mentor().turns().send("Tighten the last line", std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    chat().crash();
    ASSERT_TRUE(spinUntil([&] { return pane->body() == Body::crash; }));
    chat().fail("session/prompt", "engine closed");
    lost.wait();
    pane->detailsToggle()->click();
    EXPECT_TRUE(pane->detailsText()->text().contains("ConnectionResetError"));
    EXPECT_EQ(pane->lastPromptLabel()->text(), "Last prompt: Tighten the last line");
    EXPECT_FALSE(shoot("mentor-column-crashed").isEmpty());
}

TEST_F(MentorMount, AFailedCheckShowsTheEngineMissingAndSettingsOpenFromTheBar)
{
    check(dir.filePath("nowhere/hermes"));
    ASSERT_EQ(gate.gateModel().phase().which(), engine::EngineGateModel::Phase::Case::fail);
    ASSERT_TRUE(mentorPane());
    EXPECT_EQ(mentorPane()->body(), Body::engineMissing);
    EXPECT_FALSE(shoot("mentor-column-engine-missing").isEmpty());

    // Ready on an engine after all; the bar's settings link leaves for the
    // settings pane.
    gate.mentor().chatEngine().setBinaryPath(QStringLiteral("hermes"));
    QCoro::waitFor(gate.startChatEngine());
    ASSERT_EQ(mentorPane()->body(), Body::ready);
    mentorPane()->passBar()->openSettingsButton()->click();
    ASSERT_TRUE(spinUntil([&] { return workspace().selection() == WorkspaceView::Pane::settings; }));
}

} // namespace

// The mentor's column is built once: a rail switch away and back, focus mode
// on and off and a window too narrow for it keep the same pane, transcript
// and composer, with the half-typed question, its caret and its undo, and
// the pass bar keeps the writer's Pass, the piece being the same.
TEST_F(MentorMount, TheColumnIsBuiltOnceAndKeepsTheComposersDraftCaretAndUndo)
{
    check(testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {}));
    ASSERT_TRUE(
        spinUntil([&] { return gate.mentor().chatEngine().binaryPath() == gate.gateModel().currentBinaryPath(); }));
    QCoro::waitFor(gate.startChatEngine());
    ASSERT_TRUE(spinUntil([&] { return mentorPane() && mentorPane()->transcript()->isVisible(); }));
    const QPointer<MentorPaneView> pane = mentorPane();
    const QPointer<ui::mentor::SessionTranscriptView> transcript = pane->transcript();
    QPlainTextEdit *composer = transcript->composerField();
    QTest::keyClicks(composer, "Does the ending");
    QTextCursor caret = composer->textCursor();
    caret.setPosition(4);
    composer->setTextCursor(caret);

    const std::function<void()> moves[] = {
        [&] { workspace().select(WorkspaceView::Pane::learnings); },
        [&] { workspace().select(WorkspaceView::Pane::posts); },
        [&] { gate.setIsFocused(true); },
        [&] { gate.setIsFocused(false); },
        [&] { window.resize(900, 860); },
        [&] { window.resize(1400, 860); },
    };
    int step = 0;
    for (const auto &move : moves) {
        SCOPED_TRACE(step++);
        pane->passBar()->tab(engine::PassKind::pass2)->click();
        move();
        drainPosted();
        ASSERT_EQ(mentorPane(), pane.data());
        ASSERT_EQ(pane->transcript(), transcript.data());
        EXPECT_EQ(transcript->draft(), "Does the ending");
        EXPECT_EQ(composer->textCursor().position(), 4);
        EXPECT_EQ(pane->passBar()->kind(), engine::PassKind::pass2);
    }
    // Typing goes on at the caret, and the history is whole.
    composer->setFocus();
    QTest::keyClicks(composer, "!");
    EXPECT_EQ(transcript->draft(), "Does! the ending");
    while (composer->document()->isUndoAvailable())
        composer->document()->undo();
    EXPECT_EQ(transcript->draft(), "");
}

// The mentor's start hears of both mentor views coming and going: the column
// leaves with its pane and in a window too narrow for it, not while focus
// mode tucks it into its panel; each return runs the start again.
TEST_F(MentorMount, TheStartRunsEachTimeAMentorViewComesOnScreen)
{
    using Pane = app::MentorStart::Pane;
    app::MentorStart &start = gate.mentorStart();
    ASSERT_TRUE(spinUntil([&] { return start.isShown(Pane::mentor); }));
    QSignalSpy ends(&start, &app::MentorStart::startEnded);
    struct Move {
        std::function<void()> move;
        bool column;
        bool sessions;
        // The start that runs again, if any.
        std::optional<Pane> ran;
    };
    const Move moves[] = {
        {[&] { workspace().select(WorkspaceView::Pane::sessions); }, false, true, Pane::sessions},
        {[&] { workspace().select(WorkspaceView::Pane::posts); }, true, false, Pane::mentor},
        {[&] { gate.setIsFocused(true); }, true, false, std::nullopt},
        {[&] { gate.setIsFocused(false); }, true, false, std::nullopt},
        {[&] { window.resize(900, 860); }, false, false, std::nullopt},
        {[&] { window.resize(1400, 860); }, true, false, Pane::mentor},
    };
    int step = 0;
    for (const Move &m : moves) {
        SCOPED_TRACE(step++);
        ends.clear();
        m.move();
        if (m.ran) {
            ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty(); }));
        }
        drainPosted();
        EXPECT_EQ(start.isShown(Pane::mentor), m.column);
        EXPECT_EQ(start.isShown(Pane::sessions), m.sessions);
        ASSERT_EQ(ends.size(), m.ran ? 1 : 0);
        if (m.ran) {
            EXPECT_EQ(ends.first().first().value<Pane>(), *m.ran);
        }
    }
}

// The composer lives as long as the column: the engine stopping and coming
// back, and the session going and coming, keep its draft, its caret and its
// undo, and the pass bar keeps the writer's Pass on the same piece. What
// does start again is explicit: "Technical details" collapsed at first with
// each crash notice, and the notice's text follows the engine's standard
// error.
TEST_F(MentorMount, TheComposerOutlivesACrashARestartAndTheSessionGoingAndComing)
{
    testsupport::writeFile(home + "/projects/Essays/quay/post.md", "---\ntype: post\n---\n# Quay\n\nStill.\n");
    ASSERT_TRUE(spinUntil([&] { return gate.posts().library().posts().size() == 2; }));
    check(testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {}));
    ASSERT_TRUE(
        spinUntil([&] { return gate.mentor().chatEngine().binaryPath() == gate.gateModel().currentBinaryPath(); }));
    QCoro::waitFor(gate.startChatEngine());
    const QPointer<MentorPaneView> pane = mentorPane();
    ASSERT_TRUE(pane && pane->body() == Body::ready);
    const QPointer<QPlainTextEdit> composer = pane->transcript()->composerField();
    composer->setFocus();
    QTest::keyClicks(composer, "Does the ending");
    QTextCursor caret = composer->textCursor();
    caret.setPosition(4);
    composer->setTextCursor(caret);
    const auto composerKept = [&] {
        ASSERT_TRUE(composer);
        ASSERT_EQ(pane->transcript()->composerField(), composer.data());
        EXPECT_EQ(composer->toPlainText(), "Does the ending");
        EXPECT_EQ(composer->textCursor().position(), 4);
    };
    // The chat engine running now.
    const auto runningChat = [&] {
        return static_cast<FakeTransport *>(gate.mentor().chatEngine().host().chat().get());
    };
    const auto crash = [&](const QString &line) {
        pane->passBar()->tab(engine::PassKind::pass2)->click();
        FakeTransport *running = runningChat();
        ASSERT_TRUE(running);
        running->writeStderrLine(line);
        running->crash();
        ASSERT_TRUE(spinUntil([&] { return pane->body() == Body::crash; }));
        drainPosted();
        EXPECT_TRUE(pane->detailsToggle()->isVisible());
        EXPECT_FALSE(pane->detailsText()->isVisible()) << "details collapsed at first";
        pane->detailsToggle()->click();
        EXPECT_TRUE(pane->detailsText()->isVisible());
        EXPECT_TRUE(pane->detailsText()->text().endsWith(line));
    };
    const auto restart = [&] {
        const size_t engines = made.size();
        pane->restartButton()->click();
        ASSERT_TRUE(spinUntil([&] { return made.size() > engines && made.back()->waiting("session/load") == 1; }));
        made.back()->answer(
            "session/load",
            JSONValue::parse(
                QString(R"({"sessionId":"%1"})").arg(gate.mentor().turns().activeEntry()->sessionID).toUtf8())
                .value());
        ASSERT_TRUE(
            spinUntil([&] { return pane->body() == Body::ready && !gate.mentor().turns().replayingSessionID(); }));
        drainPosted();
        EXPECT_EQ(pane->passBar()->kind(), engine::PassKind::pass2) << "the writer's Pass stays";
    };

    ASSERT_NO_FATAL_FAILURE(crash("Traceback (most recent call last):"));
    // More of the engine's last words while the notice shows.
    made.front()->writeStderrLine("ConnectionResetError: the provider closed the stream");
    drainPosted();
    EXPECT_TRUE(pane->detailsText()->isVisible()) << "the same notice stays open";
    EXPECT_TRUE(pane->detailsText()->text().endsWith("ConnectionResetError: the provider closed the stream"));
    EXPECT_FALSE(shoot("mentor-column-crashed-details").isEmpty());
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(composerKept());

    // The session goes (a piece with none) and comes (one made for it).
    gate.posts().piece().openPiece("quay");
    ASSERT_TRUE(spinUntil([&] { return pane->followMessage()->isVisible(); }));
    drainPosted();
    EXPECT_FALSE(pane->transcript()->isVisible());
    EXPECT_EQ(pane->passBar()->kind(), engine::PassKind::pass1) << "another piece: Pass 1";
    EXPECT_FALSE(shoot("mentor-column-new-session-prompt").isEmpty());
    pane->newSessionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return gate.mentor().turns().activeEntry()->sessionID == "5e6f7a8b-new"; }));
    drainPosted();
    ASSERT_TRUE(pane->transcript()->isVisible());
    ASSERT_NO_FATAL_FAILURE(composerKept());

    // A second stop is a new notice: its details start collapsed again.
    ASSERT_NO_FATAL_FAILURE(crash("Killed"));
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(composerKept());
    EXPECT_FALSE(shoot("mentor-column-ready-after-restart").isEmpty());

    // Typing goes on at the caret, and Ctrl+Z walks the whole history back.
    composer->setFocus();
    QTest::keyClicks(composer, "!");
    EXPECT_EQ(composer->toPlainText(), "Does! the ending");
    QStringList history;
    while (composer->document()->isUndoAvailable() && history.size() < 20) {
        QTest::keyClick(composer, Qt::Key_Z, Qt::ControlModifier);
        history << composer->toPlainText();
    }
    EXPECT_TRUE(history.contains("Does the ending"));
    EXPECT_EQ(composer->toPlainText(), "");
}
