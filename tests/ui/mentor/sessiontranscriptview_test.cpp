/*
 * Tests a SessionTranscriptView by driving it through a real MentorSessionModel whose engine talks
 * to FakeTransport scripts instead of a live process. The fixture builds a temporary Home holding
 * one piece, makes the model and starts its chat engine, and only then builds the view over that
 * model. Rows reach the view in two ways: appended straight into the active transcript, or
 * streamed as session/update notifications sent from the fake transport. Each test then lets
 * queued events and layouts run with drainPosted and settleLayouts before it reads widgets by
 * object name, scroll bar values, pixel colours or the files written under the piece's research
 * folder. The view must always be dropped before the model it was built over.
 */
#include "ui/mentor/sessiontranscriptview.h"

#include "engine/transcriptrules.h"
#include "faketransport.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/chrome/elidedradiobutton.h"
#include "ui/mentor/researchkeepsheet.h"
#include "ui/mentor/thinkingblock.h"
#include "ui/mentor/transcriptrows.h"
#include "ui/mentor/wrappedlabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <tuple>
#include <vector>

using namespace engine;
using namespace ui::mentor;
using foundation::JSONValue;
using testsupport::drainPosted;
using testsupport::ended;
using testsupport::FakeTransport;
using testsupport::Running;
using testsupport::spinUntil;
using Kind = SessionRow::NoticeKind;
using Speaker = SessionRow::Speaker;
using Disposition = review::ResearchCandidate::Disposition;

namespace {

// Parses a JSON literal written by hand in a test; value() is taken without a check, so each
// literal passed here must be valid JSON.
JSONValue json(const char *text)
{
    return JSONValue::parse(text).value();
}

// Builds the update body of a session/update notification, a text content block tagged with the
// given sessionUpdate kind; update() and the long-stream test wrap it with the session id
// "mentor-1".
JSONValue chunk(const char *kind, const QString &text)
{
    return JSONValue::Object{{"sessionUpdate", kind}, {"content", JSONValue::Object{{"type", "text"}, {"text", text}}}};
}

// A ready mentor over an in-memory engine whose chat session is "mentor-1",
// its transcript shown in a view over a Home holding the piece "p".
class TranscriptViewTest : public ::testing::Test {
protected:
    // Writes post.md with the heading "# P" so the piece has a title, makes a model whose
    // transport answers session/new with "mentor-1", and waits for the engine's start to end. The
    // link opener is replaced so links the view opens are recorded in opened instead of leaving
    // the test.
    TranscriptViewTest()
    {
        QDir().mkpath(home.path() + "/projects/Essays/p");
        QFile post(home.path() + "/projects/Essays/p/post.md");
        EXPECT_TRUE(post.open(QIODevice::WriteOnly));
        post.write("# P\n");
        post.close();

        makeModel(true);
        EXPECT_TRUE(Running(ended(model->chatEngine().start())).value());
        // The opener is static and the lambda captures this, so the destructor must clear it
        // before the fixture is gone.
        SessionTranscriptView::setLinkOpener([this](const QUrl &url) { opened << url.toString(); });
    }
    // The order matters: the view holds a reference to *model, so it goes first; the static opener
    // is cleared so no later test calls into this fixture; drainPosted then runs whatever the two
    // deletions left queued.
    ~TranscriptViewTest() override
    {
        SessionTranscriptView::setLinkOpener({});
        view.reset();
        model.reset();
        drainPosted();
    }

    // A mentor not started yet; without answersSessionNew its engine leaves
    // session/new waiting, so the mentor is ready with no session for a while.
    void makeModel(bool answersSessionNew)
    {
        // Dropped in this order because a view built by makeView refers to the model being
        // replaced.
        view.reset();
        model.reset();
        auto host = std::make_unique<EngineHost>();
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        // Called once per transport the host asks for; every FakeTransport made is kept in made,
        // and chat() relies on each transport being one of these.
        host->makeTransport = [this, answersSessionNew](const QString &profile) {
            FakeTransport::Script script;
            // Without this answer session/new stays waiting until a test answers it through
            // chat().answer.
            if (answersSessionNew)
                script.answers.insert("session/new", json(R"({"sessionId":"mentor-1"})"));
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        // The roster lives under the temporary Home, so each test starts with its own.
        model =
            std::make_unique<MentorSessionModel>(std::move(host), QStringLiteral("hermes"), home.path() + "/roster");
        model->setCwdProvider([] { return QStringLiteral("/home/writer"); });
    }

    // With debug set the view gets a DebugBinding whose getter reads debugOn and whose setter
    // stores the choice and pushes it to setShowsDebugRows; without it no binding is passed, and
    // the toggle test expects no debugToggle at all. A homePath of nullopt builds a view without a
    // Home, where notes offer neither Keep nor Reject.
    void makeView(bool debug, std::optional<QString> homePath)
    {
        std::optional<SessionTranscriptView::DebugBinding> binding;
        if (debug)
            binding = SessionTranscriptView::DebugBinding{[this] { return debugOn; },
                                                          [this](bool on) {
                                                              debugOn = on;
                                                              view->setShowsDebugRows(on);
                                                          }};
        // Set before the view exists, so the binding's getter already answers correctly while the
        // view is built.
        debugOn = debug;
        view = std::make_unique<SessionTranscriptView>(*model, debug, binding, homePath);
        // Tests that check label heights without resizing pass 420 as the pane width, matching
        // this size.
        view->resize(420, 640);
        view->show();
        // Lets the view's queued work run, so rows and layouts exist once makeView returns.
        drainPosted();
    }

    // The static_cast holds only because every transport the host makes comes from makeTransport,
    // which makes only FakeTransport.
    FakeTransport &chat() { return static_cast<FakeTransport &>(*model->chatEngine().host().chat()); }
    // Dereferences activeTranscript() without a check, so it needs a session already active, as
    // the fixture's start provides.
    const QList<SessionRow> &rows() const { return model->turns().activeTranscript()->rows; }
    // Appends to the transcript of "mentor-1", the session the fixture's engine opened.
    void append(SessionRow::Content content)
    {
        model->turns().appendRow(std::move(content), QStringLiteral("mentor-1"));
    }
    // Sends the update as the engine would and drains, so the model and view have both seen it
    // before the next line.
    void update(const JSONValue &u)
    {
        chat().sendNotification("session/update", JSONValue::Object{{"sessionId", "mentor-1"}, {"update", u}});
        drainPosted();
    }
    QString labelText(const QUuid &id, const char *name) const
    {
        const auto *label = view->rowWidget(id)->findChild<QLabel *>(name);
        return label ? label->text() : "<none>";
    }
    // Every note shares source, quote and reason, so two notes differ only in piece path and title
    // unless a test changes the url; the disposition is left default, which the tests read as
    // pending.
    review::ResearchCandidate note(const QString &piecePath, const QString &title) const
    {
        return {piecePath, title, "https://a.example/source", "A quoted line.", "Why it matters.", {}};
    }

    QTemporaryDir home;
    // Kept alive here so a transport outlives any request still waiting on it.
    std::vector<std::shared_ptr<FakeTransport>> made;
    std::unique_ptr<MentorSessionModel> model;
    std::unique_ptr<SessionTranscriptView> view;
    // The stored debug choice read and written by the DebugBinding.
    bool debugOn = false;
    // Every link the view asked to open, in order.
    QStringList opened;
};

} // namespace

TEST_F(TranscriptViewTest, APromptStreamsItsReplyIntoARowAndStopCancels)
{
    makeView(false, home.path());
    QPlainTextEdit *field = view->composerField();
    // An empty draft leaves Send disabled.
    EXPECT_FALSE(view->sendButton()->isEnabled()) << "nothing to send";
    // A draft of only spaces and a newline counts as blank.
    view->setDraft(" \n ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(view->draft(), " \n ") << "a blank Return neither sends nor inserts a line";
    EXPECT_TRUE(rows().isEmpty());

    // Shift+Return appends the line at the end, wherever the caret is.
    view->setDraft("hello there");
    // The caret goes to the start to show that Shift+Return does not insert at the caret.
    field->moveCursor(QTextCursor::Start);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view->draft(), "hello there\n");
    // As typed: Ctrl+Z takes the line back.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->draft(), "hello there");
    // The line goes back in, so the draft sent is "hello there\n"; the row below shows it without
    // the trailing newline.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);

    // Return sends: the draft clears and session/prompt stays waiting in the fake until the test
    // answers it, so the turn keeps running.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(view->draft(), "");
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(labelText(rows()[0].id, "userMessage"), "hello there");
    // While the prompt is waiting, the send button turns into an enabled Stop.
    EXPECT_EQ(view->sendButton()->text(), "Stop");
    EXPECT_TRUE(view->sendButton()->isEnabled());
    EXPECT_TRUE(view->workingPill()->isVisible());

    // Two chunks join into one streamed text; the Markdown stays as typed until the turn ends.
    update(chunk("agent_message_chunk", "Hel"));
    update(chunk("agent_message_chunk", "lo **there**"));
    QWidget *streaming = view->streamingRow();
    ASSERT_TRUE(spinUntil([&] { return view->streamingText() == "Hello **there**"; })) << "streaming text is plain";
    EXPECT_TRUE(streaming->isVisible());
    // Return during a streaming turn neither sends nor adds a row.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rows().size(), 1) << "Return while a turn streams sends nothing";

    // An end_turn answer ends the turn: the streamed text becomes a second row, now rendered, so
    // **there** reads as <b>there</b>.
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    ASSERT_TRUE(spinUntil([&] { return !model->turns().isStreaming(); }));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_FALSE(streaming->isVisible());
    EXPECT_TRUE(labelText(rows()[1].id, "agentReply").contains("Hello <b>there</b>"));
    EXPECT_FALSE(view->workingPill()->isVisible());
    EXPECT_EQ(view->sendButton()->text(), "Send");

    // Stop cancels the running turn.
    view->setDraft("and then?");
    // The first click sends "and then?"; the second, while that prompt waits, is a Stop.
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    // Exactly one notification has left the client so far, and it is the cancel.
    ASSERT_EQ(chat().notified.size(), 1u);
    EXPECT_EQ(chat().notified[0].method, "session/cancel");
    // The cancelled answer ends the turn as any other answer would.
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"cancelled"})")));
    EXPECT_TRUE(spinUntil([&] { return !model->turns().isStreaming(); }));
}

