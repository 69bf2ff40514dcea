// The two mentor views in the workspace over the root state, with the
// mentor's start running as in the application (the chat engine started when
// a view comes on screen, the open piece followed), on in-memory engines:
// research notes kept into the Home of the moment and into the piece their
// session is about, a Pass's verdict kept across a rail switch, a retitle
// and a return to its piece, visits to Sessions that reload nothing and
// leave the column on the open piece, the pass bar's choice kept while the
// piece stays open.

#include "app/state/appgatestate.h"
#include "app/state/mentorstart.h"
#include "engine/mentorsessionmodel.h"
#include "foundation/paths.h"
#include "library/homelocation.h"
#include "model/passrunner.h"
#include "model/postsmodel.h"
#include "review/mcpserver.h"
#include "review/passunderway.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/library/postspaneview.h"
#include "ui/library/renamepostsheet.h"
#include "ui/mentor/mentorpaneview.h"
#include "ui/mentor/passtab.h"
#include "ui/mentor/researchkeepsheet.h"
#include "ui/mentor/sessionspaneview.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/mentor/transcriptrowwidget.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include "fakehermesscenario.h"
#include "faketransport.h"
#include "readsettings.h"
#include "screenshot.h"
#include "testutil.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using engine::SessionEntry;
using foundation::JSONValue;
using library::PassKind;
using testsupport::drainPosted;
using testsupport::FakeTransport;
using testsupport::spinUntil;
using ui::mentor::MentorPaneView;
using ui::mentor::SessionsPaneView;
using ui::mentor::SessionTranscriptView;
using ui::shell::WorkspaceView;
using Pane = app::MentorStart::Pane;

JSONValue json(const char *text)
{
    return JSONValue::parse(text).value();
}

JSONValue chunk(const char *kind, const QString &text)
{
    return JSONValue::Object{{"sessionUpdate", kind}, {"content", JSONValue::Object{{"type", "text"}, {"text", text}}}};
}

// The engine's echo of a research note it filed for the piece at piecePath.
JSONValue noteCall(const QString &piecePath, const QString &title, const QString &quote)
{
    return JSONValue::Object{
        {"sessionUpdate", "tool_call"},
        {"toolCallId", "call-1"},
        {"title", "submit_research_notes"},
        {"status", "completed"},
        {"rawInput",
         JSONValue::Object{{"piece_path", piecePath},
                           {"notes", JSONValue::Array{JSONValue::Object{{"title", title},
                                                                        {"url", "https://tides.example/almanac"},
                                                                        {"quote", quote},
                                                                        {"note", "For the second paragraph."}}}}}}};
}

// Two notes from one source (two quotes) for the piece at piecePath.
QList<JSONValue> tideNotes(const QString &piecePath)
{
    return {noteCall(piecePath, "Tide tables", "High water at six."),
            noteCall(piecePath, "Tide tables", "Low water at noon.")};
}

// The root state with the mentor's start as the application runs it: a test
// run otherwise (no engine check, a roster of its own).
std::unique_ptr<app::AppGateState> startingGate(const QString &rosterFolder)
{
    app::RunBehaviours run = app::RunBehaviours::of(true);
    run.startsChatEngine = true;
    run.rosterFolder = rosterFolder;
    return std::make_unique<app::AppGateState>(run);
}

