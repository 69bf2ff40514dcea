/*
 * Tests SessionsPaneView, the pane that lists a mentor's saved sessions and shows the selected
 * one, over a MentorSessionModel whose engine talks to scripted FakeTransport objects. The fixture
 * writes a roster file and one piece on disk and builds the model. It builds MentorStart and the
 * pane only on request, so a test can first start the engine, open the library or run an
 * EngineGateModel check, then see how the pane reacts. Each test drives the pane through clicks,
 * menu actions and the model's turns, and pumps posted events with drainPosted or spinUntil before
 * it checks roster rows, buttons, detail pages, the new-post sheet or painted pixels.
 */
#include "ui/mentor/sessionspaneview.h"

#include "app/state/mentorstart.h"
#include "engine/enginegatemodel.h"
#include "engine/sessiontitle.h"
#include "faketransport.h"
#include "model/postsmodel.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/mentor/newpostfromsessionsheet.h"
#include "ui/mentor/sessionentryrow.h"
#include "ui/mentor/sessiontranscriptview.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace engine;
using namespace ui::mentor;
using foundation::JSONValue;
using testsupport::drainPosted;
using testsupport::ended;
using testsupport::FakeTransport;
using testsupport::Running;
using testsupport::spinUntil;
using Detail = SessionsPaneView::Detail;