// Runs the layouts still pending: each level of nested layouts asks its
// parent for another round.
void settleLayouts()
{
    // Posted events first, since they can request layouts of their own.
    drainPosted();
    // Four rounds cover layouts nested four deep; each round runs the requests the round before it
    // posted.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Every label shown is as tall as its text at its width, measured afresh
// (not from the label's remembered heights): a one-line notice takes one
// line, a wrapping bubble all its lines, also after the pane narrows.
void expectLabelsFitTheirText(const QWidget &within, int paneWidth)
{
    // Only WrappedLabel children are checked; hidden ones are skipped because their geometry is
    // not kept current.
    for (const WrappedLabel *label : within.findChildren<WrappedLabel *>()) {
        if (!label->isVisible())
            continue;
        // The qualified call skips any heightForWidth override in WrappedLabel and measures with
        // QLabel's own, so a stale height remembered by the label cannot pass; the message names
        // the label, the pane width and the first 40 characters.
        EXPECT_EQ(label->height(), label->QLabel::heightForWidth(label->width()))
            << label->objectName().toStdString() << " at a pane width of " << paneWidth << ": "
            << label->text().left(40).toStdString();
    }
}

TEST_F(TranscriptViewTest, RowsAreAsTallAsTheirTextAtEveryWidth)
{
    makeView(false, home.path());
    // One row of each shape: a one-line notice, a wrapping user message, a long agent reply, a
    // warning and a research note.
    append(SessionRow::notice("Resume refused — the mentor is mid-turn.", Kind::refused));
    append(SessionRow::text("Can you check the **opening** paragraph and then the one after it as well?", Speaker::user,
                            Kind::plain));
    // Twenty copies of the sentence, so the reply wraps over many lines at every width tried.
    append(SessionRow::text(QString("A reply with *some* words. ").repeated(20), Speaker::agent, Kind::plain));
    append(SessionRow::notice("Operation interrupted: waiting for model response (5s elapsed).", Kind::interrupted));
    append(note(home.path() + "/projects/Essays/p/post.md", "On hedging"));
    const QUuid noticeID = rows()[0].id;
    // The notice's line fits in the pane but at 300.
    for (const auto &[width, noticeLines] : {std::pair{420, 1}, {300, 2}, {720, 1}, {420, 1}}) {
        view->resize(width, 900);
        settleLayouts();
        expectLabelsFitTheirText(*view, width);
        const auto *notice = view->rowWidget(noticeID)->findChild<QLabel *>("notice");
        // The notice's height must be exactly its line count times the line spacing, neither a
        // spare line nor a clipped one.
        EXPECT_EQ(notice->height(), noticeLines * notice->fontMetrics().lineSpacing()) << "at " << width;
    }
}

// A long reply streams in segments: the text shown is all of it, each part
// as tall as its text, and the finished reply becomes one row.
TEST_F(TranscriptViewTest, ALongStreamedReplyIsShownWholeAndWrapped)
{
    makeView(false, home.path());
    view->setDraft("go");
    // send() is called directly, so this test does not depend on the key handling checked
    // elsewhere.
    view->send();
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    QString sent;
    // 600 pieces with every fiftieth ending its paragraph in a newline, so the reply has twelve
    // paragraphs and ends with "end of paragraph 599.".
    for (int i = 0; i < 600; ++i) {
        const QString piece = i % 50 == 49 ? QString("end of paragraph %1.\n").arg(i) : QString("word%1 ").arg(i);
        sent += piece;
        // Notifications are sent without update(), so many pile up before the view sees them.
        chat().sendNotification("session/update", JSONValue::Object{{"sessionId", "mentor-1"},
                                                                    {"update", chunk("agent_message_chunk", piece)}});
        // A drain every hundred pieces lets the view take the chunks in batches rather than one at
        // a time.
        if (i % 100 == 0)
            drainPosted();
    }
    ASSERT_TRUE(spinUntil([&] { return view->streamingText() == sent; }));
    settleLayouts();
    // More than one label means the streamed text was split into segments.
    EXPECT_GT(view->streamingRow()->findChildren<WrappedLabel *>().size(), 1) << "cut in segments";
    expectLabelsFitTheirText(*view->streamingRow(), 420);
    // Narrowing after the text arrived checks that segments already built wrap again.
    view->resize(320, 640);
    settleLayouts();
    expectLabelsFitTheirText(*view->streamingRow(), 320);
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the end stays in sight";

    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    ASSERT_TRUE(spinUntil([&] { return !model->turns().isStreaming(); }));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_FALSE(view->streamingRow()->isVisible());
    // The finished reply carries the last paragraph, so nothing streamed was lost.
    EXPECT_TRUE(labelText(rows()[1].id, "agentReply").contains("end of paragraph 599."));
}

// Scrolled to the end while a turn streams, the newest text stands whole
// above the working pill, in a short transcript and in one that scrolls.
TEST_F(TranscriptViewTest, TheEndOfTheRowsStaysClearOfTheWorkingPill)
{
    makeView(false, home.path());
    // Settles layouts, then checks that the scroll bar is at its end, that the widget's rectangle
    // in view coordinates does not overlap the working pill, and that the widget lies whole inside
    // the viewport.
    const auto expectClear = [&](const QWidget *last, const char *what) {
        settleLayouts();
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum()) << what;
        const QRect shown(last->mapTo(view.get(), QPoint(0, 0)), last->size());
        const QRect pill = view->workingPill()->geometry();
        ASSERT_TRUE(view->workingPill()->isVisible());
        EXPECT_FALSE(shown.intersects(pill))
            << what << ": " << shown.bottom() << " under the pill's top " << pill.top();
        EXPECT_TRUE(view->scrollArea()->viewport()->rect().contains(
            QRect(last->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)), last->size())))
            << what << " is shown whole";
    };
    // With no earlier rows the transcript is short and does not scroll; the second round adds
    // thirty replies on top of the first round's rows, so it does.
    for (const int earlier : {0, 30}) {
        for (int i = 0; i < earlier; ++i)
            append(SessionRow::text(QString("reply %1").arg(i), Speaker::agent, Kind::plain));
        view->setDraft("Please read it.");
        view->send();
        ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
        // Checked once for the writer's row, before any reply streams.
        expectClear(view->rowWidget(rows().last().id), "the writer's row");
        update(chunk("agent_message_chunk", "A first line of the reply."));
        ASSERT_TRUE(spinUntil([&] { return view->streamingRow()->isVisible(); }));
        // Checked again for the streaming reply once its first chunk shows.
        expectClear(view->streamingRow(), "the streaming reply");
        // The turn must end before the next round, since a prompt cannot be sent while one
        // streams.
        ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
        ASSERT_TRUE(spinUntil([&] { return !model->turns().isStreaming(); }));
    }
}