// Homes with the piece Harbour (and Quay in the first), a roster, and the
// workspace over a root state whose chat engines live in memory.
class MentorViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &home : {homeA, homeB})
            testsupport::writeFile(home + "/projects/Essays/harbour/post.md",
                                   "---\ntype: post\n---\n# Harbour\n\nThe boats came in before the light did.\n");
        testsupport::writeFile(homeA + "/projects/Essays/quay/post.md",
                               "---\ntype: post\n---\n# Quay\n\nThe quay said nothing.\n");
    }
    void TearDown() override { quit(); }

    // The application ends: its engines stop, the views and the root state go.
    void quit()
    {
        if (gate) {
            gate->posts().library().settleBackgroundWork();
            gate->mentor().chatEngine().shutdown();
        }
        drainPosted();
        view.reset();
        gate.reset();
        made.clear();
        drainPosted();
    }

    // Builds the root state over the roster and the workspace over it, on
    // home (none: no Home yet), showing posts.
    void launch(const std::optional<QString> &home, const QList<SessionEntry> &roster)
    {
        engine::MentorRoster::save(roster, rosterFolder);
        gate = startingGate(rosterFolder);
        if (home) {
            settings.setValue("pennoraHome", library::HomeLocation::settingsText(*home));
            gate->settleHome(settings);
        }
        engine::EngineHost &host = gate->mentor().chatEngine().host();
        host.recordedVersionProvider = [] { return std::optional<QString>(); };
        host.makeTransport = [this](const QString &profile) {
            FakeTransport::Script script;
            if (made.empty() && answersNew)
                script.answers.insert("session/new", json(R"({"sessionId":"mentor-new"})"));
            if (made.empty() && answersLoads)
                script.answers.insert("session/load", json(R"({"sessionId":"loaded"})"));
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        gate->mentor().setPassReadinessWriter(std::make_shared<testsupport::ReadSettings>());
        gate->mentor().setCwdProvider([] { return QStringLiteral("/"); });
        view = std::make_unique<WorkspaceView>(*gate, ui::shell::mountPanes());
        view->resize(1400, 860);
        view->show();
        if (home) {
            ASSERT_TRUE(spinUntil([&] { return !gate->posts().library().posts().isEmpty(); }));
        }
        drainPosted();
    }
    // Launched again over roster on Home A, with the piece openID open (none:
    // no piece): the start resumes the newest session, sessionID, whose
    // history the engine replays before it answers.
    void relaunchReplaying(const QList<SessionEntry> &roster, const std::optional<QString> &openID,
                           const QString &sessionID, const QList<JSONValue> &history)
    {
        answersLoads = false;
        launch(homeA, roster);
        if (openID)
            open(*openID);
        const QString binary = testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {});
        QCoro::waitFor(gate->gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
        ASSERT_TRUE(spinUntil([&] { return !made.empty() && chat().waiting("session/load") == 1; },
                              testsupport::kSlowWorkLimitMs));
        for (const JSONValue &replayed : history)
            update(sessionID, replayed);
        chat().answer("session/load", JSONValue::Object{{"sessionId", sessionID}});
        ASSERT_TRUE(spinUntil([&] {
            return active() == sessionID && !gate->mentor().turns().replayingSessionID()
                   && rows().size() == history.size();
        }));
        drainPosted();
    }
    // The engine check finds the engine: the views on screen start it.
    void findEngine()
    {
        const QString binary = testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {});
        QCoro::waitFor(gate->gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
        // The check and the engine's start run its command-line tool: slow
        // under the sanitizers on a loaded machine.
        ASSERT_TRUE(spinUntil(
            [&] {
                return gate->mentor().chatEngine().phase() == engine::MentorPhase::ready() && !chat().waiting()
                       && !gate->mentor().turns().replayingSessionID();
            },
            testsupport::kSlowWorkLimitMs));
        drainPosted();
    }
    void open(const QString &id)
    {
        gate->posts().piece().openPiece(id);
        ASSERT_TRUE(spinUntil([&] { return app::MentorStart::targetedPost(&gate->posts()).has_value(); }));
        drainPosted();
    }
    // Selects pane and waits until the start of the mentor view it shows has
    // gone through its steps.
    void select(WorkspaceView::Pane pane)
    {
        QSignalSpy ends(&gate->mentorStart(), &app::MentorStart::startEnded);
        view->select(pane);
        if (pane == WorkspaceView::Pane::posts || pane == WorkspaceView::Pane::sessions) {
            ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty(); }));
        }
        drainPosted();
    }

    FakeTransport &chat() const { return *made.front(); }
    std::optional<QString> active() const
    {
        const std::optional<SessionEntry> &entry = gate->mentor().turns().activeEntry();
        return entry ? std::optional<QString>(entry->sessionID) : std::nullopt;
    }
    qsizetype loads() const { return chat().requestMethods().count("session/load"); }
    MentorPaneView *column() const
    {
        auto *posts = qobject_cast<ui::library::PostsPaneView *>(view->builtPane(WorkspaceView::Pane::posts));
        return posts ? qobject_cast<MentorPaneView *>(posts->mentorPlace()) : nullptr;
    }
    SessionsPaneView *sessionsPane() const
    {
        return qobject_cast<SessionsPaneView *>(view->builtPane(WorkspaceView::Pane::sessions));
    }
    void update(const QString &session, const JSONValue &u)
    {
        chat().sendNotification("session/update", JSONValue::Object{{"sessionId", session}, {"update", u}});
        drainPosted();
    }
    // The rows of the active transcript.
    const QList<engine::SessionRow> &rows() const
    {
        static const QList<engine::SessionRow> none;
        const engine::MentorTranscript *transcript = gate->mentor().turns().activeTranscript();
        return transcript ? transcript->rows : none;
    }
    // Keeps the note row at index through transcript's Keep and its sheet.
    void keep(SessionTranscriptView *transcript, qsizetype index)
    {
        const QUuid id = rows().at(index).id;
        ASSERT_TRUE(spinUntil([&] { return transcript->rowWidget(id) != nullptr; }));
        auto *button = transcript->rowWidget(id)->findChild<QPushButton *>("keep");
        ASSERT_TRUE(button) << "the row offers Keep";
        button->click();
        ASSERT_TRUE(transcript->keepSheet());
        transcript->keepSheet()->keepButton()->click();
        drainPosted();
        ASSERT_FALSE(transcript->keepSheet()) << "kept";
    }
    // Renames the open piece in the Rename sheet and waits until its folder
    // is listed under the new title.
    void renameInSheet(const QString &title, const QString &folderName)
    {
        auto *list = view->findChild<ui::library::PostsLibraryColumn *>();
        ASSERT_TRUE(list);
        list->openRenameSheet(*app::MentorStart::targetedPost(&gate->posts()));
        ASSERT_TRUE(list->renameSheet());
        list->renameSheet()->titleField()->setText(title);
        list->renameSheet()->submit();
        ASSERT_TRUE(spinUntil([&] {
            const auto open = app::MentorStart::targetedPost(&gate->posts());
            return open && open->id == folderName && open->title == title;
        }));
        drainPosted();
    }
    // Clicks Keep on the note row at index and answers the sheet it opens.
    ui::mentor::ResearchKeepSheet *openKeepSheet(SessionTranscriptView *transcript, qsizetype index)
    {
        const QUuid id = rows().at(index).id;
        EXPECT_TRUE(spinUntil([&] { return transcript->rowWidget(id) != nullptr; }));
        auto *button =
            transcript->rowWidget(id) ? transcript->rowWidget(id)->findChild<QPushButton *>("keep") : nullptr;
        EXPECT_TRUE(button) << "the row offers Keep";
        if (!button)
            return nullptr;
        button->click();
        return transcript->keepSheet();
    }
    // Keep on a sheet that offers a choice, with none made: the sheet stays
    // and says so, and none of the folders has a research/ folder.
    void expectKeepAsksForAPick(SessionTranscriptView *transcript, ui::mentor::ResearchKeepSheet *sheet,
                                const QStringList &folders)
    {
        sheet->keepButton()->click();
        drainPosted();
        EXPECT_TRUE(transcript->keepSheet()) << "nothing is kept before the pick";
        EXPECT_EQ(sheet->refusal(), ui::mentor::ResearchKeepSheet::noChoiceMessage);
        for (const QString &folder : folders)
            EXPECT_FALSE(QDir(folder + "/research").exists()) << folder.toStdString();
    }
    // The column beside the open piece shows the prompt to start its
    // session: no transcript, no session caption.
    bool columnShowsPrompt() const
    {
        return column() && column()->followMessage()->isVisible() && !column()->transcript()->isVisible()
               && !column()->sessionCaption()->isVisible();
    }
    bool columnShowsTranscript() const
    {
        return column() && column()->transcript()->isVisible() && !column()->followMessage()->isVisible();
    }
    // Whether the active transcript holds the Pass's verdict.
    bool showsVerdict() const
    {
        for (const engine::SessionRow &row : rows())
            if (const auto *text = std::get_if<engine::SessionRow::Text>(&row.content))
                if (text->text.contains("Verdict: the opening holds."))
                    return true;
        return false;
    }
    QWidget *textView() const
    {
        auto *posts = qobject_cast<ui::library::PostsPaneView *>(view->builtPane(WorkspaceView::Pane::posts));
        auto *editor = posts ? qobject_cast<ui::editor::PostEditorView *>(posts->editor()) : nullptr;
        return editor ? editor->proseTextView()->textView() : nullptr;
    }
    QString shoot(const QString &name) const
    {
        return column() ? testsupport::saveScreenshot(*column(), name) : QString();
    }
    static QStringList notes(const QString &home, const QString &folder = "harbour")
    {
        return QDir(home + "/projects/Essays/" + folder + "/research").entryList(QDir::Files);
    }
    // A Pass (or the Blind Read) on the open piece, at its prompt.
    testsupport::Running<bool> runPass(bool blindRead)
    {
        testsupport::Running<bool> running(
            testsupport::ended(blindRead ? gate->posts().passes().runBlindRead(gate->mentor())
                                         : gate->posts().passes().runPass(PassKind::pass1, gate->mentor())));
        EXPECT_TRUE(spinUntil([&] {
            return gate->mentor().chatEngine().host().oneShot() && made.size() > 1
                   && made.back()->answer("session/new", json(R"({"sessionId":"p-1"})"));
        }));
        EXPECT_TRUE(spinUntil([&] { return made.back()->waiting("session/prompt") == 1; }));
        return running;
    }

    QTemporaryDir dir;
    QString homeA = dir.filePath("HomeA");
    QString homeB = dir.filePath("HomeB");
    QString rosterFolder = dir.filePath("roster");
    QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
    std::unique_ptr<app::AppGateState> gate;
    std::unique_ptr<WorkspaceView> view;
    std::vector<std::shared_ptr<FakeTransport>> made;
    bool answersLoads = true;
    bool answersNew = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const SessionEntry harbourChat{"s-harbour", "Harbour chat", QString("Harbour"), now};
    const SessionEntry quayChat{"s-quay", "Quay chat", QString("Quay"), now.addSecs(-60)};
    const SessionEntry looseChat{"s-loose", "Loose ends", std::nullopt, now.addSecs(-120)};
};

} // namespace

// A note is kept into the Home of the moment it is kept: from the sessions
// pane's transcript, whose row came before the Home changed, and from the
// column's; the old Home, which holds a piece of the same name, is left
// alone.
TEST_F(MentorViews, ANoteKeptAfterAHomeChangeLandsInTheNewHome)
{
    launch(homeA, {harbourChat});
    open("harbour");
    findEngine();
    ASSERT_EQ(active(), "s-harbour");
    update("s-harbour", noteCall(homeA + "/projects/Essays/harbour/post.md", "Tide tables", "High water at six."));
    select(WorkspaceView::Pane::sessions);
    SessionsPaneView *pane = sessionsPane();
    ASSERT_TRUE(pane);

    // The Home changes in the settings; the row is still on screen after.
    view->select(WorkspaceView::Pane::settings);
    ASSERT_TRUE(gate->changeHome(homeB));
    ASSERT_TRUE(spinUntil([&] { return gate->posts().library().watchedHome() == homeB; }));
    select(WorkspaceView::Pane::sessions);
    ASSERT_EQ(active(), "s-harbour");
    keep(pane->transcriptView(), rows().size() - 1);
    EXPECT_EQ(notes(homeB).size(), 1);
    EXPECT_EQ(notes(homeA), QStringList()) << "the old Home is left alone";

    // In the column, over the new Home's piece.
    select(WorkspaceView::Pane::posts);
    open("harbour");
    ASSERT_TRUE(spinUntil([&] { return active() == "s-harbour" && !gate->mentor().turns().replayingSessionID(); }));
    update("s-harbour", noteCall(homeB + "/projects/Essays/harbour/post.md", "Moon phases", "Spring tides."));
    ASSERT_TRUE(column());
    keep(column()->transcript(), rows().size() - 1);
    EXPECT_EQ(notes(homeB).size(), 2);
    EXPECT_EQ(notes(homeA), QStringList());
}

// Launched with no Home, a note offers nothing; the first Home brings Keep
// to the row on screen.
TEST_F(MentorViews, TheFirstHomeBringsKeepToTheRowsOnScreen)
{
    launch(std::nullopt, {looseChat});
    findEngine();
    select(WorkspaceView::Pane::sessions);
    ASSERT_EQ(active(), "s-loose");
    update("s-loose", noteCall(homeA + "/projects/Essays/harbour/post.md", "Tide tables", "High water at six."));
    SessionTranscriptView *transcript = sessionsPane()->transcriptView();
    const QUuid id = rows().last().id;
    ASSERT_TRUE(spinUntil([&] { return transcript->rowWidget(id) != nullptr; }));
    EXPECT_FALSE(transcript->rowWidget(id)->findChild<QPushButton *>("keep")) << "no Home, no Keep";

    ASSERT_TRUE(gate->changeHome(homeA));
    drainPosted();
    keep(transcript, rows().size() - 1);
    EXPECT_EQ(notes(homeA).size(), 1);
}