namespace {

// Unwraps the parse result with value(), so every literal passed here must be valid JSON.
JSONValue json(const char *text)
{
    return JSONValue::parse(text).value();
}

// Every entry gets the same fixed timestamp, so rows differ only by id, name and piece. The piece
// defaults to none, which the roster reports as a free-floating session.
SessionEntry entry(const QString &id, const QString &name, std::optional<QString> piece = std::nullopt)
{
    return {id, name, std::move(piece), QDateTime(QDate(2026, 3, 4), QTime(21, 40))};
}

// The texts the detail area shows now, top to bottom.
QStringList detailTexts(const SessionsPaneView &pane)
{
    // FindDirectChildrenOnly makes the first QStackedWidget directly under the pane count as the
    // detail area; a stack nested deeper would not match.
    const auto *detail = pane.findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QStringList texts;
    for (const QLabel *label : detail->currentWidget()->findChildren<QLabel *>()) {
        // Empty labels and labels hidden within the stack are skipped, so the list holds what a
        // reader sees. The order is findChildren's order, which the tests take as top to bottom.
        if (!label->text().isEmpty() && label->isVisibleTo(detail))
            texts << label->text();
    }
    return texts;
}

// A mentor over an in-memory engine with a roster of three sessions (the
// first one long-named), a library whose Home holds the piece "Salt Roads",
// and the pane over both. The engine answers loads and forks at once; new
// sessions wait for the test to name them.
class SessionsPaneTest : public ::testing::Test {
protected:
    // Writes a post.md with front matter into the Essays project, so a rescan finds a piece with
    // id "salt" titled "Salt Roads". It then builds the model over the three-entry roster.
    SessionsPaneTest()
    {
        testsupport::writeFile(
            home.path() + "/projects/Essays/salt/post.md",
            "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Salt Roads\n\nWords.\n");
        makeModel(roster);
    }
    // A fresh, idle mentor over the roster.
    void makeModel(const QList<SessionEntry> &entries)
    {
        // The pane and MentorStart hold references to the model, so they go first; the destructor
        // keeps the same order.
        pane.reset();
        start.reset();
        model.reset();
        // The roster is saved before the model is built, because the model is given this path to
        // read it from.
        MentorRoster::save(entries, home.path() + "/roster");
        auto host = std::make_unique<EngineHost>();
        // The recorded version differs from the 1.4.2 the fake initialize reply reports, and that
        // difference is what gives the header test a version note.
        host->recordedVersionProvider = [] { return std::optional<QString>(QStringLiteral("0.9.0")); };
        // Each transport the host builds uses the initialize reply as its default answer and has
        // fixed answers for load and fork. session/new has no scripted answer, so it stays pending
        // until answerNewSession answers it. made keeps a reference to every transport built.
        host->makeTransport = [this](const QString &profile) {
            FakeTransport::Script script;
            script.answer = json(R"({"agentInfo":{"version":"1.4.2"}})");
            script.answers.insert("session/load", json(R"({"sessionId":"loaded"})"));
            script.answers.insert("session/fork", json(R"({"sessionId":"fork-1"})"));
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        model =
            std::make_unique<MentorSessionModel>(std::move(host), QStringLiteral("hermes"), home.path() + "/roster");
        // A fixed working directory keeps the model independent of where the test process runs.
        model->setCwdProvider([] { return QStringLiteral("/home/writer"); });
    }
    ~SessionsPaneTest() override
    {
        // Views go first, then the model; then the library's background work is settled and posted
        // events drained, so no queued callback reaches a destroyed object. home is declared first
        // and so is removed last.
        pane.reset();
        start.reset();
        model.reset();
        posts.library().settleBackgroundWork();
        drainPosted();
    }

    // Waits for the chat engine's start to end and expects success. In this fixture the start
    // resumes the first roster entry, which later checks rely on.
    void startMentor() { EXPECT_TRUE(Running(ended(model->chatEngine().start())).value()); }
    // Watches the temporary home and waits for a full rescan, so the salt piece is known to posts
    // before openPiece asks for it.
    void openLibrary(bool openPiece)
    {
        posts.library().startWatching(home.path());
        QCoro::waitFor(posts.rescan());
        if (openPiece)
            posts.piece().openPiece("salt");
    }
    // With a null library the pane gets none while MentorStart falls back to the fixture's posts;
    // that is how the "No library to write into" refusal is reached. path is the binary path
    // handed to MentorStart, and gate lets a test feed an engine check. The pane is shown and
    // posted events drained so its first state is settled before any check.
    void makePane(model::PostsModel *library, std::optional<QString> path = QStringLiteral("hermes"),
                  EngineGateModel *gate = nullptr)
    {
        pane.reset();
        // Replacing start destroys the previous MentorStart, which is why the pane pointing at it
        // was reset just before.
        start = std::make_unique<app::MentorStart>(*model, library ? *library : posts, true);
        start->setBinaryPath(path);
        pane = std::make_unique<SessionsPaneView>(*model, library, start.get(), home.path(), gate);
        pane->resize(900, 600);
        pane->show();
        drainPosted();
    }
    // The static_cast holds only because this fixture's makeTransport builds every transport as a
    // FakeTransport.
    FakeTransport &chat() { return static_cast<FakeTransport &>(*model->chatEngine().host().chat()); }
    // Counts how often a method appears among the requests the fake chat transport has seen. Tests
    // take a count before an action and compare after.
    qsizetype requests(const QString &method) { return chat().requestMethods().count(method); }
    // Clicks the centre of the row's visual rect in the viewport, as a user would, so the pane's
    // own click handling runs rather than a direct selection change.
    void clickRow(int row)
    {
        QListView *list = pane->rosterList();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        drainPosted();
    }
    int selectedRow() const { return pane->rosterModel()->selectedRow(); }
    QStringList menuTexts() const
    {
        // aboutToShow is emitted by hand because the menu's items change with the open piece, and
        // reading actions() without it would skip that refresh.
        pane->plusMenu()->aboutToShow();
        QStringList texts;
        for (QAction *action : pane->plusMenu()->actions())
            texts << action->text();
        return texts;
    }
    void trigger(const QString &text)
    {
        // Refreshes the menu the same way, then triggers the first action whose text matches. A
        // missing item records a failure and the test goes on.
        pane->plusMenu()->aboutToShow();
        for (QAction *action : pane->plusMenu()->actions()) {
            if (action->text() == text)
                return action->trigger();
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
    void answerNewSession(const char *id)
    {
        // Waits until a session/new request is pending on the fake transport before answering it;
        // answering earlier would fail the assertion.
        ASSERT_TRUE(spinUntil([this] { return chat().waiting("session/new") > 0; }));
        ASSERT_TRUE(chat().answer("session/new", JSONValue::Object{{"sessionId", id}}));
        drainPosted();
    }
    void appendAgent(const QString &text)
    {
        // Adds an agent text row straight into the active entry's transcript, as if the engine had
        // replied. There must be an active entry, so the mentor has to be started first.
        model->turns().appendRow(SessionRow::text(text, SessionRow::Speaker::agent, SessionRow::NoticeKind::plain),
                                 model->turns().activeEntry()->sessionID);
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        // Only Text rows are collected, so the last element is the latest text message, such as a
        // refusal notice.
        for (const SessionRow &row : model->turns().activeTranscript()->rows) {
            if (const auto *text = std::get_if<SessionRow::Text>(&row.content))
                texts << text->text;
        }
        return texts;
    }

    QTemporaryDir home;
    // The first name is long enough to need cutting in the roster; the first two entries carry a
    // piece title and the third carries none.
    const QList<SessionEntry> roster{
        entry("s-long",
              "Pass 12 \u00b7 A very long session name about the salt roads of the northern coast and "
              "their winter traders",
              QStringLiteral("Salt Roads")),
        entry("s-two", "Brainstorm", QStringLiteral("Harbour Lights")),
        entry("s-three", "New Session"),
    };
    std::vector<std::shared_ptr<FakeTransport>> made;
    std::unique_ptr<MentorSessionModel> model;
    // Declared before start and pane, so the library outlives both of them.
    model::PostsModel posts;
    std::unique_ptr<app::MentorStart> start;
    std::unique_ptr<SessionsPaneView> pane;
};

} // namespace

// Checks that the roster model mirrors the saved roster and its accessible and help texts. It then
// checks that clicking a row, even the selected one, loads that session, so both this pane and a
// second transcript view over the same model show it.
TEST_F(SessionsPaneTest, RowsFollowTheRosterAndAClickResumesEvenTheSelectedRow)
{
    startMentor();
    makePane(nullptr);
    // The mentor pane's transcript over the same mentor.
    SessionTranscriptView mentorPane(*model, false, std::nullopt, std::nullopt);
    ASSERT_EQ(pane->rosterModel()->rowCount(), 3);
    EXPECT_EQ(pane->rosterModel()->entry(1).sessionID, "s-two");
    EXPECT_EQ(selectedRow(), 0) << "the model resumed the first entry at its start";
    const QModelIndex first = pane->rosterModel()->index(0);
    // Accessible text joins the name and the piece title with a comma; an entry with no piece says
    // free-floating instead.
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), roster[0].name + ", Salt Roads");
    EXPECT_EQ(pane->rosterModel()->index(2).data(Qt::AccessibleTextRole).toString(),
              "New Session, free-floating session");
    // The tool tip carries the whole name, because the row itself may cut it.
    EXPECT_EQ(first.data(Qt::ToolTipRole).toString(), roster[0].name) << "the whole name as help";