TEST_F(TranscriptViewTest, RowsKeepTheirWidgetsAndStateWhileRowsArrive)
{
    // Debug rows on, so the thought row is visible and can be opened.
    makeView(true, home.path());
    append(SessionRow::text("question", Speaker::user, Kind::plain));
    append(SessionRow::Thought{"Let me *think*"});
    append(SessionRow::notice("Operation interrupted: waiting for model response (5s elapsed).", Kind::interrupted));
    const QUuid thoughtID = rows()[1].id;
    const QUuid warningID = rows()[2].id;
    // The pointer is kept to prove later that the same widget survives the appends that follow.
    TranscriptRowWidget *thought = view->rowWidget(thoughtID);
    ASSERT_TRUE(thought);
    EXPECT_FALSE(thought->isExpanded());
    QTest::mouseClick(thought->findChild<QPushButton *>("thinkingHeader"), Qt::LeftButton);
    EXPECT_TRUE(thought->isExpanded());
    // The opened thought gets the room its text needs, and the rows under it move down.
    settleLayouts();
    const auto *thinking = thought->findChild<QLabel *>("thinkingText");
    ASSERT_TRUE(thinking->isVisible());
    expectLabelsFitTheirText(*view, 420);
    // The warning row's top, in the same parent's coordinates as the thinking text, lies at or
    // below that text's bottom.
    EXPECT_GE(view->rowWidget(warningID)->y(),
              thinking->mapTo(thought->parentWidget(), QPoint()).y() + thinking->height());
    // The interrupted notice is split in two: "Operation interrupted" as the headline and "waiting
    // on the model — 5s" as the detail.
    EXPECT_EQ(labelText(warningID, "warningHeadline"), "Operation interrupted");
    EXPECT_EQ(labelText(warningID, "warningDetail"), "waiting on the model — 5s");
    // The emphasized property is set while the warning is the last row.
    EXPECT_TRUE(view->rowWidget(warningID)->property("emphasized").toBool());

    // Two hundred replies push the thought far above the part shown.
    for (int i = 0; i < 200; ++i)
        append(SessionRow::text(QString("reply %1").arg(i), Speaker::agent, Kind::plain));
    EXPECT_EQ(view->rowWidget(thoughtID), thought) << "never rebuilt";
    EXPECT_TRUE(thought->isExpanded());
    // Appending moves emphasis off rows that are no longer last.
    EXPECT_FALSE(view->rowWidget(warningID)->property("emphasized").toBool()) << "no longer the last row";

    // Without debug rows the thought hides and its state stays, also while
    // it is far from the part shown.
    drainPosted();
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    // The content is now taller than the viewport, and the view is at its end.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    view->setShowsDebugRows(false);
    EXPECT_FALSE(thought->isVisible());
    view->setShowsDebugRows(true);
    // Scrolled to the top, where the thought is, to check it there after the toggle.
    bar->setValue(0);
    EXPECT_EQ(view->rowWidget(thoughtID), thought);
    EXPECT_TRUE(thought->isVisible());
    EXPECT_TRUE(thought->isExpanded());

    // A writer who scrolled up stays where they are; at the end, the end follows.
    append(SessionRow::text("one more", Speaker::agent, Kind::plain));
    drainPosted();
    // Scrolled away from the end, the appended row leaves the scroll position at 0.
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());
    append(SessionRow::text("and another", Speaker::agent, Kind::plain));
    drainPosted();
    // At the end, the appended row pulls the scroll position to the new end.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A long transcript builds the rows near the part shown, the newest at