namespace {

// Pass or Blind Read, on a piece with or without a chat session.
struct VerdictCase {
    const char *name;
    bool blindRead;
    bool pieceHasSession;
};

void PrintTo(const VerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

class PassVerdict : public MentorViews, public ::testing::WithParamInterface<VerdictCase> {};

} // namespace

// The writer leaves the column and comes back while a Pass runs: the Pass's
// rows and its verdict are still what the column shows when it ends, and
// nothing reloads the piece's chat over them.
TEST_P(PassVerdict, ARailSwitchDuringTheRunKeepsTheVerdict)
{
    const VerdictCase c = GetParam();
    if (c.blindRead)
        testsupport::writeFile(homeA + "/projects/Essays/harbour/passes/pass-1.md", "The boats came in.\n");
    launch(homeA, c.pieceHasSession ? QList<SessionEntry>{harbourChat} : QList<SessionEntry>{looseChat});
    open("harbour");
    findEngine();
    // Beside a piece with no session the column shows the prompt; the
    // session the start restored stays active.
    ASSERT_EQ(active(), c.pieceHasSession ? "s-harbour" : "s-loose");
    ASSERT_EQ(columnShowsTranscript(), c.pieceHasSession);
    const qsizetype loadsBefore = loads();

    testsupport::Running<bool> running = runPass(c.blindRead);
    select(WorkspaceView::Pane::sessions);
    select(WorkspaceView::Pane::posts);
    made.back()->sendNotification(
        "session/update", JSONValue::Object{{"sessionId", "p-1"},
                                            {"update", chunk("agent_message_chunk", "Verdict: the opening holds.")}});
    made.back()->answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(running.value());
    drainPosted();
    // Anything deferred to the Pass's end has run.
    ASSERT_TRUE(spinUntil([&] { return !gate->mentor().turns().replayingSessionID() && !chat().waiting(); }));
    drainPosted();

    EXPECT_EQ(active(), engine::MentorSessionModel::passKey);
    EXPECT_EQ(loads(), loadsBefore) << "no session/load after the Pass";
    EXPECT_TRUE(showsVerdict());
    EXPECT_TRUE(columnShowsTranscript());
}

INSTANTIATE_TEST_SUITE_P(MentorViews, PassVerdict,
                         ::testing::Values(VerdictCase{"PassWithSession", false, true},
                                           VerdictCase{"PassWithoutSession", false, false},
                                           VerdictCase{"BlindReadWithSession", true, true},
                                           VerdictCase{"BlindReadWithoutSession", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Another piece opened while the Pass runs (from away from the column) is
// still followed when the Pass ends.
TEST_F(MentorViews, APieceOpenedDuringThePassShowsItsSessionWhenThePassEnds)
{
    launch(homeA, {harbourChat, quayChat});
    open("harbour");
    findEngine();
    ASSERT_EQ(active(), "s-harbour");
    testsupport::Running<bool> running = runPass(false);
    select(WorkspaceView::Pane::sessions);
    // Opening a piece brings the posts pane forward.
    QSignalSpy ends(&gate->mentorStart(), &app::MentorStart::startEnded);
    open("quay");
    ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty(); }));
    EXPECT_EQ(active(), engine::MentorSessionModel::passKey) << "the Pass's transcript while it runs";
    made.back()->answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(running.value());
    EXPECT_TRUE(spinUntil([&] { return active() == "s-quay" && !gate->mentor().turns().replayingSessionID(); }));
}

// A launch with no piece open loads the newest session once, and a visit to
// Sessions finds it active: nothing is loaded again, and the transcript
// stays where the writer was reading.
TEST_F(MentorViews, AVisitToSessionsWithNoPieceOpenReloadsNothingAndKeepsThePlace)
{
    answersLoads = false;
    launch(homeA, {looseChat});
    // The start loads the newest session: the engine replays its history.
    const QString binary = testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {});
    QCoro::waitFor(gate->gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
    ASSERT_TRUE(spinUntil([&] { return made.size() == 1 && chat().waiting("session/load") == 1; },
                          testsupport::kSlowWorkLimitMs));
    for (int i = 0; i < 150; ++i) {
        update("s-loose", chunk("user_message_chunk", QString("Question %1 about the harbour?").arg(i)));
        update("s-loose", chunk("agent_message_chunk",
                                QString("Answer %1: the boats, the light, the nets; keep the quay.").arg(i)));
    }
    chat().answer("session/load", json(R"({"sessionId":"s-loose"})"));
    ASSERT_TRUE(spinUntil([&] { return !gate->mentor().turns().replayingSessionID() && !chat().waiting(); }));
    drainPosted();
    ASSERT_EQ(active(), "s-loose");
    EXPECT_TRUE(columnShowsTranscript()) << "no piece open: the active session";

    // One visit, one load: the launch's.
    select(WorkspaceView::Pane::sessions);
    EXPECT_EQ(chat().waiting("session/load"), 0);
    EXPECT_EQ(loads(), 1);
    ASSERT_EQ(active(), "s-loose");
    QScrollBar *bar = sessionsPane()->transcriptView()->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2000);
    bar->setValue(bar->maximum() / 3);
    drainPosted();
    const int place = bar->value();

    select(WorkspaceView::Pane::posts);
    select(WorkspaceView::Pane::sessions);
    EXPECT_EQ(chat().waiting("session/load"), 0);
    EXPECT_EQ(loads(), 1) << "no session/load on the visits";
    EXPECT_EQ(active(), "s-loose");
    EXPECT_EQ(bar->value(), place);
}

// Beside a piece with no session of its own, a glance at Sessions leaves
// the column on that piece: back on Posts it shows the piece's prompt (not
// the session the start restored, which Sessions showed), a session started
// there takes the writer's message, and further visits load nothing.
TEST_F(MentorViews, AVisitToSessionsLeavesTheColumnOnTheOpenPiece)
{
    answersNew = false;
    launch(homeA, {looseChat});
    findEngine();
    open("harbour");
    ASSERT_TRUE(columnShowsPrompt());
    const qsizetype launchLoads = loads();

    select(WorkspaceView::Pane::sessions);
    EXPECT_EQ(active(), "s-loose") << "Sessions shows the session it finds";
    select(WorkspaceView::Pane::posts);
    EXPECT_TRUE(columnShowsPrompt());
    EXPECT_EQ(column()->followMessage()->text(),
              "The mentor pane follows “Harbour” — start one below, or from the Sessions pane.");
    EXPECT_FALSE(shoot("mentor-column-prompt-after-sessions").isEmpty());

    // A session for the piece, and a question in it.
    ASSERT_TRUE(column()->newSessionButton()->isVisible());
    column()->newSessionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/new") == 1; }));
    chat().answer("session/new", json(R"({"sessionId":"s-harbour-new"})"));
    ASSERT_TRUE(spinUntil([&] { return active() == "s-harbour-new"; }));
    drainPosted();
    ASSERT_TRUE(columnShowsTranscript());
    EXPECT_EQ(column()->sessionCaption()->text(), "session s-harbou");
    QPlainTextEdit *composer = column()->transcript()->composerField();
    composer->setFocus();
    QTest::keyClicks(composer, "Does the opening hold?");
    column()->transcript()->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    EXPECT_EQ(chat().requests.back().params->member("sessionId"), JSONValue("s-harbour-new"));
    update("s-harbour-new", chunk("agent_message_chunk", "It holds."));
    chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    ASSERT_TRUE(spinUntil([&] { return !gate->mentor().turns().isStreaming(); }));

    for (int visit = 2; visit <= 3; ++visit) {
        SCOPED_TRACE(visit);
        select(WorkspaceView::Pane::sessions);
        EXPECT_EQ(active(), "s-harbour-new");
        select(WorkspaceView::Pane::posts);
        EXPECT_TRUE(columnShowsTranscript());
    }
    EXPECT_EQ(chat().waiting("session/load"), 0);
    EXPECT_EQ(loads(), launchLoads) << "no visit loads a session";
}