    // Taken after the start's own load, so only the click's loads are counted.
    const qsizetype loads = requests("session/load");
    clickRow(1);
    ASSERT_TRUE(spinUntil([this] { return selectedRow() == 1; }));
    EXPECT_EQ(requests("session/load"), loads + 1);
    EXPECT_EQ(model->turns().activeEntry()->sessionID, "s-two") << "the mentor pane shows the same session";
    appendAgent("Shown in both panes.");
    drainPosted();
    // A row appended through the model shows up in both transcript views, found by the new row's
    // id.
    EXPECT_EQ(pane->transcriptView()->rowWidget(model->turns().activeTranscript()->rows.last().id) != nullptr, true);
    EXPECT_NE(mentorPane.rowWidget(model->turns().activeTranscript()->rows.last().id), nullptr);

    // A second click on the row already selected still sends session/load, which raises the count
    // to two over the baseline.
    clickRow(1);
    EXPECT_TRUE(spinUntil([&] { return requests("session/load") == loads + 2; })) << "the selected row reloads";
    EXPECT_EQ(selectedRow(), 1);
}

// With nothing open the plus menu offers two items; once a piece is open, a third item named after
// it appears. Each item creates a session that joins the top of the roster selected.
TEST_F(SessionsPaneTest, PlusMenuOffersTheOpenPieceAndNewSessionsGoFirstSelected)
{
    openLibrary(false);
    startMentor();
    makePane(&posts);
    EXPECT_TRUE(pane->plusButton()->isEnabled());
    EXPECT_EQ(pane->plusButton()->toolTip(), "New Session");
    EXPECT_EQ(menuTexts(), QStringList({"New Session", "New Brainstorm"})) << "nothing open";

    posts.piece().openPiece("salt");
    // The piece's opening reaches MentorStart after events run, so the test waits for targetedPost
    // before reading the menu.
    ASSERT_TRUE(spinUntil([this] { return app::MentorStart::targetedPost(&posts).has_value(); }));
    EXPECT_EQ(menuTexts(), QStringList({"New Session", "New Session on Salt Roads", "New Brainstorm"}));

    struct Case {
        const char *item;
        const char *id;
        QString name;
        std::optional<QString> piece;
    };
    // A brainstorm is named "Brainstorm" and still carries the open piece's title; plain New
    // Session carries none, and the item on the piece carries its title.
    const Case cases[] = {
        {"New Session", "new-1", "New Session", std::nullopt},
        {"New Session on Salt Roads", "new-2", "New Session", QStringLiteral("Salt Roads")},
        {"New Brainstorm", "new-3", "Brainstorm", QStringLiteral("Salt Roads")},
    };
    for (const Case &c : cases) {
        trigger(c.item);
        answerNewSession(c.id);
        // Waited for, because the new session joins the roster only after the session/new answer
        // is processed.
        ASSERT_TRUE(spinUntil([&] { return model->sessionRoster().entries().first().sessionID == c.id; })) << c.item;
        EXPECT_EQ(model->sessionRoster().entries().first().name, c.name) << c.item;
        EXPECT_EQ(model->sessionRoster().entries().first().pieceTitle, c.piece) << c.item;
        EXPECT_EQ(selectedRow(), 0) << c.item;
        // The pane's row count tracks the roster as each new entry is added.
        EXPECT_EQ(pane->rosterModel()->rowCount(), model->sessionRoster().entries().size()) << c.item;
    }
    // After all three creations exactly one prompt is pending, the brainstorm's opening one.
    EXPECT_TRUE(spinUntil([this] { return chat().waiting("session/prompt") == 1; })) << "the brainstorm's kickoff";
}

// Fork places a copy named with " (fork)" at the top, selected. Compact sends a prompt holding
// /compress; while that turn streams, plus, fork and compact are disabled and a row click is
// refused with a notice, yet New Post stays enabled.
TEST_F(SessionsPaneTest, ForkGoesFirstAndCompactStreamsWithCommandsHeldMeanwhile)
{
    startMentor();
    makePane(nullptr);
    QTest::mouseClick(pane->forkButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return model->sessionRoster().entries().first().sessionID == "fork-1"; }));
    EXPECT_EQ(model->sessionRoster().entries().first().name, roster[0].name + " (fork)");
    EXPECT_EQ(selectedRow(), 0);

    QTest::mouseClick(pane->compactButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return chat().waiting("session/prompt") == 1; }));
    // The last request's params are serialised compactly and searched for the command text.
    EXPECT_TRUE(chat().requests.back().params->toCompactJson().contains("/compress"));
    ASSERT_TRUE(model->turns().isStreaming());
    EXPECT_FALSE(pane->plusButton()->isEnabled());
    EXPECT_FALSE(pane->forkButton()->isEnabled());
    EXPECT_FALSE(pane->compactButton()->isEnabled());
    EXPECT_TRUE(pane->newPostButton()->isEnabled());

    const qsizetype loads = requests("session/load");
    // A click while streaming leaves the selection alone and sends no load; the refusal lands as
    // the transcript's last text row.
    clickRow(2);
    EXPECT_EQ(selectedRow(), 0) << "the selection stays";
    EXPECT_EQ(requests("session/load"), loads);
    EXPECT_EQ(rowTexts().last(), "Resume refused \u2014 the mentor is mid-turn.");

    // Answering the prompt with end_turn ends the turn, and the disabled buttons come back.
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    ASSERT_TRUE(spinUntil([this] { return !model->turns().isStreaming(); }));
    EXPECT_TRUE(pane->forkButton()->isEnabled());
    EXPECT_TRUE(pane->plusButton()->isEnabled());
}