// once; scrolled up a page at a time, the rows read keep their place while
// the older rows above them are built and measured.
TEST_F(TranscriptViewTest, ALongTranscriptBuildsTheRowsInSightAndKeepsTheRowsRead)
{
    // Three hundred rows exist before the view is made, alternating user (even) and agent (odd),
    // each long enough to wrap at 420.
    for (int i = 0; i < 300; ++i)
        append(
            SessionRow::text(QString("Row %1, with words enough to wrap over two lines in a pane this narrow.").arg(i),
                             i % 2 ? Speaker::agent : Speaker::user, Kind::plain));
    // Counts row widgets built so far, hidden or shown.
    const auto built = [&] { return view->findChildren<TranscriptRowWidget *>().size(); };
    makeView(false, home.path());
    // On construction only rows near the end are built, well under the three hundred in the
    // transcript.
    EXPECT_LT(built(), 100) << "only the rows near the end";
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    QWidget *viewport = view->scrollArea()->viewport();
    ASSERT_EQ(bar->value(), bar->maximum());
    // True for a row that is built, visible and wholly inside the viewport.
    const auto shownWhole = [&](const QWidget *row) {
        return row && row->isVisible() && viewport->rect().contains(QRect(row->mapTo(viewport, QPoint()), row->size()));
    };
    EXPECT_TRUE(shownWhole(view->rowWidget(rows().last().id)));
    // One screenshot, taken the first time the scroll passes half way up.
    bool pictured = false;
    while (bar->value() > 0) {
        if (!pictured && bar->value() < bar->maximum() / 2)
            pictured = !testsupport::saveScreenshot(*view, "session-transcript-long-scrolled").isEmpty();
        // A row shown whole.
        const TranscriptRowWidget *read = nullptr;
        // The first row whole in sight, in findChildren order; its place is checked after the
        // scroll.
        for (const TranscriptRowWidget *row : view->findChildren<TranscriptRowWidget *>())
            if (!read && shownWhole(row))
                read = row;
        ASSERT_TRUE(read);
        const int shownAt = read->mapTo(viewport, QPoint()).y();
        // Up to 300 pixels per step, clamped to the value left so the last step lands on 0.
        const int step = std::min(300, bar->value());
        bar->setValue(bar->value() - step);
        drainPosted();
        // The row moves down by exactly the step, so rows built above it during the scroll did not
        // shift it.
        ASSERT_EQ(read->mapTo(viewport, QPoint()).y(), shownAt + step);
    }
    // By the top every row has been built.
    EXPECT_EQ(built(), 300);
    EXPECT_TRUE(shownWhole(view->rowWidget(rows().first().id)));
    // Rows measured as they were built are as tall as their text.
    settleLayouts();
    // Rows measured while scrolling must still fit their text once layouts settle.
    expectLabelsFitTheirText(*view, 420);
}

// Without debug rows, a transcript of thoughts and raw updates alone shows
// nothing; with them, its rows, scrolled to the last.
TEST_F(TranscriptViewTest, AReplayOfDebugRowsAloneShowsAnEmptyColumn)
{
    // Sixty rows alternating a raw plan update (even) and a thought (odd), none of them shown
    // without debug rows.
    for (int i = 0; i < 60; ++i)
        append(i % 2 ? SessionRow::Content(SessionRow::Thought{"thinking"}) : SessionRow::Raw{"plan", "{}"});
    makeView(false, home.path());
    // Counts the row widgets that are visible.
    const auto shown = [&] {
        int count = 0;
        for (const TranscriptRowWidget *row : view->findChildren<TranscriptRowWidget *>())
            count += row->isVisible();
        return count;
    };
    EXPECT_EQ(shown(), 0);
    // A maximum of 0 means nothing scrolls, so the hidden rows take no room.
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->maximum(), 0);

    view->setShowsDebugRows(true);
    drainPosted();
    EXPECT_GT(shown(), 0);
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // Once shown, the view scrolls to its last row.
    EXPECT_EQ(bar->value(), bar->maximum());
    const QWidget *last = view->rowWidget(rows().last().id);
    ASSERT_TRUE(last && last->isVisible());
}

TEST_F(TranscriptViewTest, KeepWritesTheNoteAndRejectMarksIt)
{
    makeView(false, home.path());
    const QString piece = home.path() + "/projects/Essays/p/post.md";
    append(note(piece, "Café Notes"));
    // Same piece and title as the first note but another url, so it is a different note that needs
    // its own file.
    review::ResearchCandidate sameTitle = note(piece, "Café Notes");
    sameTitle.url = "https://b.example/another";
    append(sameTitle);
    append(note(piece, "Other"));
    // Each file name begins with today's date in this form.
    const QString day = QDate::currentDate().toString("yyyyMMdd");

    for (int i = 0; i < 2; ++i) {
        const QUuid id = rows()[i].id;
        // Keep opens the keep sheet; its own Keep button writes the file.
        QTest::mouseClick(view->rowWidget(id)->findChild<QPushButton *>("keep"), Qt::LeftButton);
        ResearchKeepSheet *sheet = view->keepSheet();
        ASSERT_TRUE(sheet);
        QTest::mouseClick(sheet->keepButton(), Qt::LeftButton);
        drainPosted();
        EXPECT_FALSE(view->keepSheet());
        // The title "Café Notes" gives "cafe-notes"; the second note's file gets "-2" because the
        // first name is taken.
        const QString name = day + "-cafe-notes" + (i ? "-2" : "") + ".md";
        EXPECT_TRUE(QFile::exists(home.path() + "/projects/Essays/p/research/" + name)) << name.toStdString();
        EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[i].content).disposition, Disposition::kept(name));
        EXPECT_EQ(labelText(id, "noteStatus"), "kept · research/" + name);
        // A kept note no longer offers Keep.
        EXPECT_FALSE(view->rowWidget(id)->findChild<QPushButton *>("keep"));
    }

    // Reject marks the note at once, with no sheet and no file.
    QTest::mouseClick(view->rowWidget(rows()[2].id)->findChild<QPushButton *>("reject"), Qt::LeftButton);
    EXPECT_FALSE(view->keepSheet());
    EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[2].content).disposition, Disposition::rejected());
    EXPECT_EQ(labelText(rows()[2].id, "noteStatus"), "rejected");
    // Only the two kept notes wrote files.
    EXPECT_EQ(QDir(home.path() + "/projects/Essays/p/research").entryList(QDir::Files).size(), 2);
}

// A resumed or relaunched session echoes its research notes again as new
// rows: one already in the piece's research folder shows kept, and keeping a
// row that still offers Keep writes no second copy.
TEST_F(TranscriptViewTest, ANoteAlreadyKeptStaysKept)
{
    makeView(false, home.path());
    const QString piece = home.path() + "/projects/Essays/p";
    const QString research = piece + "/research";
    append(note(piece + "/post.md", "Café Notes"));
    // The second note names the piece by its folder, with a trailing slash, instead of its
    // post.md; it is still the same piece.
    append(note(piece + "/", "Café Notes"));
    // keep() opens the sheet directly, as the row's Keep button would.
    view->keep(rows()[0].id, std::get<review::ResearchCandidate>(rows()[0].content));
    QTest::mouseClick(view->keepSheet()->keepButton(), Qt::LeftButton);
    drainPosted();
    const QString name = QDate::currentDate().toString("yyyyMMdd") + "-cafe-notes.md";
    ASSERT_EQ(QDir(research).entryList(QDir::Files), QStringList{name});

    // The second row was offered before the first was kept.
    QTest::mouseClick(view->rowWidget(rows()[1].id)->findChild<QPushButton *>("keep"), Qt::LeftButton);
    ASSERT_TRUE(view->keepSheet());
    QTest::mouseClick(view->keepSheet()->keepButton(), Qt::LeftButton);
    drainPosted();
    EXPECT_FALSE(view->keepSheet());
    EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[1].content).disposition, Disposition::kept(name));
    EXPECT_EQ(QDir(research).entryList(QDir::Files), QStringList{name});

    // The echo of a replay: the same note as a new pending row, and one the
    // folder does not hold (another source under the same title).
    append(note(piece + "/post.md", "Café Notes"));
    review::ResearchCandidate other = note(piece + "/post.md", "Café Notes");
    other.url = "https://b.example/elsewhere";
    append(other);
    drainPosted();
    // Same source and title as the kept note, so the new row is marked kept with the existing
    // file's name and loses its Keep button.
    EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[2].content).disposition, Disposition::kept(name));
    EXPECT_EQ(labelText(rows()[2].id, "noteStatus"), "kept · research/" + name);
    EXPECT_FALSE(view->rowWidget(rows()[2].id)->findChild<QPushButton *>("keep"));
    // Another url under the same title does not match the file, so this row stays pending.
    EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[3].content).disposition, Disposition::pending());
    EXPECT_TRUE(view->rowWidget(rows()[3].id)->findChild<QPushButton *>("keep"));

    // A relaunch: a new view over the same rows built afresh.
    view.reset();
    // Appended while no view exists; the fresh view marks it kept as it builds the row.
    append(note(piece + "/post.md", "Café Notes"));
    makeView(false, home.path());
    EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[4].content).disposition, Disposition::kept(name));
    EXPECT_FALSE(view->rowWidget(rows()[4].id)->findChild<QPushButton *>("keep"));
}

