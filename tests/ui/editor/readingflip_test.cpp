// The editor screen's flip between the text and its rendered page, over a
// real editing session and a real web view (offscreen): the caret goes to the
// page and comes back at the block clicked, or at the block last seen at the
// top; what was typed is on the page.
#include "ui/editor/posteditorview.h"

#include "pagescript.h"
#include "piecehome.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/reading/readingsurface.h"
#include "webtestenv.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <csignal>
#include <gtest/gtest.h>
#include <string_view>

namespace {

using ui::editor::PostEditorView;
using ui::reading::ReadingSurface;
namespace R = editor::ReadingPresenter;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class ReadingFlipTest : public ::testing::Test, protected testsupport::PieceHome {
protected:
    void SetUp() override
    {
        PostEditorView::setReadingViewFactory([](QWidget *parent) { return new ReadingSurface(parent); });
        QByteArray body = "# Essay\n\n";
        // Paragraph i starts on line 3 + 3i.
        for (int i = 0; i < 30; ++i)
            body += "Paragraph " + QByteArray::number(i) + " has a first line\nand a second line.\n\n";
        piece(u"essay"_s, body);
        session = open(u"essay"_s, 10s);
        view = std::make_unique<PostEditorView>(PostEditorView::Inputs{.session = session.get()});
        view->setReadingRunner([](QString annotated, std::optional<QString> folder) {
            return R::runRenderer(QStringLiteral(PENNORA_RENDER_BINARY), annotated, folder);
        });
        view->resize(900, 640);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    ReadingSurface *surface() const { return static_cast<ReadingSurface *>(view->readingView()); }
    qint64 blockStart(qint64 line) const
    {
        for (const R::Block &block : R::blocks(session->text())) {
            if (block.sourceLine == line)
                return block.sourceRange.start;
        }
        return -1;
    }
    void caretAt(qint64 location)
    {
        QTextCursor cursor = view->proseTextView()->textView()->textCursor();
        cursor.setPosition(int(location));
        view->proseTextView()->textView()->setTextCursor(cursor);
    }
    qint64 caret() const { return view->proseTextView()->textView()->textCursor().position(); }

    // Flips to the page and waits for it.
    bool read()
    {
        const int before = surface() ? surface()->paints() : 0;
        view->toggleReading();
        if (!view->isReading() || !surface())
            return false;
        if (surface()->paints() == before)
            return true; // the page shown stands
        QSignalSpy loaded(surface(), &ReadingSurface::pageLoaded);
        return loaded.wait(30000);
    }
    QVariant js(const QString &script) { return testsupport::runPageScript(*surface()->page(), script); }

    std::unique_ptr<model::EditorSession> session;
    std::unique_ptr<PostEditorView> view;
};

TEST_F(ReadingFlipTest, AClickOnABlockComesBackWithTheCaretAtItsStart)
{
    EXPECT_EQ(view->readButton()->text(), u"Read"_s);
    EXPECT_EQ(surface(), nullptr) << "no web view before the first flip";
    caretAt(blockStart(42) + 5);
    QTest::keyClicks(view->proseTextView()->textView(), u"Inserted"_s);

    ASSERT_TRUE(read());
    EXPECT_EQ(view->readingState().entryLocation, blockStart(42) + 5 + 8);
    EXPECT_EQ(view->readButton()->text(), u"Edit"_s);
    EXPECT_FALSE(view->proseTextView()->isVisible());
    EXPECT_TRUE(surface()->isVisible());
    EXPECT_TRUE(js(u"document.body.textContent.includes('ParagInsertedraph 13')"_s).toBool())
        << "the page shows what was typed";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::abs(js(u"document.querySelector('[data-source-line=\"42\"]').getBoundingClientRect().top"_s)
                                .toDouble()
                            - 24)
                   < 1;
        },
        5000));

    js(u"document.querySelector('[data-source-line=\"6\"]').click()"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isReading(); }, 10000));
    EXPECT_TRUE(view->proseTextView()->isVisible());
    EXPECT_FALSE(surface()->isVisible());
    EXPECT_EQ(view->readButton()->text(), u"Read"_s);
    EXPECT_EQ(caret(), blockStart(6));
    EXPECT_TRUE(session->text().contains(u"ParagInsertedraph 13"_s)) << "nothing typed is lost";
}

TEST_F(ReadingFlipTest, FlippingBackWithoutAClickGoesToTheTopBlock)
{
    caretAt(0);
    ASSERT_TRUE(read());
    EXPECT_FALSE(view->readingState().topSourceLocation.has_value());
    // Nothing reported: the caret stays where it was.
    view->toggleReading();
    EXPECT_FALSE(view->isReading());
    EXPECT_EQ(caret(), 0);

    ASSERT_TRUE(read());
    EXPECT_EQ(surface()->paints(), 1) << "the same text is not rendered again";
    js(u"window.scrollTo(0, document.querySelector('[data-source-line=\"21\"]').offsetTop - 30)"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->readingState().topSourceLocation == blockStart(21); }, 10000))
        << view->readingState().topSourceLocation.value_or(-1) << " for " << blockStart(21) << " at "
        << js(u"window.scrollY"_s).toDouble();
    view->toggleReading();
    EXPECT_FALSE(view->isReading());
    EXPECT_EQ(caret(), blockStart(21));
    EXPECT_TRUE(view->proseTextView()->textView()->hasFocus() || !QApplication::focusWidget());
}