// The detail page is starting while the mentor is idle with no engine check, engineMissing after a
// failed check, and session once the engine runs whatever the check said. It turns to
// engineStopped after a crash, and to emptyRoster when there are no entries, even with the check
// failed.
TEST_F(SessionsPaneTest, DetailShowsTheEmptyStateBannersOrTheSession)
{
    // Before any start: the roster is there, the mentor idle.
    makePane(nullptr);
    EXPECT_EQ(pane->detail(), Detail::starting) << "no engine check given";
    EXPECT_EQ(detailTexts(*pane), QStringList({"Starting the mentor engine\u2026"}));
    EXPECT_TRUE(pane->rosterList()->isVisible()) << "the roster stays readable";
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "sessions-pane-starting", QSize(900, 560)).isEmpty());

    EngineGateModel gate;
    // The check points at a path under home that does not exist, so it ends in the fail phase.
    Running(ended(gate.check({home.path() + "/no/hermes"}, false, home.path() + "/state", std::chrono::seconds(5))))
        .wait();
    ASSERT_EQ(gate.phase().which(), EngineGateModel::Phase::Case::fail);
    // Replaces both MentorStart and the pane; the earlier pane had no gate.
    makePane(nullptr, QStringLiteral("hermes"), &gate);
    EXPECT_EQ(pane->detail(), Detail::engineMissing);
    EXPECT_EQ(detailTexts(*pane),
              QStringList({"The Hermes engine is missing", "Install steps are one click away at the rail's status "
                                                           "icon \u2014 the roster below stays readable."}));
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "sessions-pane-engine-missing", QSize(900, 560)).isEmpty());

    startMentor();
    EXPECT_EQ(pane->detail(), Detail::session) << "a running engine shows the session whatever the check said";
    // The crash comes from the fake transport, and the model's phase turns crashed only after
    // events run, hence the wait.
    chat().crash();
    ASSERT_TRUE(spinUntil([this] { return model->chatEngine().phase().which() == MentorPhase::Case::crashed; }));
    EXPECT_EQ(pane->detail(), Detail::engineStopped);
    EXPECT_EQ(detailTexts(*pane),
              QStringList({"The mentor engine stopped", "Restart it in the Mentor pane \u2014 nothing is lost."}));
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "sessions-pane-engine-stopped", QSize(900, 560)).isEmpty());
    EXPECT_FALSE(pane->plusButton()->isEnabled());

    // A separate model over an empty roster file, with no binary path and a host that has no
    // transport factory. Its pane has no library, start or home.
    MentorRoster::save({}, home.path() + "/empty");
    auto host = std::make_unique<EngineHost>();
    MentorSessionModel empty(std::move(host), std::nullopt, home.path() + "/empty");
    SessionsPaneView emptyPane(empty, nullptr, nullptr, std::nullopt, &gate);
    EXPECT_EQ(emptyPane.detail(), Detail::emptyRoster) << "even with the engine missing";
    EXPECT_EQ(detailTexts(emptyPane),
              QStringList({"No sessions yet.", "Start a new conversation with the + above \u2014 sessions also "
                                               "arrive when a pass runs."}));
    const QString shot = testsupport::saveScreenshot(emptyPane, "sessions-pane-empty", QSize(900, 560));
    EXPECT_FALSE(shot.isEmpty());
}