// A session the writer picks in Sessions stays beside the open piece until
// another piece is opened; then that piece's own session shows.
TEST_F(MentorViews, ASessionPickedInSessionsStaysBesideThePieceUntilAnotherOpens)
{
    launch(homeA, {harbourChat, quayChat, looseChat});
    open("harbour");
    findEngine();
    ASSERT_EQ(active(), "s-harbour");
    select(WorkspaceView::Pane::sessions);
    sessionsPane()->selectRow(2);
    ASSERT_TRUE(spinUntil([&] { return active() == "s-loose" && !gate->mentor().turns().replayingSessionID(); }));
    select(WorkspaceView::Pane::posts);
    EXPECT_TRUE(columnShowsTranscript());
    EXPECT_EQ(active(), "s-loose") << "the writer's pick stays";
    const qsizetype loaded = loads();
    select(WorkspaceView::Pane::sessions);
    select(WorkspaceView::Pane::posts);
    EXPECT_EQ(active(), "s-loose");
    EXPECT_EQ(loads(), loaded);

    open("quay");
    EXPECT_TRUE(spinUntil([&] { return active() == "s-quay" && !gate->mentor().turns().replayingSessionID(); }));
    open("harbour");
    EXPECT_TRUE(spinUntil([&] { return active() == "s-harbour" && !gate->mentor().turns().replayingSessionID(); }));
    drainPosted();
    EXPECT_TRUE(columnShowsTranscript());

    // A session started from the plus menu is picked as well.
    select(WorkspaceView::Pane::sessions);
    const QList<QAction *> items = sessionsPane()->plusMenu()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.first()->text(), "New Session");
    items.first()->trigger();
    ASSERT_TRUE(spinUntil([&] { return active() == "mentor-new"; }));
    select(WorkspaceView::Pane::posts);
    EXPECT_EQ(active(), "mentor-new");
    EXPECT_TRUE(columnShowsTranscript());
}

namespace {

// What happens to the Pass's piece while the Pass runs.
struct DuringPassCase {
    const char *name;
    std::function<void(MentorViews &)> change;
};

void PrintTo(const DuringPassCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class VerdictKept : public MentorViews, public ::testing::WithParamInterface<DuringPassCase> {
public:
    using MentorViews::gate;
    using MentorViews::open;
    using MentorViews::textView;
    using MentorViews::view;
};

// The Pass's piece is retitled while the Pass runs (its heading edited, or
// renamed through the Rename sheet), or the writer opens another piece and
// comes back before it ends: the Pass's verdict is what the column shows
// when it ends, nothing is loaded over it, and the writer's words are in.
TEST_P(VerdictKept, TheVerdictShowsBesideItsPieceWhenThePassEnds)
{
    launch(homeA, {harbourChat, quayChat});
    open("harbour");
    findEngine();
    ASSERT_EQ(active(), "s-harbour");
    const qsizetype loadsBefore = loads();
    testsupport::Running<bool> running = runPass(false);
    GetParam().change(*this);
    drainPosted();
    made.back()->sendNotification(
        "session/update", JSONValue::Object{{"sessionId", "p-1"},
                                            {"update", chunk("agent_message_chunk", "Verdict: the opening holds.")}});
    made.back()->answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(running.value());
    ASSERT_TRUE(spinUntil([&] { return !gate->mentor().turns().replayingSessionID() && !chat().waiting(); }));
    drainPosted();

    EXPECT_EQ(active(), engine::MentorSessionModel::passKey);
    EXPECT_TRUE(showsVerdict());
    EXPECT_TRUE(columnShowsTranscript());
    EXPECT_EQ(loads(), loadsBefore) << "nothing loaded over the verdict";
    EXPECT_FALSE(shoot(QString("mentor-column-verdict-%1").arg(GetParam().name)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    MentorViews, VerdictKept,
    ::testing::Values(DuringPassCase{"HeadingEdited",
                                     [](MentorViews &t) {
                                         auto &v = static_cast<VerdictKept &>(t);
                                         QWidget *text = v.textView();
                                         ASSERT_TRUE(text);
                                         text->setFocus();
                                         QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
                                         QTest::keyClick(text, Qt::Key_End);
                                         for (const char *word : {" at", " dawn"})
                                             QTest::keyClicks(text, word);
                                         ASSERT_TRUE(spinUntil([&] {
                                             return app::MentorStart::targetedPost(&v.gate->posts())->title
                                                    == "Harbour at dawn";
                                         }));
                                         // Typing on: every word lands in the piece.
                                         QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
                                         QTest::keyClicks(text, " Gulls.");
                                         ASSERT_TRUE(spinUntil([&] {
                                             const QByteArray text = testsupport::readFile(
                                                 v.gate->posts().piece().session()->folderPath() + "/post.md");
                                             return text.contains("# Harbour at dawn\n") && text.contains(" Gulls.");
                                         }));
                                     }},
                      DuringPassCase{"Renamed",
                                     [](MentorViews &t) {
                                         auto &v = static_cast<VerdictKept &>(t);
                                         auto *list = v.view->findChild<ui::library::PostsLibraryColumn *>();
                                         ASSERT_TRUE(list);
                                         list->openRenameSheet(*app::MentorStart::targetedPost(&v.gate->posts()));
                                         ASSERT_TRUE(list->renameSheet());
                                         list->renameSheet()->titleField()->setText("Harbour at Dawn");
                                         list->renameSheet()->submit();
                                         ASSERT_TRUE(spinUntil([&] {
                                             const auto open = app::MentorStart::targetedPost(&v.gate->posts());
                                             return open && open->id == "harbour-at-dawn"
                                                    && open->title == "Harbour at Dawn";
                                         }));
                                     }},
                      DuringPassCase{"AnotherPieceAndBack",
                                     [](MentorViews &t) {
                                         auto &v = static_cast<VerdictKept &>(t);
                                         v.open("quay");
                                         v.open("harbour");
                                     }}),
    [](const auto &info) { return std::string(info.param.name); });

// The pass bar keeps the writer's Pass while the same piece stays open: a
// rail switch and a return to the column keep Pass 2; another piece opened
// brings Pass 1 back.
TEST_F(MentorViews, ThePassBarKeepsTheWritersPassWhileThePieceStaysOpen)
{
    launch(homeA, {harbourChat});
    open("harbour");
    findEngine();
    ASSERT_TRUE(column());
    ui::mentor::PassBarView *bar = column()->passBar();
    bar->tab(PassKind::pass2)->click();
    for (WorkspaceView::Pane away : {WorkspaceView::Pane::sessions, WorkspaceView::Pane::learnings}) {
        select(away);
        select(WorkspaceView::Pane::posts);
        EXPECT_EQ(bar->kind(), PassKind::pass2);
    }
    open("quay");
    EXPECT_EQ(bar->kind(), PassKind::pass1) << "another piece";
}
namespace {

// Whether the renamed piece is open after the relaunch.
class NoteAfterRelaunch : public MentorViews, public ::testing::WithParamInterface<bool> {};

} // namespace

// A note kept before its piece's folder was renamed in the Home, and the
// application relaunched, comes back from the engine under the old path: the
// session is about the piece (by its title), so the row shows it kept, with
// the piece open or with none, and keeping it again writes no second copy
// and refuses nothing. Two quotes from one source are two notes, two files.
TEST_P(NoteAfterRelaunch, ANoteKeptBeforeARenameIsKeptOnce)
{
    const bool pieceOpen = GetParam();
    launch(homeA, {harbourChat});
    open("harbour");
    findEngine();
    const QList<JSONValue> tides = tideNotes(homeA + "/projects/Essays/harbour/post.md");
    for (const JSONValue &note : tides)
        update("s-harbour", note);
    keep(column()->transcript(), rows().size() - 2);
    keep(column()->transcript(), rows().size() - 1);
    const QStringList kept = notes(homeA);
    ASSERT_EQ(kept.size(), 2) << "two quotes from one source";

    quit();
    const QString renamed = homeA + "/projects/Essays/harbour-at-dawn";
    ASSERT_TRUE(QDir().rename(homeA + "/projects/Essays/harbour", renamed));
    relaunchReplaying({harbourChat}, pieceOpen ? std::optional<QString>("harbour-at-dawn") : std::nullopt, "s-harbour",
                      tides);
    ASSERT_EQ(app::MentorStart::targetedPost(&gate->posts()).has_value(), pieceOpen);
    ASSERT_TRUE(columnShowsTranscript());

    SessionTranscriptView *transcript = column()->transcript();
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const engine::SessionRow row = rows().at(i);
        ASSERT_TRUE(spinUntil([&] { return transcript->rowWidget(row.id) != nullptr; }));
        const auto &note = std::get<review::ResearchCandidate>(rows().at(i).content);
        EXPECT_EQ(note.disposition.kind, review::ResearchCandidate::Disposition::Kind::kept);
        EXPECT_TRUE(kept.contains(note.disposition.fileName));
        EXPECT_FALSE(transcript->rowWidget(row.id)->findChild<QPushButton *>("keep")) << "shown kept";
        // Kept again through the sheet: no refusal, no second copy.
        transcript->keep(row.id, std::get<review::ResearchCandidate>(row.content));
        ASSERT_TRUE(transcript->keepSheet());
        transcript->keepSheet()->keepButton()->click();
        drainPosted();
        EXPECT_FALSE(transcript->keepSheet()) << "no refusal";
    }
    EXPECT_EQ(QDir(renamed + "/research").entryList(QDir::Files), kept);
    EXPECT_FALSE(shoot(pieceOpen ? "mentor-column-notes-kept" : "mentor-column-notes-kept-no-piece").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MentorViews, NoteAfterRelaunch, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "PieceOpen" : "NoPieceOpen"); });

// Two pieces carry the session's title, in two projects under one folder
// name (the list shows only the first), and the engine names the piece by a
// path that holds none any more: the keep sheet lists both (project and
// folder, the title under it), keeps nothing until the writer chooses, and
// the note goes only where they chose, not to the piece open beside it.
TEST_F(MentorViews, ANoteOfATitleTwoPiecesCarryIsKeptWhereTheWriterChooses)
{
    const QString essays = homeA + "/projects/Essays/harbour";
    const QString letters = homeA + "/projects/Letters/harbour";
    testsupport::writeFile(letters + "/post.md", "---\ntype: post\n---\n# Harbour\n\nDear harbour master,\n");
    launch(homeA, {harbourChat});
    ASSERT_TRUE(spinUntil([&] { return !gate->posts().library().hiddenDuplicates().isEmpty(); }));
    gate->posts().piece().openFolder(library::PieceFolder(essays));
    ASSERT_TRUE(spinUntil([&] { return app::MentorStart::targetedPost(&gate->posts()).has_value(); }));
    findEngine();
    ASSERT_EQ(active(), "s-harbour");
    // Written when the piece lay in a project since renamed.
    update("s-harbour", noteCall(homeA + "/projects/Drafts/harbour/post.md", "Tide tables", "High water at six."));
    SessionTranscriptView *transcript = column()->transcript();
    const QUuid id = rows().last().id;
    ASSERT_TRUE(spinUntil([&] { return transcript->rowWidget(id) != nullptr; }));
    auto *keepButton = transcript->rowWidget(id)->findChild<QPushButton *>("keep");
    ASSERT_TRUE(keepButton) << "not kept anywhere yet";
    keepButton->click();
    ui::mentor::ResearchKeepSheet *sheet = transcript->keepSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->choices().size(), 2);
    ASSERT_TRUE(sheet->choiceButton(0) && sheet->choiceButton(1));
    EXPECT_EQ(sheet->choiceButton(0)->text(), "Essays / harbour\n“Harbour”");
    EXPECT_EQ(sheet->choiceButton(1)->text(), "Letters / harbour\n“Harbour”");
    EXPECT_EQ(sheet->choiceButton(1)->toolTip(), letters + "\n“Harbour”");
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, "research-keep-sheet-choice").isEmpty());
    expectKeepAsksForAPick(transcript, sheet, {letters, essays});
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, "research-keep-sheet-no-choice").isEmpty());

    sheet->choiceButton(1)->click();
    EXPECT_EQ(sheet->refusal(), "") << "the choice answers the request";
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, "research-keep-sheet-chosen").isEmpty());
    sheet->keepButton()->click();
    drainPosted();
    EXPECT_FALSE(transcript->keepSheet()) << "kept";
    EXPECT_EQ(QDir(letters + "/research").entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(essays + "/research").entryList(QDir::Files), QStringList()) << "not the open piece";
    const auto &note = std::get<review::ResearchCandidate>(rows().last().content);
    EXPECT_EQ(note.disposition.kind, review::ResearchCandidate::Disposition::Kind::kept);
}