// Reading again on the page kept from the last reading (the text
// unchanged): it goes to where the caret is now, and what the writer
// scrolled to last time moves the caret no more.
TEST_F(ReadingFlipTest, ReadingAgainOpensAtTheCaretsBlockOfNow)
{
    caretAt(blockStart(42) + 3);
    ASSERT_TRUE(read());
    const auto topOf = [&](qint64 line) {
        return js(u"document.querySelector('[data-source-line=\"%1\"]').getBoundingClientRect().top"_s.arg(line))
            .toDouble();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(topOf(42) - 24) < 1; }, 5000));
    js(u"window.scrollTo(0, document.querySelector('[data-source-line=\"21\"]').offsetTop - 30)"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->readingState().topSourceLocation == blockStart(21); }, 10000));
    view->toggleReading();
    ASSERT_EQ(caret(), blockStart(21));

    caretAt(blockStart(9) + 4);
    ASSERT_TRUE(read());
    EXPECT_EQ(surface()->paints(), 1) << "the same text is not rendered again";
    EXPECT_FALSE(view->readingState().topSourceLocation.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(topOf(9) - 24) < 1; }, 5000)) << topOf(9);
    view->toggleReading();
    EXPECT_EQ(caret(), blockStart(9) + 4);
}

// Ctrl+R with the page holding the keyboard goes back to editing, as the
// Edit button does, whether or not a command of the window takes the key on
// its way: the text has the keyboard again, and what is typed lands in it.
TEST_F(ReadingFlipTest, CtrlROnThePageReturnsToEditing)
{
    caretAt(0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(read());
        surface()->webView()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return surface()->isAncestorOf(QApplication::focusWidget()); }, 10000));
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_R, Qt::ControlModifier);
        ASSERT_FALSE(view->isReading());
        EXPECT_EQ(view->readButton()->text(), u"Read"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->proseTextView()->textView()->hasFocus(); }, 5000));
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_End, Qt::ControlModifier);
        for (const char c : std::string_view(round == 0 ? "Typed." : " More."))
            QTest::keyClick(QGuiApplication::focusWindow(), c);
    }
    EXPECT_TRUE(session->text().endsWith(u"second line.\n\nTyped. More."_s)) << session->text().toStdString();
    ASSERT_TRUE(session->flush());
    EXPECT_TRUE(testsupport::readText(postPath(u"essay"_s)).endsWith(u"Typed. More."_s));
}

TEST_F(ReadingFlipTest, ReadingScreenshot)
{
    caretAt(0);
    ASSERT_TRUE(read());
    QTest::qWait(300);
    EXPECT_FALSE(testsupport::saveScreenshot(*view, u"posteditor-reading"_s, QSize(900, 640)).isEmpty());
}

// The web engine may end the whole process as it starts (it refuses to run
// as root without its sandbox switch): whatever was typed is on disk before
// it is loaded, not a second later by the autosave.
TEST_F(ReadingFlipTest, WhatWasTypedIsOnDiskBeforeTheWebEngineLoads)
{
    caretAt(blockStart(3));
    QTest::keyClicks(view->proseTextView()->textView(), u"Typed just now. "_s);
    QString onDisk;
    PostEditorView::setReadingViewFactory([&](QWidget *parent) {
        onDisk = testsupport::readText(postPath(u"essay"_s));
        return new ReadingSurface(parent);
    });
    ASSERT_TRUE(read());
    EXPECT_TRUE(onDisk.contains(u"Typed just now. Paragraph 0"_s)) << onDisk.toStdString();
}

// What the web engine reports as failed leaves the writer in the text, the
// caret where it was, with one line saying why; the next flip starts anew.
class ReadingFailureTest : public ReadingFlipTest {
protected:
    // The writer is back in the text, told so in one line.
    void expectBackInTheText(qint64 caretBefore)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isReading(); }, 30000));
        EXPECT_TRUE(view->proseTextView()->isVisible());
        EXPECT_EQ(view->readButton()->text(), u"Read"_s);
        EXPECT_EQ(caret(), caretBefore);
        ASSERT_NE(view->readingNotice(), nullptr);
        EXPECT_TRUE(view->readingNotice()->isVisible());
        EXPECT_FALSE(view->readingNotice()->text().isEmpty());
        EXPECT_FALSE(view->readingNotice()->text().contains(u'\n'));
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->proseTextView()->textView()->hasFocus(); }, 5000));
    }
    // A flip after the failure shows the page; the notice goes.
    void expectTheNextFlipWorks()
    {
        ASSERT_TRUE(read());
        EXPECT_TRUE(view->isReading());
        EXPECT_FALSE(view->readingNotice()->isVisible());
    }
};

class Blocker : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { info.block(true); }
};

TEST_F(ReadingFailureTest, APageThatFailsToLoad)
{
    caretAt(blockStart(9) + 2);
    view->toggleReading();
    // Before the page's load, which waits for its render.
    surface()->page()->setUrlRequestInterceptor(new Blocker(surface()));
    expectBackInTheText(blockStart(9) + 2);
    expectTheNextFlipWorks();
}

TEST_F(ReadingFailureTest, ThePageProcessEnding)
{
    caretAt(blockStart(6));
    ASSERT_TRUE(read());
    const qint64 pid = surface()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    expectBackInTheText(blockStart(6));
    expectTheNextFlipWorks();
}

TEST_F(ReadingFailureTest, AWebEngineThatCannotBeLoaded)
{
    caretAt(blockStart(12));
    PostEditorView::setReadingViewFactory([](QWidget *) { return nullptr; });
    view->toggleReading();
    expectBackInTheText(blockStart(12));
    EXPECT_FALSE(testsupport::saveScreenshot(*view, u"posteditor-reading-failed"_s, QSize(900, 640)).isEmpty());
    PostEditorView::setReadingViewFactory([](QWidget *parent) { return new ReadingSurface(parent); });
    expectTheNextFlipWorks();
}

} // namespace