// Before a start no session is selected, so the title's accessible name and tool tip point the
// user to the roster or the plus button, and New Post and Fork are disabled. After the start the
// title names the first entry and the badge shows the running engine's version.
TEST_F(SessionsPaneTest, HeaderShowsTheTitleAndTheVersionWithItsNote)
{
    makePane(nullptr);
    auto *title = pane->headerTitle();
    EXPECT_EQ(title->accessibleName(), "No session selected");
    EXPECT_EQ(title->toolTip(), "Select a session in the roster \u2014 or start a new conversation from the + above.");
    EXPECT_FALSE(pane->newPostButton()->isEnabled());
    EXPECT_FALSE(pane->forkButton()->isEnabled());

    startMentor();
    EXPECT_EQ(title->accessibleName(), roster[0].name);
    EXPECT_TRUE(title->toolTip().isEmpty());
    EXPECT_TRUE(pane->versionBadge()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->versionBadge()->text(), "1.4.2");
    ASSERT_TRUE(model->chatEngine().versionNote().has_value()) << "the running engine differs from the recorded 0.9.0";
    // The badge's help is the engine's note, which exists because the running 1.4.2 differs from
    // the recorded 0.9.0.
    EXPECT_EQ(pane->versionBadge()->toolTip(), *model->chatEngine().versionNote());
}

TEST_F(SessionsPaneTest, VersionBadgeWithoutANoteHelpsWithTheVersionAndIsAbsentWithoutOne)
{
    struct Case {
        std::optional<QString> recorded;
        const char *initialize;
        bool shown;
        const char *help;
    };
    // First case: the recorded version has a build suffix, the engine reports 1.4.2, and the badge
    // shows with the bare version as its help. Second case: the initialize reply has no agentInfo,
    // so the badge stays hidden.
    const Case cases[] = {
        {QStringLiteral("1.4.2+build"), R"({"agentInfo":{"version":"1.4.2"}})", true, "1.4.2"},
        {std::nullopt, R"({})", false, ""},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        auto host = std::make_unique<EngineHost>();
        // Captures c by reference; this is valid because the mentor built below is destroyed at
        // the end of the same iteration.
        host->recordedVersionProvider = [&c] { return c.recorded; };
        std::shared_ptr<FakeTransport> transport;
        host->makeTransport = [&](const QString &profile) {
            FakeTransport::Script script;
            script.answer = json(c.initialize);
            script.answers.insert("session/new", json(R"({"sessionId":"m"})"));
            transport = std::make_shared<FakeTransport>(profile, script);
            return transport;
        };
        MentorSessionModel mentor(std::move(host), QStringLiteral("hermes"), folder.path());
        // The view is built before the start, so the badge has to follow the start's result rather
        // than its state at construction.
        SessionsPaneView view(mentor, nullptr, nullptr, std::nullopt, nullptr);
        EXPECT_TRUE(Running(ended(mentor.chatEngine().start())).value());
        EXPECT_EQ(view.versionBadge()->isVisibleTo(&view), c.shown) << c.initialize;
        if (c.shown) {
            EXPECT_EQ(view.versionBadge()->toolTip(), c.help);
        }
        // Posted events are drained before the view and mentor of this iteration are destroyed.
        drainPosted();
    }
}