// A session started for the piece, a note kept, the piece renamed in the
// Rename sheet (its folder follows): the column still shows the piece's
// session, the sheet says the second note goes into the renamed folder and
// keeps it there; after a relaunch both come back from the engine under the
// old path and show kept, and the column shows the piece's session.
TEST_F(MentorViews, NotesOfAPieceRenamedInTheSheetGoToTheRenamedFolder)
{
    launch(homeA, {looseChat});
    open("harbour");
    findEngine();
    ASSERT_TRUE(columnShowsPrompt());
    column()->newSessionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return active() == "mentor-new"; }));
    drainPosted();
    const QList<JSONValue> tides = tideNotes(homeA + "/projects/Essays/harbour/post.md");
    for (const JSONValue &note : tides)
        update("mentor-new", note);
    keep(column()->transcript(), rows().size() - 2);
    ASSERT_EQ(notes(homeA).size(), 1);

    renameInSheet("Harbour at Dawn", "harbour-at-dawn");
    ASSERT_FALSE(QDir(homeA + "/projects/Essays/harbour").exists());
    EXPECT_EQ(active(), "mentor-new");
    EXPECT_EQ(gate->mentor().turns().activeEntry()->pieceTitle, "Harbour at Dawn");
    EXPECT_TRUE(columnShowsTranscript()) << "the piece's session, after the rename";

    ui::mentor::ResearchKeepSheet *sheet = openKeepSheet(column()->transcript(), rows().size() - 1);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->choices().isEmpty()) << "nothing to choose";
    auto *where = sheet->findChild<QLabel *>("destination");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->text(), "Goes into Essays / harbour-at-dawn — “Harbour at Dawn”.");
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, "research-keep-sheet-renamed-piece").isEmpty());
    sheet->keepButton()->click();
    drainPosted();
    EXPECT_FALSE(column()->transcript()->keepSheet()) << "kept, no refusal";
    const QStringList kept = notes(homeA, "harbour-at-dawn");
    ASSERT_EQ(kept.size(), 2);

    // The roster on disk names the new title; relaunched over it.
    const QList<SessionEntry> saved = engine::MentorRoster::load(rosterFolder);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.first().pieceTitle, "Harbour at Dawn");
    EXPECT_EQ(saved.last(), looseChat);
    quit();
    relaunchReplaying(saved, "harbour-at-dawn", "mentor-new", tides);
    ASSERT_TRUE(columnShowsTranscript());
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const engine::SessionRow row = rows().at(i);
        ASSERT_TRUE(spinUntil([&] { return column()->transcript()->rowWidget(row.id) != nullptr; }));
        const auto &note = std::get<review::ResearchCandidate>(row.content);
        EXPECT_EQ(note.disposition.kind, review::ResearchCandidate::Disposition::Kind::kept);
        EXPECT_TRUE(kept.contains(note.disposition.fileName));
        EXPECT_FALSE(column()->transcript()->rowWidget(row.id)->findChild<QPushButton *>("keep")) << "shown kept";
    }
    EXPECT_EQ(notes(homeA, "harbour-at-dawn"), kept);
}

// The piece renamed in the Rename sheet, then the chat engine restarted:
// the active session, retitled with the roster, is resumed, and the column
// shows it beside the piece.
TEST_F(MentorViews, AfterARenameSheetRetitleARestartShowsThePiecesSession)
{
    launch(homeA, {harbourChat, quayChat});
    open("harbour");
    findEngine();
    ASSERT_EQ(active(), "s-harbour");
    renameInSheet("Harbour at Dawn", "harbour-at-dawn");
    EXPECT_TRUE(columnShowsTranscript());

    testsupport::Running<bool> restart(testsupport::ended(gate->mentor().chatEngine().restart()));
    ASSERT_TRUE(spinUntil(
        [&] { return made.size() == 2 && made.back()->answer("session/load", json(R"({"sessionId":"s-harbour"})")); },
        testsupport::kSlowWorkLimitMs));
    EXPECT_TRUE(restart.value());
    ASSERT_TRUE(spinUntil([&] { return !gate->mentor().turns().replayingSessionID(); }));
    drainPosted();
    EXPECT_EQ(made.back()->requests.back().params->member("sessionId"), JSONValue("s-harbour"));
    EXPECT_EQ(active(), "s-harbour");
    EXPECT_EQ(gate->mentor().turns().activeEntry()->pieceTitle, "Harbour at Dawn");
    EXPECT_TRUE(columnShowsTranscript());
    EXPECT_FALSE(shoot("mentor-column-after-rename-restart").isEmpty());
}