TEST_F(TranscriptViewTest, AKeepFailureStaysInTheSheet)
{
    makeView(false, home.path());
    // A piece outside the Home that does not exist, so keeping it must fail.
    append(note("/elsewhere/gone/post.md", "Lost"));
    const QUuid id = rows()[0].id;
    view->keep(id, std::get<review::ResearchCandidate>(rows()[0].content));
    ResearchKeepSheet *sheet = view->keepSheet();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->keepButton(), Qt::LeftButton);
    // The failure shows as a refusal in the sheet, and the sheet stays open.
    EXPECT_EQ(sheet->refusal(), "piece not found: /elsewhere/gone/post.md");
    EXPECT_TRUE(sheet->isVisible());
    // The refusal under the preview is in sight, not scrolled away.
    settleLayouts();
    const QWidget *viewport = sheet->findChild<QScrollArea *>()->viewport();
    const auto *refusal = sheet->findChild<QLabel *>("refusal");
    EXPECT_TRUE(viewport->rect().contains(QRect(refusal->mapTo(viewport, QPoint()), refusal->size())));
    // A second try gives the same refusal text.
    QTest::mouseClick(sheet->keepButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->refusal(), "piece not found: /elsewhere/gone/post.md");
    testsupport::saveScreenshot(*sheet, "research-keep-sheet-refusal");

    // Cancel closes the sheet and leaves the note pending; no research folder was made for the
    // real piece either.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    drainPosted();
    EXPECT_FALSE(view->keepSheet());
    EXPECT_EQ(std::get<review::ResearchCandidate>(rows()[0].content).disposition, Disposition::pending());
    EXPECT_FALSE(QDir(home.path() + "/projects/Essays/p/research").exists());

    // Without a Home a note offers nothing.
    makeView(false, std::nullopt);
    EXPECT_FALSE(view->rowWidget(id)->findChild<QPushButton *>("keep"));
    EXPECT_FALSE(view->rowWidget(id)->findChild<QPushButton *>("reject"));
}

// 10 MB on one line pasted into the composer by Ctrl+V: the field holds a
// part of it, the draft all of it, the words typed next after it, and
// Shift+Return still appends its line at the draft's very end.
TEST_F(TranscriptViewTest, ATenMegabyteLinePastedIntoTheComposerStaysWhole)
{
    makeView(false, home.path());
    ui::chrome::HeldPlainTextField *field = view->composerField();
    view->setDraft("Why ");
    const QString words = "the ferry at dawn, gulls over the roofs. ";
    // The sentence is 41 characters long, so 10,000,000 / 41 = 243,902 copies make a line of
    // 9,999,982 characters.
    const QString line = words.repeated(10'000'000 / words.size());
    QApplication::clipboard()->setText(line);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Cleared once pasted, so the ten megabytes do not stay on the shared clipboard.
    QApplication::clipboard()->clear();
    QTest::keyClicks(field, "then?");
    // The field holds only a window of the draft: at most kWindow characters plus the five of
    // "then?".
    EXPECT_TRUE(field->holdsPart());
    EXPECT_LE(field->toPlainText().size(), ui::chrome::HeldPlainTextField::kWindow + 5);
    // EXPECT_TRUE reports a failure without printing both ten-megabyte strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(view->draft() == "Why " + line + "then?");
    // However long the line, the field grows to no more than four lines plus 20 pixels.
    EXPECT_LE(field->height(), 4 * QFontMetrics(field->font()).lineSpacing() + 20);
    EXPECT_TRUE(testsupport::saveScreenshot(*view, "transcript-composer-megabyte-line", QSize(520, 480)).size() > 0);

    // The caret goes near the start of the whole draft, to show that Shift+Return still appends at
    // its very end.
    field->setWholeSelection(2, 2);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "More");
    const QString sent = "Why " + line + "then?\nMore";
    EXPECT_TRUE(view->draft() == sent);

    // Sent: the transcript keeps every word, its row shows the first part.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    EXPECT_EQ(view->draft(), "");
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(std::get<SessionRow::Text>(rows()[0].content).text == sent);
    const QString shown = labelText(rows()[0].id, "userMessage");
    // The row shows kShownUnits characters of the text followed by one ellipsis, while the
    // transcript keeps the whole text.
    EXPECT_EQ(shown.size(), engine::TranscriptRules::kShownUnits + 1);
    EXPECT_TRUE(shown == sent.left(engine::TranscriptRules::kShownUnits) + u'\u2026');
}

TEST_F(TranscriptViewTest, ARefusedPromptKeepsItsWords)
{
    // Makes the pass session active; a prompt sent to it is refused instead of reaching the
    // engine.
    model->turns().activate(
        SessionEntry{MentorSessionModel::passKey, "Pass", std::nullopt, QDateTime::currentDateTimeUtc()});
    makeView(false, home.path());
    // Leading spaces and a trailing newline around the words.
    view->setDraft("  my question\n");
    QTest::keyClick(view->composerField(), Qt::Key_Return);
    ASSERT_EQ(model->turns().activeTranscript()->rows.size(), 1);
    // The one row added is a refused notice, not the writer's message.
    EXPECT_EQ(std::get<SessionRow::Text>(model->turns().activeTranscript()->rows[0].content).notice, Kind::refused);
    // The words come back to the draft trimmed, ready to send elsewhere.
    EXPECT_EQ(view->draft(), "my question");
}