// New Post seeds the sheet with the last agent reply, trimmed of surrounding whitespace with its
// markdown kept; the user row after it is ignored. The first Create is refused because the library
// was never scanned, and the sheet stays with the edited draft. After a scan, Create writes an AI
// piece, selects it and closes the sheet.
TEST_F(SessionsPaneTest, NewPostSeedsTheLastReplyAndCreatesAnAIPiece)
{
    startMentor();
    makePane(&posts);
    appendAgent("First reply.");
    appendAgent("  The **last** reply.\n");
    model->turns().appendRow(SessionRow::text("A question", SessionRow::Speaker::user, SessionRow::NoticeKind::plain),
                             model->turns().activeEntry()->sessionID);

    QTest::mouseClick(pane->newPostButton(), Qt::LeftButton);
    NewPostFromSessionSheet *sheet = pane->newPostSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->draft(), "The **last** reply.");
    EXPECT_TRUE(sheet->createButton()->isEnabled());

    // No Home yet: the library's refusal, the draft kept as typed.
    sheet->setDraft("The last reply, edited.");
    // sessionDraft mirrors the sheet's text as set.
    EXPECT_EQ(pane->sessionDraft(), "The last reply, edited.");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    // posts was handed to the pane but never scanned, so creation is refused with a message and
    // nothing is written.
    EXPECT_EQ(sheet->createError(), "No library is open yet \u2014 nothing was changed.");
    EXPECT_EQ(pane->newPostSheet(), sheet);
    EXPECT_EQ(sheet->draft(), "The last reply, edited.");
    EXPECT_TRUE(testsupport::saveScreenshot(*sheet, "new-post-from-session-refusal").size() > 0);

    // The cause removed, a second press creates the piece, opens it and closes the sheet.
    openLibrary(false);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    drainPosted();
    EXPECT_EQ(pane->newPostSheet(), nullptr);
    EXPECT_EQ(pane->sessionDraft(), std::nullopt);
    ASSERT_TRUE(posts.piece().selectedPostID().has_value());
    // The new post's file lies under projects/posts in a folder named by the selected post id.
    const QString created = testsupport::readText(
        QDir(home.path()).filePath("projects/posts/" + *posts.piece().selectedPostID() + "/post.md"));
    EXPECT_TRUE(created.contains("origin: ai")) << created.toStdString();
    EXPECT_TRUE(created.contains("The last reply, edited.")) << created.toStdString();
}

// 10 MB on one line pasted into the draft by Ctrl+V, words typed on after
// it: the field holds a part of the line, and the piece made holds it all,
// the typed words after the paste.
TEST_F(SessionsPaneTest, ATenMegabyteLinePastedIntoTheDraftIsCreatedWhole)
{
    startMentor();
    makePane(&posts);
    appendAgent("Seed.");
    openLibrary(false);
    QTest::mouseClick(pane->newPostButton(), Qt::LeftButton);
    NewPostFromSessionSheet *sheet = pane->newPostSheet();
    ASSERT_NE(sheet, nullptr);
    const QString words = "The ferry at dawn, gulls over the roofs \u00e9t\u00e9. ";
    // The words are 45 characters, so they repeat 10,000,000 / 45 = 222,222 times, giving
    // 9,999,990 characters on one line, including non-ASCII ones.
    const QString line = words.repeated(10'000'000 / words.size());
    drainPosted();
    // Ctrl+End moves the caret past the seed, so the paste lands right after "Seed." with no
    // separator, as the expected text shows.
    QTest::keyClick(sheet->editor(), Qt::Key_End, Qt::ControlModifier);
    QApplication::clipboard()->setText(line);
    QTest::keyClick(sheet->editor(), Qt::Key_V, Qt::ControlModifier);
    // The clipboard is cleared so the large text does not stay on it after the test.
    QApplication::clipboard()->clear();
    drainPosted();
    QTest::keyClicks(sheet->editor(), " more");
    // The caret in sight, after the words typed.
    EXPECT_TRUE(sheet->editor()->viewport()->rect().contains(sheet->editor()->cursorRect()));
    // The editor holds only part of the line, yet the draft checked next must hold all of it.
    EXPECT_TRUE(sheet->editor()->holdsPart());
    ASSERT_TRUE(pane->sessionDraft());
    // Compared inside EXPECT_TRUE so a mismatch does not print ten megabytes.
    EXPECT_TRUE(*pane->sessionDraft() == "Seed." + line + " more");
    EXPECT_TRUE(testsupport::saveScreenshot(*sheet, "new-post-from-session-megabyte-line").size() > 0);

    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    drainPosted();
    EXPECT_EQ(pane->newPostSheet(), nullptr);
    ASSERT_TRUE(posts.piece().selectedPostID().has_value());
    const QString created = testsupport::readText(
        QDir(home.path()).filePath("projects/posts/" + *posts.piece().selectedPostID() + "/post.md"));
    // The created file must hold the whole text after a newline; on failure only its size is
    // printed.
    EXPECT_TRUE(created.contains("\nSeed." + line + " more")) << created.size();
}