namespace {

// How piece A stops carrying the title it shares with B: its heading edited
// in the editor, or a new title given in the Rename sheet.
struct LeavesTheTitle {
    const char *name;
    bool renameSheet;
};

void PrintTo(const LeavesTheTitle &c, std::ostream *os)
{
    *os << c.name;
}

class TwoEssays : public MentorViews, public ::testing::WithParamInterface<LeavesTheTitle> {
protected:
    void SetUp() override
    {
        MentorViews::SetUp();
        testsupport::writeFile(a + "/post.md", "---\ntype: post\n---\n# Essay\n\nThe first essay.\n");
        testsupport::writeFile(b + "/post.md", "---\ntype: post\n---\n# Essay\n\nThe second essay.\n");
    }
    QString a = homeA + "/projects/A/essay";
    QString b = homeA + "/projects/B/essay-draft";
    const SessionEntry essayChat{"s-essay", "Essay chat", QString("Essay"), now.addSecs(60)};
};

} // namespace

// Two pieces titled Essay; A's session offers a note naming A's post.md;
// A stops carrying the title (its heading edited, or renamed in the sheet,
// the note then naming its old place). Keep asks: the sheet offers A
// (first, as it is now) and B, keeps nothing without a pick, and the note
// goes where the writer picks. B, which carries the session's title, never
// gets it unasked.
TEST_P(TwoEssays, ANoteOfAPieceThatLeftTheTitleIsKeptWhereTheWriterPicks)
{
    const bool renameSheet = GetParam().renameSheet;
    launch(homeA, {essayChat});
    gate->posts().piece().openFolder(library::PieceFolder(a));
    ASSERT_TRUE(spinUntil([&] { return app::MentorStart::targetedPost(&gate->posts()).has_value(); }));
    findEngine();
    ASSERT_EQ(active(), "s-essay");
    const QString aNow = renameSheet ? homeA + "/projects/A/essay-revised" : a;
    if (renameSheet) {
        renameInSheet("Essay Revised", "essay-revised");
    } else {
        QWidget *text = textView();
        ASSERT_TRUE(text);
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_End);
        QTest::keyClicks(text, " Revised");
        ASSERT_TRUE(
            spinUntil([&] { return app::MentorStart::targetedPost(&gate->posts())->title == "Essay Revised"; }));
        ASSERT_TRUE(spinUntil([&] { return testsupport::readFile(a + "/post.md").contains("# Essay Revised\n"); }));
    }
    EXPECT_EQ(gate->mentor().sessionRoster().entries().first().pieceTitle, "Essay") << "B keeps the title";
    update("s-essay", noteCall(a + "/post.md", "Tide tables", "High water at six."));
    // The column shows A's prompt now; the session's rows are in Sessions.
    select(WorkspaceView::Pane::sessions);
    ASSERT_EQ(active(), "s-essay");
    SessionTranscriptView *transcript = sessionsPane()->transcriptView();
    ui::mentor::ResearchKeepSheet *sheet = openKeepSheet(transcript, rows().size() - 1);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->choices().size(), 2);
    EXPECT_EQ(sheet->choices().at(0).path(), aNow);
    EXPECT_EQ(sheet->choices().at(1).path(), b);
    EXPECT_EQ(sheet->choiceButton(0)->text(),
              QString(renameSheet ? "A / essay-revised" : "A / essay") + "\n“Essay Revised”");
    EXPECT_EQ(sheet->choiceButton(1)->text(), "B / essay-draft\n“Essay”");
    auto *question = sheet->findChild<QLabel *>("question");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), renameSheet
                                    ? "The piece this note names was renamed — choose the one to keep the note in:"
                                    : "The piece this note names carries another title now — choose the one "
                                      "to keep the note in:");
    EXPECT_FALSE(sheet->findChild<QLabel *>("destination"));
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, QString("research-keep-sheet-left-title-%1").arg(GetParam().name))
                     .isEmpty());
    expectKeepAsksForAPick(transcript, sheet, {aNow, b});

    sheet->choiceButton(0)->click();
    sheet->keepButton()->click();
    drainPosted();
    EXPECT_FALSE(transcript->keepSheet()) << "kept";
    EXPECT_EQ(QDir(aNow + "/research").entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(QDir(b + "/research").exists()) << "B never got it";
    const auto &note = std::get<review::ResearchCandidate>(rows().last().content);
    EXPECT_EQ(note.disposition.kind, review::ResearchCandidate::Disposition::Kind::kept);
}

INSTANTIATE_TEST_SUITE_P(MentorViews, TwoEssays,
                         ::testing::Values(LeavesTheTitle{"HeadingEdited", false},
                                           LeavesTheTitle{"RenamedInTheSheet", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- A session belongs to the piece it was made on ---------------------------------

namespace {

// Pieces with sessions made in the column, each recorded with its folder;
// the engine answers each new session by hand, with the id asked for.
class PieceSessions : public MentorViews {
protected:
    void SetUp() override
    {
        MentorViews::SetUp();
        answersNew = false;
    }
    // "New session for this piece" in the column, made by the engine as id.
    void newSessionForPiece(const QString &id)
    {
        ASSERT_TRUE(columnShowsPrompt());
        column()->newSessionButton()->click();
        ASSERT_TRUE(spinUntil([&] { return chat().answer("session/new", JSONValue::Object{{"sessionId", id}}); }));
        ASSERT_TRUE(spinUntil([&] { return active() == id; }));
        drainPosted();
    }
    void openFolder(const QString &folder)
    {
        gate->posts().piece().openFolder(library::PieceFolder(folder));
        ASSERT_TRUE(spinUntil([&] {
            const auto open = app::MentorStart::targetedPost(&gate->posts());
            return open && open->id == QFileInfo(folder).fileName();
        }));
        drainPosted();
    }
    // The Keep of the note row at index: where its sheet says the note
    // goes (empty when it asks), then kept there.
    QString keepWithoutAQuestion(SessionTranscriptView *transcript, qsizetype index)
    {
        ui::mentor::ResearchKeepSheet *sheet = openKeepSheet(transcript, index);
        if (!sheet)
            return "no sheet";
        auto *where = sheet->findChild<QLabel *>("destination");
        const QString said = where ? where->text() : QString();
        if (!sheet->choices().isEmpty())
            return "asks: " + QString::number(sheet->choices().size());
        sheet->keepButton()->click();
        drainPosted();
        return transcript->keepSheet() ? "refused: " + sheet->refusal() : said;
    }
    bool shownKept(qsizetype index) const
    {
        const engine::SessionRow row = rows().at(index);
        if (!spinUntil([&] { return column()->transcript()->rowWidget(row.id) != nullptr; }))
            return false;
        const auto &note = std::get<review::ResearchCandidate>(row.content);
        return note.disposition.kind == review::ResearchCandidate::Disposition::Kind::kept
               && !column()->transcript()->rowWidget(row.id)->findChild<QPushButton *>("keep");
    }
    // The column shows the active session, which is id.
    bool columnShows(const QString &id) const { return columnShowsTranscript() && active() == id; }
    QString essays(const QString &folder) const { return homeA + "/projects/Essays/" + folder; }
};

} // namespace

// Two pieces titled Essay; A's session keeps a note, A is renamed in the
// sheet, the application relaunched: A's second note goes into A without a
// question, the first shows kept, and B never gets one.
TEST_F(PieceSessions, ANoteOfAPieceRenamedInTheSheetGoesIntoItAfterARelaunch)
{
    const QString a = homeA + "/projects/A/essay-a";
    const QString b = homeA + "/projects/B/essay-b";
    testsupport::writeFile(a + "/post.md", "---\ntype: post\n---\n# Essay\n\nThe first essay.\n");
    testsupport::writeFile(b + "/post.md", "---\ntype: post\n---\n# Essay\n\nThe second essay.\n");
    launch(homeA, {looseChat});
    openFolder(a);
    findEngine();
    newSessionForPiece("s-a");
    const QList<JSONValue> tides = tideNotes(a + "/post.md");
    for (const JSONValue &note : tides)
        update("s-a", note);
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 0), "Goes into A / essay-a — “Essay”.");
    renameInSheet("Essay Revised", "essay-revised");
    const QString revised = homeA + "/projects/A/essay-revised";

    const QList<SessionEntry> saved = engine::MentorRoster::load(rosterFolder);
    ASSERT_EQ(saved.size(), 2);
    quit();
    relaunchReplaying(saved, "essay-revised", "s-a", tides);
    EXPECT_TRUE(columnShows("s-a"));
    EXPECT_TRUE(shownKept(0)) << "kept before the rename, kept after the relaunch";
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 1), "Goes into A / essay-revised — “Essay Revised”.");
    EXPECT_EQ(QDir(revised + "/research").entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(QDir(b + "/research").exists()) << "never the namesake";

    // A note naming B: asked, B first, then A where it is now.
    update("s-a", noteCall(b + "/post.md", "Tide tables", "Slack water at three."));
    ui::mentor::ResearchKeepSheet *sheet = openKeepSheet(column()->transcript(), rows().size() - 1);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->choices().size(), 2);
    EXPECT_EQ(sheet->choices().at(0).path(), b);
    EXPECT_EQ(sheet->choices().at(1).path(), revised);
    auto *question = sheet->findChild<QLabel *>("question");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "This note names another piece than the one its session was made on — choose the "
                                "one to keep the note in:");
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, "research-keep-sheet-another-piece").isEmpty());
    expectKeepAsksForAPick(column()->transcript(), sheet, {b});
}