// The composer takes words only while the mentor is ready with a session:
// not before it starts, not while it starts, not once it crashed or stopped.
TEST_F(TranscriptViewTest, TheComposerIsDisabledUnlessTheMentorIsReadyWithASession)
{
    // The roster is removed before the model is made again, so this test starts with no roster on
    // disk.
    QDir(home.path() + "/roster").removeRecursively();
    // This model's engine leaves session/new waiting, so the starting phase can be observed.
    makeModel(false);
    makeView(true, home.path());
    // Checks the field, the debug toggle and the send button against enabled, then presses Return:
    // when enabled the draft is sent and clears, otherwise it stays; the draft is emptied after
    // each check.
    const auto expectComposer = [&](bool enabled, const char *when) {
        EXPECT_EQ(view->composerField()->isEnabled(), enabled) << when;
        EXPECT_EQ(view->findChild<QWidget *>("debugToggle")->isEnabled(), enabled) << when;
        view->setDraft("a question");
        EXPECT_EQ(view->sendButton()->isEnabled(), enabled) << when;
        QTest::keyClick(view->composerField(), Qt::Key_Return);
        EXPECT_EQ(view->draft(), enabled ? "" : "a question") << when << ": nothing is sent";
        view->setDraft("");
    };
    expectComposer(false, "before the start");
    // The task is held so the start keeps running while the test inspects the starting phase.
    QCoro::Task<void> starting = model->chatEngine().start();
    ASSERT_TRUE(spinUntil([&] { return model->chatEngine().host().chat() && chat().waiting("session/new") == 1; }));
    EXPECT_EQ(model->chatEngine().phase().which(), MentorSessionModel::Phase::Case::starting);
    EXPECT_FALSE(model->turns().activeEntry());
    expectComposer(false, "starting, no session yet");
    // Answering session/new brings the engine to ready with an active session.
    ASSERT_TRUE(chat().answer("session/new", json(R"({"sessionId":"mentor-1"})")));
    ASSERT_TRUE(
        spinUntil([&] { return model->chatEngine().phase().which() == MentorSessionModel::Phase::Case::ready; }));
    ASSERT_TRUE(model->turns().activeEntry());
    expectComposer(true, "ready with a session");
    // The ready check above sent "a question"; its prompt is answered so the turn ends before the
    // crash.
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    ASSERT_TRUE(spinUntil([&] { return !model->turns().isStreaming(); }));
    // A crash, then a shutdown, each leave the composer disabled.
    model->chatEngine().engineDidCrash();
    expectComposer(false, "crashed");
    model->chatEngine().shutdown();
    expectComposer(false, "stopped");
}

// The debug toggle shows only while the pointer is over the composer strip,
// and the Send button keeps its place when it does; a view without the
// binding has no toggle at all.
TEST_F(TranscriptViewTest, TheDebugToggleShowsOnlyUnderThePointer)
{
    makeView(true, home.path());
    auto *composer = view->findChild<QWidget *>("composer");
    auto *toggle = view->findChild<QPushButton *>("debugToggle");
    ASSERT_TRUE(composer && toggle);
    settleLayouts();
    // Send's place before the toggle shows, compared after it shows and after it hides.
    const QRect sendAt = view->sendButton()->geometry();
    EXPECT_FALSE(toggle->isVisible());
    // An enter event at (5, 5) stands in for the pointer reaching the composer strip.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(composer, &enter);
    settleLayouts();
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_EQ(view->sendButton()->geometry(), sendAt);
    // The toggle's accessible description follows the stored choice, on at first.
    EXPECT_EQ(toggle->accessibleDescription(), "on");

    // Each press flips the stored choice and the rows follow it.
    append(SessionRow::Thought{"shown while asked"});
    // The first press turns debug rows off and the second on again; the thought row's visibility
    // follows each.
    for (const bool on : {false, true}) {
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(debugOn, on);
        EXPECT_EQ(toggle->accessibleDescription(), on ? "on" : "off");
        EXPECT_EQ(view->rowWidget(rows()[0].id)->isVisible(), on);
    }

    // Leaving the strip hides the toggle, and Send stays where it was.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(composer, &leave);
    EXPECT_FALSE(toggle->isVisible());
    EXPECT_EQ(view->sendButton()->geometry(), sendAt);

    // A view made without the binding has no toggle child at all, even under the pointer.
    makeView(false, home.path());
    view->setShowsDebugRows(false);
    QCoreApplication::sendEvent(view->findChild<QWidget *>("composer"), &enter);
    EXPECT_FALSE(view->findChild<QPushButton *>("debugToggle"));
}

// With debug rows, a streamed thought shows as an open live block after the
// last row and before the streamed text, its words as written; the ended turn
// leaves a closed thought row. Without them only the text shows.
TEST_F(TranscriptViewTest, AStreamedThoughtShowsAsALiveBlockWithDebugRows)
{
    // Runs the same turn with and without debug rows.
    for (const bool debug : {true, false}) {
        makeView(debug, home.path());
        view->setDraft("think first");
        view->send();
        ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
        // The thought chunk arrives before the message chunk.
        update(chunk("agent_thought_chunk", "Weighing the *second* paragraph"));
        update(chunk("agent_message_chunk", "The reply so far."));
        // The live thought block exists in both modes; only its visibility differs.
        auto *live = view->findChild<ThinkingBlock *>("liveThought");
        ASSERT_TRUE(live);
        ASSERT_TRUE(spinUntil([&] { return view->streamingText() == "The reply so far."; }));
        settleLayouts();
        EXPECT_TRUE(view->streamingRow()->isVisible());
        EXPECT_EQ(live->isVisible(), debug);
        if (debug) {
            EXPECT_TRUE(live->isExpanded());
            // The asterisks stay as written, since the body is plain text.
            EXPECT_EQ(live->body()->text(), "Weighing the *second* paragraph") << "plain, not read as Markdown";
            EXPECT_EQ(live->body()->textFormat(), Qt::PlainText);
            EXPECT_TRUE(live->body()->isVisible());
            const QWidget *last = view->rowWidget(rows().last().id);
            const auto top = [&](const QWidget *w) { return w->mapTo(view.get(), QPoint()).y(); };
            // The live block sits below the bottom of the last row and above the top of the
            // streaming text.
            EXPECT_LT(top(last) + last->height(), top(live));
            EXPECT_LT(top(live) + live->height(), top(view->streamingRow()));
            EXPECT_FALSE(testsupport::saveScreenshot(*view, "session-transcript-live-thought").isEmpty());
        }
        ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
        ASSERT_TRUE(spinUntil([&] { return !model->turns().isStreaming(); }));
        // Once the turn ends the live block hides; the thought is now a row just before the reply
        // row.
        EXPECT_FALSE(live->isVisible());
        const qsizetype thoughtAt = rows().size() - 2;
        ASSERT_TRUE(std::holds_alternative<SessionRow::Thought>(rows()[thoughtAt].content));
        const TranscriptRowWidget *thought = view->rowWidget(rows()[thoughtAt].id);
        // Without debug rows the thought row may be unbuilt or hidden; either way it must not
        // show.
        EXPECT_EQ(thought && thought->isVisible(), debug);
        if (thought) {
            // A thought row left by a turn starts closed, unlike the live block.
            EXPECT_FALSE(thought->isExpanded());
        }
    }
}

