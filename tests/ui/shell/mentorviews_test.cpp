// The two mentor views in the workspace over the root state, with the
// mentor's start running as in the application (the chat engine started when
// a view comes on screen, the open piece followed), on in-memory engines:
// research notes kept into the Home of the moment, a Pass's verdict kept
// across a rail switch, a visit to Sessions that reloads nothing.

#include "app/state/appgatestate.h"
#include "app/state/mentorstart.h"
#include "engine/mentorsessionmodel.h"
#include "library/homelocation.h"
#include "model/postsmodel.h"
#include "ui/library/postspaneview.h"
#include "ui/mentor/mentorpaneview.h"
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

#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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
            if (made.empty())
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
        if (home)
            ASSERT_TRUE(spinUntil([&] { return !gate->posts().library().posts().isEmpty(); }));
        drainPosted();
    }
    // The engine check finds the engine: the views on screen start it.
    void findEngine()
    {
        const QString binary = testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {});
        QCoro::waitFor(gate->gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
        ASSERT_TRUE(spinUntil([&] {
            return gate->mentor().chatEngine().phase() == engine::MentorPhase::ready() && !chat().waiting()
                   && !gate->mentor().turns().replayingSessionID();
        }));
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
        if (pane == WorkspaceView::Pane::posts || pane == WorkspaceView::Pane::sessions)
            ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty(); }));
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
    QString shoot(const QString &name) const
    {
        return column() ? testsupport::saveScreenshot(*column(), name) : QString();
    }
    static QStringList notes(const QString &home)
    {
        return QDir(home + "/projects/Essays/harbour/research").entryList(QDir::Files);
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
    ASSERT_EQ(active(), c.pieceHasSession ? std::optional<QString>("s-harbour") : std::nullopt);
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
    bool verdict = false;
    for (const engine::SessionRow &row : rows())
        if (const auto *text = std::get_if<engine::SessionRow::Text>(&row.content))
            verdict |= text->text.contains("Verdict: the opening holds.");
    EXPECT_TRUE(verdict);
    ASSERT_TRUE(column());
    EXPECT_TRUE(column()->transcript() && column()->transcript()->isVisible());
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

// With no piece open, a visit to Sessions finds its session active: nothing
// is loaded again, and the transcript stays where the writer was reading.
TEST_F(MentorViews, AVisitToSessionsWithNoPieceOpenReloadsNothingAndKeepsThePlace)
{
    answersLoads = false;
    launch(homeA, {looseChat});
    // The start loads the newest session: the engine replays its history.
    const auto replay = [&] {
        ASSERT_TRUE(spinUntil([&] { return made.size() == 1 && chat().waiting("session/load") == 1; }));
        for (int i = 0; i < 150; ++i) {
            update("s-loose", chunk("user_message_chunk", QString("Question %1 about the harbour?").arg(i)));
            update("s-loose", chunk("agent_message_chunk",
                                    QString("Answer %1: the boats, the light, the nets; keep the quay.").arg(i)));
        }
        chat().answer("session/load", json(R"({"sessionId":"s-loose"})"));
        drainPosted();
    };
    const QString binary = testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {});
    QCoro::waitFor(gate->gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
    replay();
    ASSERT_TRUE(spinUntil([&] { return !gate->mentor().turns().replayingSessionID() && !chat().waiting(); }));
    drainPosted();

    // Sessions: the column, following no piece, has left nothing active, so
    // the pane's start loads the newest session.
    view->select(WorkspaceView::Pane::sessions);
    if (!active())
        replay();
    ASSERT_TRUE(spinUntil([&] { return active() == "s-loose" && !gate->mentor().turns().replayingSessionID(); }));
    drainPosted();
    const qsizetype loadsBefore = loads();
    QScrollBar *bar = sessionsPane()->transcriptView()->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2000);
    bar->setValue(bar->maximum() / 3);
    drainPosted();
    const int place = bar->value();

    select(WorkspaceView::Pane::posts);
    QSignalSpy ends(&gate->mentorStart(), &app::MentorStart::startEnded);
    view->select(WorkspaceView::Pane::sessions);
    // The start ends, or waits on a load.
    ASSERT_TRUE(spinUntil([&] { return !ends.isEmpty() || chat().waiting("session/load") > 0; }));
    drainPosted();
    EXPECT_EQ(loads(), loadsBefore) << "no session/load on the visit";
    EXPECT_EQ(active(), "s-loose");
    EXPECT_EQ(bar->value(), place);
}

// A note kept before its piece's folder was renamed in the Home, and the
// application relaunched, comes back from the engine under the old path: the
// open piece follows the session, so the row shows it kept, and keeping it
// again writes no second copy and refuses nothing. Two quotes from one
// source are two notes, two files.
TEST_F(MentorViews, ANoteKeptBeforeARenameAndARelaunchIsKeptOnce)
{
    launch(homeA, {harbourChat});
    open("harbour");
    findEngine();
    const QString oldPath = homeA + "/projects/Essays/harbour/post.md";
    const JSONValue high = noteCall(oldPath, "Tide tables", "High water at six.");
    const JSONValue low = noteCall(oldPath, "Tide tables", "Low water at noon.");
    update("s-harbour", high);
    update("s-harbour", low);
    keep(column()->transcript(), rows().size() - 2);
    keep(column()->transcript(), rows().size() - 1);
    const QStringList kept = notes(homeA);
    ASSERT_EQ(kept.size(), 2) << "two quotes from one source";

    quit();
    const QString renamed = homeA + "/projects/Essays/harbour-at-dawn";
    ASSERT_TRUE(QDir().rename(homeA + "/projects/Essays/harbour", renamed));
    answersLoads = false;
    launch(homeA, {harbourChat});
    open("harbour-at-dawn");
    // The start resumes the piece's session; the engine replays its notes.
    const QString binary = testsupport::placeFakeHermes(dir.filePath("bin/hermes"), {});
    QCoro::waitFor(gate->gateModel().check({binary}, false, dir.filePath("state"), std::chrono::seconds(5)));
    ASSERT_TRUE(spinUntil([&] { return !made.empty() && chat().waiting("session/load") == 1; }));
    update("s-harbour", high);
    update("s-harbour", low);
    chat().answer("session/load", json(R"({"sessionId":"s-harbour"})"));
    ASSERT_TRUE(spinUntil(
        [&] { return active() == "s-harbour" && !gate->mentor().turns().replayingSessionID() && rows().size() == 2; }));
    drainPosted();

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
    EXPECT_FALSE(shoot("mentor-column-notes-kept").isEmpty());
}