// The pane here has no library. With no agent reply the draft is empty, and a whitespace-only
// draft keeps Create disabled and Return inert. Words reach the "No library to write into."
// refusal with the draft kept. Cancel closes the sheet and clears the draft, and reopening starts
// fresh.
TEST_F(SessionsPaneTest, NewPostSheetRefusalsAndCancel)
{
    startMentor();
    makePane(nullptr);
    // No agent reply: an empty draft, Create Post held until there are words.
    pane->openNewPostSheet();
    NewPostFromSessionSheet *sheet = pane->newPostSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->draft(), "");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    sheet->setDraft("  \n\n ");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(sheet->createError(), "") << "Return does nothing while Create Post is held";
    sheet->setDraft("Words.");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->createError(), "No library to write into.");
    EXPECT_EQ(pane->sessionDraft(), "Words.");

    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    drainPosted();
    EXPECT_EQ(pane->newPostSheet(), nullptr);
    EXPECT_EQ(pane->sessionDraft(), std::nullopt);
    pane->openNewPostSheet();
    ASSERT_NE(pane->newPostSheet(), nullptr);
    EXPECT_EQ(pane->newPostSheet()->draft(), "") << "a fresh draft each time";
    EXPECT_EQ(pane->newPostSheet()->createError(), "");
}

TEST_F(SessionsPaneTest, ScreenshotOfLongNamesAndATranscript)
{
    QList<SessionEntry> many = roster;
    many << entry("s-4", "Pass 2 \u00b7 Harbour Lights", QStringLiteral("Harbour Lights"))
         << entry("s-5", "Supercalifragilisticexpialidocious-and-then-some-more-characters-without-spaces")
         << entry("s-6", "Notes on the long way round through the marsh towns, the ferry crossings, the toll "
                         "bridges and the old mill road");
    makeModel(many);
    startMentor();
    makePane(nullptr);
    // The user question and agent reply go into the active entry's transcript, keyed by its
    // session id.
    const QString key = model->turns().activeEntry()->sessionID;
    model->turns().appendRow(
        SessionRow::text("Where do the salt roads begin?", SessionRow::Speaker::user, SessionRow::NoticeKind::plain),
        key);
    appendAgent("They begin at the **northern** pans, where the tide leaves the flats white by noon. Start there, "
                "then follow the traders inland.");
    drainPosted();
    // A long name of many words is cut around the ellipsis into two lines; a
    // single word too wide comes back whole and is cut at the end of the
    // second line.
    const int labelWidth = SessionEntryRowDelegate::labelWidth(pane->rosterList()->viewport()->width());
    const auto &words = pane->rowDelegate()->fitted(many[5].name, labelWidth);
    // The many-word name is cut in its middle around " … " and fills two lines.
    EXPECT_TRUE(words.text.contains(u" \u2026 ")) << words.text.toStdString();
    EXPECT_EQ(words.lines.size(), 2);
    // The single long word comes back whole as text, but its second line is cut with a trailing
    // ellipsis.
    const auto &unbroken = pane->rowDelegate()->fitted(many[4].name, labelWidth);
    EXPECT_EQ(unbroken.text, many[4].name);
    ASSERT_EQ(unbroken.lines.size(), 2);
    EXPECT_TRUE(unbroken.lines[1].endsWith(u"\u2026")) << unbroken.lines[1].toStdString();
    const QString shot = testsupport::saveScreenshot(*pane, "sessions-pane", QSize(900, 600));
    EXPECT_FALSE(shot.isEmpty());
}