// Kept and rejected notes are drawn at 0.75 over the transcript's ground; a
// pending one at full strength, until it is rejected.
TEST_F(TranscriptViewTest, KeptAndRejectedNotesAreDimmed)
{
    makeView(false, home.path());
    const QString piece = home.path() + "/projects/Essays/p/post.md";
    review::ResearchCandidate kept = note(piece, "Kept");
    // The kept file name is given here directly; no file is written for it.
    kept.disposition = Disposition::kept("20250602-kept.md");
    review::ResearchCandidate rejected = note(piece, "Rejected");
    rejected.disposition = Disposition::rejected();
    append(note(piece, "Pending"));
    append(kept);
    append(rejected);
    append(note(piece, "Rejected later"));
    settleLayouts();
    // The darkest grey of a row's title and text: ink at full strength, or
    // ink mixed with the ground at the row's opacity.
    const QColor ground = view->grab(QRect(0, 1, 1, 1)).toImage().pixelColor(0, 0);
    // The least green value over a grab of the row; for dark grey text that tracks the darkest ink
    // drawn.
    const auto darkest = [&](qsizetype row) {
        const QWidget *widget = view->rowWidget(rows()[row].id);
        const QImage image = view->grab(QRect(widget->mapTo(view.get(), QPoint()), widget->size())).toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGreen(image.pixel(x, y)));
        return least;
    };
    const int full = darkest(0);
    // Ink mixed with the ground at 0.75: with ink at 30 and ground at 240, 0.75 × 30 + 0.25 × 240
    // = 82.
    const int dimmed = int(0.75 * full + 0.25 * ground.green());
    EXPECT_LT(full, 60) << "the title is ink";
    for (const qsizetype row : {1, 2})
        EXPECT_NEAR(darkest(row), dimmed, 6) << "row " << row;
    EXPECT_NEAR(darkest(3), full, 6);
    // Rejecting the pending row dims it like the others.
    QTest::mouseClick(view->rowWidget(rows()[3].id)->findChild<QPushButton *>("reject"), Qt::LeftButton);
    settleLayouts();
    EXPECT_NEAR(darkest(3), dimmed, 6) << "rejected now";
}

// The engine's own words about a turn, a lost connection and a refused
// prompt, come as the mentor's replies and are drawn as such; system notices
// are drawn as notices or warnings by their kind.
TEST_F(TranscriptViewTest, EachTextRowIsDrawnInItsSpeakersFace)
{
    makeView(false, home.path());
    // Each case pairs a speaker and notice kind with the one face label the row must hold.
    const struct {
        Speaker speaker;
        Kind kind;
        const char *text;
        const char *face;
    } cases[] = {
        {Speaker::agent, Kind::connectionLost, "connection lost — engine closed", "agentReply"},
        {Speaker::agent, Kind::refused, "(refused the prompt)", "agentReply"},
        {Speaker::agent, Kind::plain, "A reply.", "agentReply"},
        {Speaker::user, Kind::plain, "A question.", "userMessage"},
        {Speaker::system, Kind::connectionLost, "connection lost — engine closed", "warningHeadline"},
        {Speaker::system, Kind::failed, "Resume failed: no such session", "warningHeadline"},
        {Speaker::system, Kind::refused, "Resume refused — the mentor is mid-turn.", "notice"},
        {Speaker::system, Kind::plain, "Session forked.", "notice"},
    };
    for (const auto &c : cases) {
        append(SessionRow::text(c.text, c.speaker, c.kind));
        const TranscriptRowWidget *row = view->rowWidget(rows().last().id);
        QStringList faces;
        // Collects which of the four face labels the row has; exactly the expected one must be
        // there.
        for (const char *face : {"agentReply", "userMessage", "warningHeadline", "notice"})
            if (row->findChild<QLabel *>(face))
                faces << face;
        EXPECT_EQ(faces, QStringList{c.face}) << c.text;
    }
}

TEST_F(TranscriptViewTest, OnlyWebLinksOpen)
{
    makeView(true, home.path());
    // openLink is called straight on the static: the two https links reach the opener, and the
    // upper-case one comes out lower-cased by QUrl; mailto and file links are dropped.
    for (const char *link : {"https://a.example/x", "HTTPS://B.EXAMPLE", "mailto:a@b.example", "file:///etc/hosts"})
        SessionTranscriptView::openLink(QUrl(link));
    EXPECT_EQ(opened, QStringList({"https://a.example/x", "https://b.example"}));

    // The address holds parentheses, which must survive into the activated link.
    append(SessionRow::text("see [the source](https://a.example/(x))", Speaker::agent, Kind::plain));
    auto *label = view->rowWidget(rows()[0].id)->findChild<QLabel *>("agentReply");
    ASSERT_TRUE(label);
    // The label does not open links itself, so each activation goes through the view's filter.
    EXPECT_FALSE(label->openExternalLinks());
    emit label->linkActivated("https://a.example/(x)");
    // The javascript link is dropped, so only one more link is recorded.
    emit label->linkActivated("javascript:alert(1)");
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.last(), "https://a.example/(x)");

    // A thought's links open the same way.
    append(SessionRow::Thought{"see [a paper](https://c.example/p)"});
    auto *thought = view->rowWidget(rows()[1].id)->findChild<QLabel *>("thinkingText");
    ASSERT_TRUE(thought);
    EXPECT_FALSE(thought->openExternalLinks());
    emit thought->linkActivated("https://c.example/p");
    EXPECT_EQ(opened.size(), 4);
    EXPECT_EQ(opened.last(), "https://c.example/p");

    // A click on a link opens it, in a reply and in an opened thought.
    append(SessionRow::text("[the source](https://d.example/r) and more", Speaker::agent, Kind::plain));
    append(SessionRow::Thought{"[a note](https://e.example/n) and more"});
    // The thought is opened through its header so its text is visible and clickable.
    QTest::mouseClick(view->rowWidget(rows()[3].id)->findChild<QPushButton *>("thinkingHeader"), Qt::LeftButton);
    settleLayouts();
    for (const auto &[row, label, link] :
         {std::tuple{2, "agentReply", "https://d.example/r"}, std::tuple{3, "thinkingText", "https://e.example/n"}}) {
        auto *shown = view->rowWidget(rows()[row].id)->findChild<QLabel *>(label);
        ASSERT_TRUE(shown && shown->isVisible()) << label;
        // A point eight pixels in from the left, about half a line down, lands on the link that
        // starts each of these rows.
        const QPoint onLink(shown->contentsRect().left() + 8,
                            shown->contentsRect().top() + shown->fontMetrics().height() / 2 + 2);
        // The move comes first so the label sees the pointer over the link before the click.
        QTest::mouseMove(shown, onLink);
        QTest::mouseClick(shown, Qt::LeftButton, {}, onLink);
        EXPECT_EQ(opened.last(), link) << label;
    }
}

// A long address is cut to the room there is: the keep sheet's preview keeps
// its right edge, and a note's row lines up with the other rows.
TEST_F(TranscriptViewTest, ALongNoteAddressFitsItsRoom)
{
    makeView(false, home.path());
    // A narrow pane, so the long address cannot fit.
    view->resize(356, 640);
    drainPosted();
    review::ResearchCandidate long_ = note(home.path() + "/projects/Essays/p", "Long");
    // A url of well over two hundred characters, far wider than the pane.
    long_.url = "https://a.example/" + QString("very-long-path-segment/").repeated(12) + "end";
    append(SessionRow::text("A reply.", Speaker::agent, Kind::plain));
    append(long_);
    drainPosted();
    QWidget *reply = view->rowWidget(rows()[0].id);
    QWidget *noteRow = view->rowWidget(rows()[1].id);
    // The note row starts at the same x as the reply row and has the same width.
    EXPECT_EQ(noteRow->mapTo(view.get(), QPoint()).x(), reply->mapTo(view.get(), QPoint()).x());
    EXPECT_EQ(noteRow->width(), reply->width());

    // Opens the keep sheet for the note with the long address.
    view->keep(rows()[1].id, long_);
    ResearchKeepSheet *sheet = view->keepSheet();
    ASSERT_TRUE(sheet);
    sheet->show();
    drainPosted();
    auto *url = sheet->findChild<QLabel *>("noteURL");
    ASSERT_TRUE(url);
    // The address shown in the sheet was shortened with an ellipsis.
    EXPECT_TRUE(url->text().contains(u'…'));
    const int right = url->mapTo(sheet, QPoint(url->width(), 0)).x();
    EXPECT_LE(right, sheet->width() - 16 - 8) << right << " in " << sheet->width();
    // The text shown fits inside the label's width.
    EXPECT_LE(QFontMetrics(url->font()).horizontalAdvance(url->text()), url->width());
    EXPECT_FALSE(testsupport::saveScreenshot(*sheet, "research-keep-sheet-long-address").isEmpty());
}