// A heading edited in the editor keeps the piece's session beside it; the
// Rename sheet after it carries the session (sessions.json names the new
// title); after a relaunch the column shows it and both notes are kept in
// the renamed folder.
TEST_F(PieceSessions, AHeadingEditThenTheSheetKeepsThePiecesSession)
{
    testsupport::writeFile(essays("why-i-write-by-hand") + "/post.md",
                           "---\ntype: post\n---\n# Why I Write by Hand\n\nInk first.\n");
    launch(homeA, {looseChat});
    open("why-i-write-by-hand");
    findEngine();
    newSessionForPiece("s-why");
    const QList<JSONValue> tides = tideNotes(essays("why-i-write-by-hand") + "/post.md");
    for (const JSONValue &note : tides)
        update("s-why", note);
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 0),
              "Goes into Essays / why-i-write-by-hand — “Why I Write by Hand”.");

    QWidget *text = textView();
    ASSERT_TRUE(text);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClicks(text, " Today");
    ASSERT_TRUE(spinUntil(
        [&] { return app::MentorStart::targetedPost(&gate->posts())->title == "Why I Write by Hand Today"; }));
    drainPosted();
    EXPECT_TRUE(columnShows("s-why")) << "the heading edit keeps the piece's session beside it";

    renameInSheet("Why I Write Slowly", "why-i-write-slowly");
    EXPECT_TRUE(columnShows("s-why"));
    const QList<SessionEntry> saved = engine::MentorRoster::load(rosterFolder);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.first().pieceTitle, "Why I Write Slowly");
    quit();
    relaunchReplaying(saved, "why-i-write-slowly", "s-why", tides);
    EXPECT_TRUE(columnShows("s-why"));
    EXPECT_TRUE(shownKept(0));
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 1),
              "Goes into Essays / why-i-write-slowly — “Why I Write Slowly”.");
    EXPECT_EQ(QDir(essays("why-i-write-slowly") + "/research").entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(shoot("mentor-column-after-heading-edit-and-rename").isEmpty());
}

// "New session for this piece" while the engine has not answered, and the
// Rename sheet meanwhile: the session is made with the new title, shows
// beside its piece, and its notes are kept there after a relaunch.
TEST_F(PieceSessions, ASessionMadeWhileTheSheetRenamesThePieceShowsBesideIt)
{
    launch(homeA, {looseChat});
    open("harbour");
    findEngine();
    ASSERT_TRUE(columnShowsPrompt());
    column()->newSessionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/new") == 1; }));
    renameInSheet("Harbour at Dawn", "harbour-at-dawn");
    ASSERT_TRUE(chat().answer("session/new", JSONValue::Object{{"sessionId", "s-dawn"}}));
    ASSERT_TRUE(spinUntil([&] { return active() == "s-dawn"; }));
    drainPosted();
    EXPECT_TRUE(columnShows("s-dawn")) << "the writer's click made the piece's session";
    EXPECT_EQ(gate->mentor().turns().activeEntry()->pieceTitle, "Harbour at Dawn");
    const QList<JSONValue> tides = tideNotes(homeA + "/projects/Essays/harbour/post.md");
    for (const JSONValue &note : tides)
        update("s-dawn", note);
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 0),
              "Goes into Essays / harbour-at-dawn — “Harbour at Dawn”.");

    const QList<SessionEntry> saved = engine::MentorRoster::load(rosterFolder);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.first().pieceTitle, "Harbour at Dawn");
    quit();
    relaunchReplaying(saved, "harbour-at-dawn", "s-dawn", tides);
    EXPECT_TRUE(columnShows("s-dawn"));
    EXPECT_TRUE(shownKept(0));
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 1),
              "Goes into Essays / harbour-at-dawn — “Harbour at Dawn”.");
    EXPECT_EQ(notes(homeA, "harbour-at-dawn").size(), 2);
}

// A piece's folder copied out and back (a restore from a backup, a sync that
// deletes and makes it again: same path, same title, another folder), while
// the application is closed and again while it runs: the column shows its
// session and a note naming its post.md goes in without a question. Moved
// to the Trash by the application, then a new piece of its title at its
// place: the new piece's column shows no session, and the old notes ask.
TEST_F(PieceSessions, APieceFolderMadeAgainKeepsItsSession)
{
    const QString why = essays("why-i-write-by-hand");
    const QString heading = "---\ntype: post\n---\n# Why I Write by Hand\n\n";
    testsupport::writeFile(why + "/post.md", (heading + "Ink first.\n").toUtf8());
    launch(homeA, {looseChat});
    open("why-i-write-by-hand");
    findEngine();
    newSessionForPiece("s-why");
    const QList<JSONValue> tides = tideNotes(why + "/post.md");
    const QList<SessionEntry> saved = engine::MentorRoster::load(rosterFolder);
    ASSERT_EQ(saved.size(), 2);
    quit();
    // The session's record names the folder now at its place.
    const auto recordedHere = [&] {
        const std::optional<library::PieceFolder> recorded = gate->mentor().sessionRoster().pieces().pieceOf("s-why");
        return recorded
               && library::PieceFolder::isSameFolder(recorded->identity(), library::PieceFolder::at(why).identity());
    };
    const QString goesIn = "Goes into Essays / why-i-write-by-hand — “Why I Write by Hand”.";

    // While the application is closed.
    const library::PieceFolder first = library::PieceFolder::at(why);
    ASSERT_TRUE(testsupport::makeFolderAgain(why, dir.filePath("aside")));
    ASSERT_FALSE(library::PieceFolder::isSameFolder(library::PieceFolder::at(why).identity(), first.identity()));
    relaunchReplaying(saved, "why-i-write-by-hand", "s-why", tides);
    EXPECT_TRUE(recordedHere());
    EXPECT_TRUE(spinUntil([&] { return columnShows("s-why"); }));
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 0), goesIn);

    // While it runs, the piece open: still the same piece beside the
    // column (the writer's Pass stays chosen).
    column()->passBar()->tab(PassKind::pass2)->click();
    const library::PieceFolder second = library::PieceFolder::at(why);
    ASSERT_TRUE(testsupport::makeFolderAgain(why, dir.filePath("aside")));
    ASSERT_FALSE(library::PieceFolder::isSameFolder(library::PieceFolder::at(why).identity(), second.identity()));
    ASSERT_TRUE(spinUntil(recordedHere, testsupport::kSlowWorkLimitMs));
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<library::PieceFolder> open = gate->mentorStart().openPlace();
        return open && library::PieceFolder::isSameFolder(open->identity(), library::PieceFolder::at(why).identity());
    }));
    EXPECT_TRUE(spinUntil([&] { return columnShows("s-why"); }, testsupport::kSlowWorkLimitMs));
    EXPECT_EQ(column()->passBar()->kind(), PassKind::pass2);
    EXPECT_EQ(keepWithoutAQuestion(column()->transcript(), 1), goesIn);
    EXPECT_EQ(QDir(why + "/research").entryList(QDir::Files).size(), 2);

    // Moved to the Trash by the application; a new piece of its title at
    // its place, made by another program.
    gate->posts().writes().trashPiece(*app::MentorStart::targetedPost(&gate->posts()));
    ASSERT_FALSE(QFileInfo::exists(why));
    testsupport::writeFile(why + "/post.md", (heading + "Pencil now.\n").toUtf8());
    const std::optional<library::PieceFolder::Identity> made = library::PieceFolder::at(why).identity();
    ASSERT_TRUE(spinUntil([&] {
        for (const library::Post &post : gate->posts().library().posts())
            if (post.id == "why-i-write-by-hand" && library::PieceFolder::isSameFolder(post.folderIdentity, made))
                return true;
        return false;
    }));
    open("why-i-write-by-hand");
    ASSERT_TRUE(spinUntil([&] { return columnShowsPrompt(); }));
    EXPECT_FALSE(recordedHere());
    update("s-why", noteCall(why + "/post.md", "Tide tables", "Slack water at three."));
    select(WorkspaceView::Pane::sessions);
    ASSERT_EQ(active(), "s-why");
    SessionTranscriptView *transcript = sessionsPane()->transcriptView();
    ui::mentor::ResearchKeepSheet *sheet = openKeepSheet(transcript, rows().size() - 1);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->choices().size(), 1);
    EXPECT_EQ(sheet->choices().first().path(), why);
    auto *question = sheet->findChild<QLabel *>("question");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(),
              "The piece this session was made on wasn’t found — choose the one to keep the note in:");
    expectKeepAsksForAPick(transcript, sheet, {why});
}