// Names are fitted to the label's 192 points whether or not the roster
// scrolls; the slim bar takes the rows' trailing padding, not the label.
TEST_F(SessionsPaneTest, ARosterLongEnoughToScrollKeepsItsNamesWhole)
{
    // The longest run of these words that two lines of 192 still hold whole.
    const QStringList words = QStringLiteral("Notes on the long way round through the marsh towns the ferry "
                                             "crossings the toll bridges and the old mill road at dusk")
                                  .split(u' ');
    // Wraps fitSessionTitle with the delegate's line limit and measuring function, so the test
    // fits names exactly as the rows do.
    const auto fit = [](const QString &name, int width) {
        return fitSessionTitle(name, SessionEntryRowDelegate::maxTitleLines, width,
                               &SessionEntryRowDelegate::titleWidth);
    };
    QString name;
    // Grows the name one word at a time while fitting at 192 returns it unchanged, and stops at
    // the first word that would force a cut.
    for (const QString &word : words) {
        const QString longer = name.isEmpty() ? word : name + u' ' + word;
        if (fit(longer, 192) != longer)
            break;
        name = longer;
    }
    // The name must not fit in 178, so losing even 14 points of the 192 to the scrollbar would cut
    // it and fail the test.
    ASSERT_NE(fit(name, 178), name) << "the name must need the full label width";

    // One fitted name and 29 short ones make 30 rows, enough to make the roster scroll.
    QList<SessionEntry> many{entry("s-fit", name)};
    for (int i = 1; i < 30; ++i)
        many << entry(QStringLiteral("s-%1").arg(i), QStringLiteral("Session %1").arg(i));
    makeModel(many);
    startMentor();
    makePane(nullptr);
    QListView *list = pane->rosterList();
    // The scrollbar appears only after layout, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return list->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(list->width(), SessionsPaneView::rosterWidth);
    // The label ends left of the bar.
    EXPECT_LE(SessionEntryRowDelegate::inset + SessionEntryRowDelegate::leadingPadding + 192,
              list->verticalScrollBar()->mapTo(list, QPoint(0, 0)).x());

    // The option is built the way the view builds it, so shownTitle measures against the
    // viewport's real width.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    const auto &shown = pane->rowDelegate()->shownTitle(option, pane->rosterModel()->index(0));
    EXPECT_EQ(shown.text, name);
    // Joining the lines gives back the name exactly, so no ellipsis was inserted.
    EXPECT_EQ(shown.lines.join(QString()), name); // nothing cut
    EXPECT_EQ(shown.lines.size(), 2);
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "sessions-roster-scrolling", QSize(900, 600)).isEmpty());
}

// Paints rows off screen into an image filled with the canvas colour and samples two pixels. The
// selected row has the same fill and the strip whether hovered or not. Unselected, hover darkens
// the fill below the canvas and no hover leaves the canvas, with no strip in either case.
TEST_F(SessionsPaneTest, RowMarksSelectionWhateverThePointerAndHoverOnlyWhenUnselected)
{
    startMentor();
    makePane(nullptr);
    QListView *list = pane->rosterList();
    SessionEntryRowDelegate *delegate = pane->rowDelegate();
    const QColor canvas(250, 249, 243);
    struct Case {
        int row;
        bool hovered;
        QColor fill; // invalid: darker than the canvas
        bool strip;
    };
    const Case cases[] = {
        {0, false, QColor(255, 254, 251), true},
        {0, true, QColor(255, 254, 251), true},
        {1, true, QColor(), false},
        {1, false, canvas, false},
    };
    for (const Case &c : cases) {
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.widget = list;
        const QModelIndex index = pane->rosterModel()->index(c.row);
        // The rect takes the delegate's own size hint, so the paint covers the whole image.
        const QSize size = delegate->sizeHint(option, index);
        option.rect = QRect(QPoint(0, 0), size);
        option.state = QStyle::State_Enabled | (c.hovered ? QStyle::State_MouseOver : QStyle::State_None);
        QImage image(size, QImage::Format_RGB32);
        image.fill(canvas);
        QPainter painter(&image);
        delegate->paint(&painter, option, index);
        painter.end();
        // Below the subtitle, inside the row's padding; and the leading strip.
        const QColor fill = image.pixelColor(size.width() / 2, size.height() - SessionEntryRowDelegate::rowGap - 4);
        const QColor strip = image.pixelColor(SessionEntryRowDelegate::inset + 1, size.height() / 2);
        // An invalid expected colour means only the lightness is compared, since the exact hover
        // shade is not fixed here.
        if (c.fill.isValid())
            EXPECT_EQ(fill, c.fill) << c.row << c.hovered;
        else
            EXPECT_LT(fill.lightness(), canvas.lightness()) << c.row << c.hovered;
        EXPECT_EQ(strip == QColor(201, 100, 66), c.strip) << c.row << c.hovered;
    }
}