TEST_F(TranscriptViewTest, ScreenshotOfEveryRowKind)
{
    makeView(true, home.path());
    const QString piece = home.path() + "/projects/Essays/p/post.md";
    // One row of each kind the transcript draws, in the order a session might give them, with
    // Markdown, a code span, a link, a line starting with # and raw HTML in the reply.
    append(SessionRow::notice("Pass Pass 1 — paragraph level and up.\nPiece: " + piece, Kind::kickoff));
    append(SessionRow::text("Can you check the **opening** paragraph?", Speaker::user, Kind::plain));
    append(SessionRow::Thought{"The opening leans on *hedges*."});
    append(SessionRow::text("The opening **hedges** three times. Try cutting `perhaps` — see "
                            "[the style notes](https://a.example/style).\n# Not a heading, <b>not bold</b>",
                            Speaker::agent, Kind::plain));
    review::FixCard card;
    card.pattern = "Hedged opening";
    append(card);
    append(SessionRow::Raw{"plan", R"({"entries":[]})"});
    append(note(piece, "On hedging"));
    review::ResearchCandidate kept = note(piece, "Kept source");
    kept.disposition = Disposition::kept("20250602-kept-source.md");
    // The kept note has no quote, to picture a note row without one.
    kept.quote.clear();
    append(kept);
    append(SessionRow::notice("Resume refused — the mentor is mid-turn.", Kind::refused));
    append(
        SessionRow::notice("Operation interrupted: waiting for model response (2m 14s elapsed).", Kind::interrupted));
    view->setDraft("What about the ending?");
    // Saved taller than the view's size, so every row is in the picture.
    const QString path = testsupport::saveScreenshot(*view, "session-transcript", QSize(420, 1500));
    EXPECT_FALSE(path.isEmpty());

    // Row 6 is the pending note, so the sheet can be pictured.
    view->keep(rows()[6].id, std::get<review::ResearchCandidate>(rows()[6].content));
    ASSERT_TRUE(view->keepSheet());
    EXPECT_FALSE(testsupport::saveScreenshot(*view->keepSheet(), "research-keep-sheet").isEmpty());
}

// Each choice of the keep sheet shows the piece's folder on its first line
// and its title on the second, each whole while it fits its button and cut
// in its middle (both ends kept) only when that line alone is too wide; the
// tool tip gives the whole path and title.
TEST_F(TranscriptViewTest, EachKeepSheetChoiceLineFitsItsButton)
{
    // Four pieces test each line's limit: a long project and folder, short names, a long folder
    // alone, and a long title alone.
    const QString longTitle = "Why I Write by Hand, and Why the Pencil Came Back After All These Years of Typing";
    const QString longName = "why-i-write-by-hand-and-why-the-pencil-came-back-after-all-these-years-of-typing";
    const QString longProject = "Essays and Other Long Things Written Over a Great Many Winters";
    // The expected first line is the project and piece folder joined by " / ".
    struct Choice {
        QString folder;
        QString title;
        QString firstLine;
    };
    const QList<Choice> offered{
        {home.path() + "/projects/" + longProject + "/" + longName, longTitle, longProject + " / " + longName},
        {home.path() + "/projects/Essays/p", "P", "Essays / p"},
        {home.path() + "/projects/Essays/" + longName, "Short", "Essays / " + longName},
        {home.path() + "/projects/Essays/pencil", longTitle, "Essays / pencil"},
    };
    QList<library::PieceFolder> titled;
    for (const Choice &choice : offered) {
        // Each piece is made on disk with a heading, so PieceFolder::at finds its title.
        QDir().mkpath(choice.folder);
        QFile post(choice.folder + "/post.md");
        ASSERT_TRUE(post.open(QIODevice::WriteOnly));
        post.write(("# " + choice.title + "\n").toUtf8());
        post.close();
        titled.append(library::PieceFolder::at(choice.folder));
    }
    // The sheet is built directly over a note whose piece does not exist, with a Home at the
    // temporary folder and the four pieces offered as the session's pieces.
    ResearchKeepSheet sheet(
        *model, QUuid::createUuid(), note(home.path() + "/projects/Essays/gone/post.md", "Tides"),
        NoteHome([this] { return std::optional<QString>(home.path()); },
                 [titled](const QString &) { return review::ResearchNotes::SessionPieces(titled); }),
        QStringLiteral("mentor-1"));
    sheet.show();
    drainPosted();
    // One choice per piece offered.
    ASSERT_EQ(sheet.choices().size(), offered.size());
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const Choice &choice = offered.at(i);
        SCOPED_TRACE(choice.folder.toStdString());
        auto *button = dynamic_cast<ui::chrome::ElidedRadioButton *>(sheet.choiceButton(i));
        ASSERT_TRUE(button);
        // The whole lines are the folder line and the title in curly quotes.
        const QStringList whole{choice.firstLine, "“" + choice.title + "”"};
        EXPECT_EQ(button->fullLines(), whole);
        EXPECT_EQ(button->toolTip(), choice.folder + "\n“" + choice.title + "”");
        const QFontMetrics metrics(button->font());
        const int room = button->textRoom();
        // The button's right edge stays 16 pixels inside the sheet.
        EXPECT_LE(button->mapTo(&sheet, QPoint(button->width(), 0)).x(), sheet.width() - 16) << "inside the sheet";
        const QStringList shown = button->shownLines();
        ASSERT_EQ(shown.size(), 2);
        for (qsizetype line = 0; line < 2; ++line) {
            EXPECT_LE(metrics.horizontalAdvance(shown.at(line)), room) << shown.at(line).toStdString();
            // A line that fits is shown whole; one that does not is cut once in its middle, so the
            // text before the ellipsis starts the whole line and the text after it ends it.
            if (metrics.horizontalAdvance(whole.at(line)) <= room) {
                EXPECT_EQ(shown.at(line), whole.at(line)) << "whole while it fits";
            } else {
                // Cut in the middle: both ends kept.
                const qsizetype cut = shown.at(line).indexOf(u'…');
                // A cut at 0 would keep nothing of the start.
                ASSERT_GT(cut, 0) << shown.at(line).toStdString();
                EXPECT_TRUE(whole.at(line).startsWith(shown.at(line).left(cut)));
                EXPECT_TRUE(whole.at(line).endsWith(shown.at(line).mid(cut + 1)));
            }
        }
    }
    // The first choice, with the longest names, must show a cut.
    EXPECT_NE(sheet.choiceButton(0)->text().count(u'…'), 0) << "the long names are cut";
    // The short piece shows both lines whole, joined by a newline.
    EXPECT_EQ(sheet.choiceButton(1)->text(), "Essays / p\n“P”");
    EXPECT_FALSE(testsupport::saveScreenshot(sheet, "research-keep-sheet-long-names").isEmpty());
}