// A piece renamed onto the title another piece carries: each column still
// shows its own session, a message typed beside the untouched piece goes
// into its own; with both renamed again, neither shows the other's.
TEST_F(PieceSessions, ARenameOntoAnotherPiecesTitleChangesNeitherColumn)
{
    testsupport::writeFile(essays("on-walking") + "/post.md", "---\ntype: post\n---\n# On Walking\n\nFeet.\n");
    testsupport::writeFile(essays("why-i-write-by-hand") + "/post.md",
                           "---\ntype: post\n---\n# Why I Write by Hand\n\nInk.\n");
    launch(homeA, {looseChat});
    open("on-walking");
    findEngine();
    newSessionForPiece("s2");
    open("why-i-write-by-hand");
    newSessionForPiece("s1");
    renameInSheet("On Walking", "on-walking-2");
    EXPECT_TRUE(columnShows("s1"));

    open("on-walking");
    ASSERT_TRUE(spinUntil([&] { return columnShows("s2"); }, testsupport::kSlowWorkLimitMs))
        << "the untouched piece shows its own session";
    testsupport::Running<engine::TurnOutcome> sending(gate->mentor().turns().send("Where do I start?", std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    EXPECT_EQ(chat().requests.back().params->member("sessionId"), JSONValue("s2"));
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    EXPECT_EQ(sending.value().which, engine::TurnOutcome::Case::ended);
    drainPosted();

    renameInSheet("On Walking Far", "on-walking-far");
    EXPECT_TRUE(columnShows("s2"));
    open("on-walking-2");
    ASSERT_TRUE(spinUntil([&] { return columnShows("s1"); }, testsupport::kSlowWorkLimitMs));
    renameInSheet("On Walking Near", "on-walking-near");
    EXPECT_TRUE(columnShows("s1"));
    open("on-walking-far");
    ASSERT_TRUE(spinUntil([&] { return columnShows("s2"); }, testsupport::kSlowWorkLimitMs));
    const QList<SessionEntry> saved = engine::MentorRoster::load(rosterFolder);
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.at(0).pieceTitle, "On Walking Near");
    EXPECT_EQ(saved.at(1).pieceTitle, "On Walking Far");
}

// What happens between the Rename during a Pass and the engine filing its
// cards, and where the cards go.
struct RenameDuringAPassRow {
    const char *name;
    // The tool server finds the record and the Pass under way (the roster
    // kept in the application data folder, as in the application) or not.
    bool recordFound;
    enum class Then { nothing, aNewPieceAtTheOldPlace, theRenamedPieceTrashed } then;
    // The card reached the renamed piece.
    bool filed;
};

void PrintTo(const RenameDuringAPassRow &row, std::ostream *os)
{
    *os << row.name;
}

class RenameDuringAPass : public PieceSessions, public ::testing::WithParamInterface<RenameDuringAPassRow> {};

// A Rename during a Pass: the engine files its cards under the place the
// Pass began at; the tool server files them into the folder the Pass read,
// never into another piece at that place. Where that folder cannot be
// reached, the writer is told the cards were not filed and that a new Pass
// files them.
TEST_P(RenameDuringAPass, ThePassesCardsFollowThePiece)
{
    using Then = RenameDuringAPassRow::Then;
    const RenameDuringAPassRow row = GetParam();
    if (row.recordFound)
        rosterFolder = foundation::paths::appDataDir();
    launch(homeA, {looseChat});
    open("harbour");
    findEngine();
    testsupport::Running<bool> running = runPass(false);
    const QString place = homeA + "/projects/Essays/harbour";
    const QString old = place + "/post.md";
    const QString renamed = homeA + "/projects/Essays/harbour-at-dawn";
    renameInSheet("Harbour at Dawn", "harbour-at-dawn");
    if (row.then == Then::aNewPieceAtTheOldPlace) {
        // Made by a file manager or a sync, under the old title.
        testsupport::writeFile(old, "---\ntype: post\n---\n# Harbour\n\nThe boats again, at another light.\n");
    } else if (row.then == Then::theRenamedPieceTrashed) {
        ASSERT_TRUE(spinUntil([&] {
            const QList<library::Post> &posts = gate->posts().library().posts();
            return std::any_of(posts.begin(), posts.end(),
                               [](const library::Post &p) { return p.id == "harbour-at-dawn"; });
        }));
        const QList<library::Post> &posts = gate->posts().library().posts();
        gate->posts().writes().trashPiece(*std::find_if(
            posts.begin(), posts.end(), [](const library::Post &p) { return p.id == "harbour-at-dawn"; }));
        ASSERT_EQ(gate->posts().library().lastError(), std::nullopt);
        ASSERT_FALSE(QFileInfo::exists(renamed));
    }

    const JSONValue arguments = JSONValue::Object{
        {"piece_path", old},
        {"cards", JSONValue::Array{JSONValue::Object{{"pattern", "hedging"},
                                                     {"problem", "Hedged."},
                                                     {"anchor", JSONValue::Object{{"quote", "boats"}}},
                                                     {"lane", "mechanical"},
                                                     {"emitter", "engine"}}}}};
    update("p-1", JSONValue::Object{{"sessionUpdate", "tool_call"},
                                    {"toolCallId", "call-cards"},
                                    {"title", "submit_fix_cards"},
                                    {"rawInput", arguments}});
    const QByteArray call = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"submit_fix_cards",)"
                            R"("arguments":)"
                            + arguments.toCompactJson() + "}}";
    const std::optional<QByteArray> served = review::MCPServer::answer(call);
    ASSERT_TRUE(served);
    made.back()->answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(running.value());
    drainPosted();

    EXPECT_EQ(QDir(renamed + "/cards").entryList({"*-hedging.json"}, QDir::Files).size(), row.filed ? 1 : 0)
        << served->constData();
    if (row.then == Then::theRenamedPieceTrashed) {
        EXPECT_TRUE(served->contains(("piece not found: " + old).toUtf8())) << served->constData();
    }
    if (row.then == Then::aNewPieceAtTheOldPlace) {
        EXPECT_EQ(testsupport::entries(place), QStringList{"post.md"}) << "no card in the new piece";
    } else {
        EXPECT_FALSE(QDir(place).exists()) << "nothing made at the old place";
    }
    EXPECT_EQ(gate->posts().library().lastError(),
              row.filed ? model::PassRunner::pieceChangedDuringPassMessage : model::PassRunner::cardsNotFiledMessage);
    EXPECT_FALSE(QFileInfo::exists(foundation::paths::appDataDir() + "/" + review::PassUnderWay::fileName))
        << "no Pass under way once it ended";
}

INSTANTIATE_TEST_SUITE_P(
    MentorViews, RenameDuringAPass,
    ::testing::Values(RenameDuringAPassRow{"RecordFound", true, RenameDuringAPassRow::Then::nothing, true},
                      RenameDuringAPassRow{"NoRecord", false, RenameDuringAPassRow::Then::nothing, false},
                      RenameDuringAPassRow{"ANewPieceAtTheOldPlace", true,
                                           RenameDuringAPassRow::Then::aNewPieceAtTheOldPlace, true},
                      RenameDuringAPassRow{"TheRenamedPieceTrashed", true,
                                           RenameDuringAPassRow::Then::theRenamedPieceTrashed, false}),
    [](const auto &info) { return std::string(info.param.name); });
