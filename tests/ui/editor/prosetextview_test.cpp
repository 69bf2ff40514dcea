// The prose text view over a real editing session on a temporary Home: what
// reaches the session and the disk, the cursor, reloads, list keys, drops and
// the find bar; and the plain rules the view decides by.

#include "ui/editor/prosetextview.h"

#include "editor/prose/prosedocumentlayout.h"
#include "editor/prose/prosehighlighter.h"
#include "library/piececontents.h"
#include "model/editorsession.h"
#include "ui/chrome/palette.h"
#include "ui/editor/proselisttextview.h"

#include "piecehome.h"
#include "screenshot.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

#include <memory>

namespace {

using model::EditorSession;
using model::SaveState;
using model::SessionTarget;
using ui::editor::FileDropTextView;
using ui::editor::ProseListTextView;
using ui::editor::ProseTextView;
namespace PostStore = library::PostStore;
using testsupport::readFile;
using testsupport::spinUntil;
using testsupport::writeFile;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QByteArray kBlock = testsupport::PieceHome::frontMatter;

class ProseTextViewTest : public ::testing::Test, protected testsupport::PieceHome {
protected:
    std::unique_ptr<EditorSession> open(const QString &id, std::chrono::milliseconds debounce = 20ms)
    {
        return PieceHome::open(id, debounce);
    }
    static void caretAt(ProseTextView &view, int position)
    {
        QTextCursor cursor = view.textView()->textCursor();
        cursor.setPosition(position);
        view.textView()->setTextCursor(cursor);
    }
    // A piece of 120 paragraphs, far taller than the view.
    std::unique_ptr<EditorSession> openLong()
    {
        QByteArray body = "# Long\n\n";
        for (int i = 0; i < 120; ++i)
            body += "A paragraph line that is long enough to matter " + QByteArray::number(i) + ".\n\n";
        piece(u"long"_s, body);
        return open(u"long"_s, 10s);
    }
    static void type(ProseTextView &view, const QString &text) { QTest::keyClicks(view.textView(), text); }
    static void key(ProseTextView &view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view.textView(), key, modifiers);
    }
    static void settle(EditorSession &session)
    {
        ASSERT_TRUE(spinUntil([&] { return !session.autosavePending(); }));
    }
};

TEST_F(ProseTextViewTest, LoadingIsNoEditAndTypingAutosavesUnderTheFrontMatter)
{
    piece(u"walk"_s, "# Walk\n\nWe walked.\n");
    auto session = open(u"walk"_s);
    ProseTextView view;
    show(view, session.get());
    // The load, and the highlighter's pass after it, hand nothing back.
    QTest::qWait(50);
    EXPECT_EQ(view.textView()->rawText(), u"# Walk\n\nWe walked.\n"_s);
    EXPECT_FALSE(session->autosavePending());
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(view.textView()->document()->availableUndoSteps(), 0);

    caretAt(view, 17);
    type(view, u" far"_s);
    EXPECT_EQ(session->text(), u"# Walk\n\nWe walked far.\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::changed);
    EXPECT_EQ(readFile(postPath(u"walk"_s)), kBlock + "# Walk\n\nWe walked.\n");
    settle(*session);
    EXPECT_EQ(readFile(postPath(u"walk"_s)), kBlock + "# Walk\n\nWe walked far.\n");
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(session->loadGeneration(), 0);
}

TEST_F(ProseTextViewTest, ThePaperIsThePageAndTheCanvasInFocusMode)
{
    piece(u"walk"_s, "# Walk\n\nWe walked.\n");
    auto session = open(u"walk"_s);
    ProseTextView view;
    show(view, session.get());
    // Far below the text: only the paper.
    const auto paper = [&] { return view.grab().toImage().pixelColor(view.width() / 2, view.height() - 20).toRgb(); };
    EXPECT_EQ(paper(), ui::chrome::Palette::page().toRgb());
    view.setFocused(true);
    EXPECT_EQ(paper(), ui::chrome::Palette::canvas().toRgb());
    view.setFocused(false);
    EXPECT_EQ(paper(), ui::chrome::Palette::page().toRgb());
}

TEST_F(ProseTextViewTest, TypingThenDeletingSavesTheTextByteForByte)
{
    // NBSP, a line separator, tabs, trailing spaces, an emoji sequence and
    // combining accents: what QTextDocument's plain text would change.
    const QByteArray body = "# Caf\xC3\xA9\n\nNo\xC2\xA0"
                            "break\xE2\x80\xA8same line\n\tTabbed\t \n"
                            "Trailing   \nFamily \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 and e\xCC\x81 and "
                            "n\xCC\x83\n";
    piece(u"exact"_s, body);
    auto session = open(u"exact"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    const QString loaded = QString::fromUtf8(body);
    EXPECT_EQ(view.textView()->rawText(), loaded);

    // A character in the middle is written where it was typed, and deleting
    // it writes the bytes as they were.
    const int middle = int(loaded.indexOf(u"same"_s));
    caretAt(view, middle);
    type(view, u"Z"_s);
    ASSERT_TRUE(session->flush());
    QByteArray typed = body;
    typed.insert(typed.indexOf("same"), 'Z');
    EXPECT_EQ(readFile(postPath(u"exact"_s)), kBlock + typed);
    key(view, Qt::Key_Backspace);
    ASSERT_TRUE(session->flush());
    EXPECT_EQ(readFile(postPath(u"exact"_s)), kBlock + body);

    // The same at the end of the text.
    caretAt(view, int(loaded.size()));
    type(view, u"!"_s);
    key(view, Qt::Key_Backspace);
    EXPECT_EQ(session->text(), loaded);
    ASSERT_TRUE(session->flush());
    EXPECT_EQ(readFile(postPath(u"exact"_s)), kBlock + body);
}

TEST_F(ProseTextViewTest, TheStoredCursorIsRestoredOnReopeningAndSnappedToACharacter)
{
    piece(u"c"_s, "\n\n# Title\n\nA line \xF0\x9F\x99\x82 with a face.\n");
    {
        auto session = open(u"c"_s);
        ProseTextView view;
        show(view, session.get());
        // No stored cursor: the first content line.
        EXPECT_EQ(view.textView()->textCursor().position(), 2);
        EXPECT_EQ(session->cursor(), (PostStore::CursorState{2, 0, 0}));
        caretAt(view, 13);
        type(view, u"x"_s);
        EXPECT_EQ(session->cursor().selectionLocation, 14);
        settle(*session);
    }
    {
        auto session = open(u"c"_s);
        ProseTextView view;
        show(view, session.get());
        EXPECT_EQ(view.textView()->textCursor().position(), 14);
    }
    // A stored caret between the halves of the emoji lands before it.
    const qsizetype face = PostStore::readText(u"c"_s, home)->indexOf(QChar(0xD83D));
    writeFile(home + "/projects/Essays/c/.pennora-state.json",
              QString(R"({"scrollOffset":0,"selectionLength":0,"selectionLocation":%1})").arg(face + 1).toUtf8());
    auto session = open(u"c"_s);
    ProseTextView view;
    show(view, session.get());
    EXPECT_EQ(view.textView()->textCursor().position(), face);
    EXPECT_EQ(session->cursor().selectionLocation, face);
}

TEST_F(ProseTextViewTest, ANewLoadGenerationReloadsWithoutEchoAndTheSameOneLeavesTheText)
{
    piece(u"g"_s, "# G\n\nFirst text.\n");
    writeFile(home + "/projects/Essays/g/.pennora-state.json",
              R"({"scrollOffset":0,"selectionLength":0,"selectionLocation":8})");
    auto session = open(u"g"_s);
    ProseTextView view;
    show(view, session.get());
    caretAt(view, 3);

    // The same generation: the session's text does not reach the view.
    session->textDidChange(u"# G\n\nSomething else.\n"_s);
    session->cancelAutosave();
    EXPECT_EQ(view.textView()->rawText(), u"# G\n\nFirst text.\n"_s);
    EXPECT_EQ(view.textView()->textCursor().position(), 3);

    // A replaced text (an applied card): loaded, the writer's caret kept on
    // their words (never the stored one), and nothing handed back as typing.
    caretAt(view, 16);
    ASSERT_TRUE(session->replaceText(u"# G\n\nThe fixed text.\n"_s));
    testsupport::drainPosted();
    EXPECT_EQ(view.loadedGeneration(), 1);
    EXPECT_EQ(view.textView()->rawText(), u"# G\n\nThe fixed text.\n"_s);
    EXPECT_EQ(view.textView()->textCursor().position(), 20);
    EXPECT_EQ(session->cursor().selectionLocation, 20);
    EXPECT_FALSE(session->autosavePending());
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(view.textView()->document()->availableUndoSteps(), 0);
}

// A reload under the writer's caret: the caret comes back a caret after
// their words, and the next words land there, whatever another program did
// to the text (every list item rewritten, every second character of the
// caret's paragraph rewritten).
TEST_F(ProseTextViewTest, AReloadKeepsTheCaretACaretAfterTheWritersWords)
{
    QStringList items;
    for (int i = 0; i < 1250; ++i)
        items << u"- the pier at dawn, item %1"_s.arg(i);
    QString paragraph;
    for (int i = 0; i < 1000; ++i)
        paragraph += u"ab"_s;
    const struct {
        const char *name;
        QString text;
        // Where the caret is put, in text.
        qsizetype caret;
        std::function<QString(QString)> theirs;
    } cases[] = {
        {"every list item rewritten", items.join(u'\n') + u'\n', items[0].size(),
         [](QString text) { return text.replace(u", item "_s, u", ITEM "_s); }},
        {"every second character rewritten", u"# P\n\n"_s + paragraph + u"\n\nThe end.\n"_s, 5 + paragraph.size(),
         [](QString text) {
             for (qsizetype i = 6; i < 5 + 2000; i += 2)
                 text[i] = u'X';
             return text;
         }},
    };
    for (const auto &c : cases) {
        piece(u"r"_s, c.text.toUtf8());
        auto session = open(u"r"_s);
        ProseTextView view;
        show(view, session.get());
        caretAt(view, int(c.caret));
        type(view, u" MIDWORDS"_s);
        settle(*session);
        const QString disk = c.theirs(session->text());
        writeFile(postPath(u"r"_s), kBlock + disk.toUtf8());
        session->diskDidChange(disk);
        ASSERT_TRUE(session->conflictAlert()) << c.name;
        session->reloadFromDisk();
        testsupport::drainPosted();
        const QTextCursor cursor = view.textView()->textCursor();
        EXPECT_FALSE(cursor.hasSelection()) << c.name;
        EXPECT_EQ(session->cursor().selectionLength, 0) << c.name;
        EXPECT_EQ(cursor.position(), disk.indexOf(u"MIDWORDS"_s) + 8) << c.name;
        if (&c == &cases[0])
            testsupport::saveScreenshot(view, u"prose-reload-caret"_s);
        type(view, u" MORE"_s);
        settle(*session);
        QString expected = disk;
        expected.insert(disk.indexOf(u"MIDWORDS"_s) + 8, u" MORE"_s);
        EXPECT_EQ(QString::fromUtf8(readFile(postPath(u"r"_s)).mid(kBlock.size())), expected) << c.name;
    }
}

// A view made anew over a session the writer has typed into (the pane
// switched away and back) starts from the session's text, caret and scroll,
// never from the text as it was opened: the next keystroke would save that
// over everything written since.
TEST_F(ProseTextViewTest, ANewViewOnALiveSessionShowsItsTextCaretAndScroll)
{
    QByteArray body = "# Long\n\n";
    for (int i = 0; i < 60; ++i)
        body += "Line " + QByteArray::number(i) + " of the piece.\n\n";
    piece(u"live"_s, body);
    auto session = open(u"live"_s);
    int caret = 0;
    int scroll = 0;
    {
        ProseTextView view;
        show(view, session.get());
        caretAt(view, int(view.textView()->rawText().indexOf(u"Line 30"_s)));
        type(view, u"Typed "_s);
        settle(*session);
        caret = view.textView()->textCursor().position();
        // Scrolled away from the caret: what the writer sees is kept too.
        view.textView()->verticalScrollBar()->setValue(view.textView()->verticalScrollBar()->value() + 120);
        scroll = view.textView()->verticalScrollBar()->value();
    }
    ASSERT_EQ(readFile(postPath(u"live"_s)),
              kBlock + QString::fromUtf8(body).replace(u"Line 30"_s, u"Typed Line 30"_s).toUtf8());

    ProseTextView again;
    show(again, session.get());
    EXPECT_EQ(again.textView()->rawText(), session->text());
    EXPECT_EQ(again.textView()->textCursor().position(), caret);
    EXPECT_EQ(again.textView()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(session->saveState(), SaveState::saved);
    type(again, u"x"_s);
    settle(*session);
    const QString saved = QString::fromUtf8(readFile(postPath(u"live"_s)));
    EXPECT_TRUE(saved.contains(u"Typed xLine 30"_s)) << saved.toStdString();
}

// The room above and below the text is half the view from the first paint
// on, so the first line opens in the middle, and it follows every resize:
// neither the first keystroke nor a resize moves the line at the middle.
TEST_F(ProseTextViewTest, TheTypewriterRoomIsHalfTheViewFromTheFirstPaintAndAfterEveryResize)
{
    auto session = openLong();
    ProseTextView view;
    QTextEdit *text = view.textView();
    QScrollBar *bar = text->verticalScrollBar();
    // Every paint sees the room of the height it paints.
    struct PaintWatch : QObject {
        ProseTextView *view = nullptr;
        int paints = 0;
        int wrongRoom = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++paints;
                const QTextEdit *text = view->textView();
                const double top = view->documentLayout()->blockBoundingRect(text->document()->firstBlock()).top();
                wrongRoom += top != text->viewport()->height() / 2.0;
            }
            return false;
        }
    } watch;
    watch.view = &view;
    text->viewport()->installEventFilter(&watch);
    show(view, session.get());
    const auto roomAbove = [&] {
        return view.documentLayout()->blockBoundingRect(text->document()->firstBlock()).top();
    };
    // The layout may still be laying out the text in the background: the
    // last block's place is asked for first, as that may lay it out.
    const auto roomBelow = [&] {
        const double bottom = view.documentLayout()->blockBoundingRect(text->document()->lastBlock()).bottom();
        return view.documentLayout()->documentSize().height() - bottom;
    };
    // Places are sums of line heights: equal up to floating rounding.
    constexpr double rounding = 1e-6;
    const auto firstLineMiddle = [&] {
        const QRectF title = view.documentLayout()->blockBoundingRect(text->document()->firstBlock());
        return title.top() + title.height() / 2 - bar->value() - text->viewport()->height() / 2.0;
    };
    EXPECT_GT(watch.paints, 0);
    EXPECT_EQ(watch.wrongRoom, 0);
    EXPECT_NEAR(roomAbove(), text->viewport()->height() / 2.0, rounding);
    EXPECT_NEAR(roomBelow(), text->viewport()->height() / 2.0, rounding);
    EXPECT_EQ(bar->value(), 0);
    const double opened = firstLineMiddle();
    // The title's line sits in the middle, within the slack of centring.
    EXPECT_LE(std::abs(opened), ProseTextView::kTypewriterSlack);

    // The first key on the title moves nothing.
    caretAt(view, 6);
    type(view, u"s"_s);
    EXPECT_EQ(view.centringGlide(), nullptr);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_NEAR(firstLineMiddle(), opened, rounding);

    // A line far down centred by typing stays in the middle through resizes.
    caretAt(view, text->document()->findBlockByNumber(120).position());
    type(view, u"x"_s);
    if (QPropertyAnimation *glide = view.centringGlide())
        glide->setCurrentTime(glide->duration());
    const auto caretOffCentre = [&] { return text->cursorRect().center().y() - text->viewport()->height() / 2.0; };
    const double centred = caretOffCentre();
    EXPECT_LE(std::abs(centred), 1.0);
    for (const QSize size : {QSize(700, 300), QSize(700, 900), QSize(700, 501), QSize(700, 500)}) {
        view.resize(size);
        QApplication::processEvents();
        EXPECT_NEAR(roomAbove(), text->viewport()->height() / 2.0, rounding) << size.height();
        EXPECT_NEAR(roomBelow(), text->viewport()->height() / 2.0, rounding) << size.height();
        EXPECT_LE(std::abs(caretOffCentre() - centred), 1.0) << size.height();
        // Still centred: the next key moves nothing.
        type(view, u"z"_s);
        EXPECT_EQ(view.centringGlide(), nullptr) << size.height();
    }
    EXPECT_EQ(watch.wrongRoom, 0);
    text->viewport()->removeEventFilter(&watch);
    EXPECT_TRUE(session->text().contains(u"# Longs"_s));
    EXPECT_EQ(session->text().count(u'z'), 4);

    // The last line comes up to the middle too.
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);
    type(view, u"w"_s);
    if (QPropertyAnimation *glide = view.centringGlide())
        glide->setCurrentTime(glide->duration());
    EXPECT_LE(std::abs(caretOffCentre()), 1.0);
    EXPECT_FALSE(testsupport::saveScreenshot(view, u"prose-typewriter-last-line"_s).isEmpty());
    bar->setValue(0);
    EXPECT_FALSE(testsupport::saveScreenshot(view, u"prose-typewriter-opened"_s).isEmpty());
}

// Far down a long text, what lies above the screen is still being laid out
// in the background, and its real heights differ from the estimates: the
// words on screen, the caret's line among them, stay where they are, and
// typing on lands where the writer looks.
TEST_F(ProseTextViewTest, TheWordsOnScreenStayWhileTheTextAboveThemIsLaidOut)
{
    QByteArray body = "# Long\n\n";
    for (int i = 0; i < 3000; ++i) {
        body += i % 7 == 0 ? "## Heading " + QByteArray::number(i)
                           : "Paragraph " + QByteArray::number(i) + " " + QByteArray("words ").repeated(i % 40);
        body += "\n\n";
    }
    piece(u"mixed"_s, body);
    auto session = open(u"mixed"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    QTextEdit *text = view.textView();
    caretAt(view, int(text->toPlainText().indexOf(u"Paragraph 2900 "_s)));
    ASSERT_GT(view.documentLayout()->estimatedBlocks(), 0) << "the text above was laid out before the test looked";
    const QRect caret = text->cursorRect();
    ASSERT_TRUE(text->viewport()->rect().contains(caret));
    const int scroll = text->verticalScrollBar()->value();
    ASSERT_TRUE(
        spinUntil([&] { return view.documentLayout()->estimatedBlocks() == 0; }, testsupport::kSlowWorkLimitMs));
    // The text above moved by many pixels; the scroll went with it.
    EXPECT_GT(std::abs(text->verticalScrollBar()->value() - scroll), 20);
    EXPECT_LE(std::abs(text->cursorRect().top() - caret.top()), 1);

    type(view, u"Typed "_s);
    EXPECT_TRUE(session->text().contains(u"Typed Paragraph 2900 "_s));
    EXPECT_FALSE(testsupport::saveScreenshot(view, u"prose-laid-out-above"_s).isEmpty());
}

TEST_F(ProseTextViewTest, ListKeysAreOneUndoStepAndOnlyTheExactModifiersMove)
{
    piece(u"l"_s, "- one\n- two\n- three\n\nPlain line\n");
    auto session = open(u"l"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    const QString start = view.textView()->rawText();

    caretAt(view, 9);
    key(view, Qt::Key_Tab);
    EXPECT_EQ(session->text(), u"- one\n  - two\n- three\n\nPlain line\n"_s);
    EXPECT_EQ(view.textView()->textCursor().position(), 11);
    key(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.textView()->rawText(), start);
    EXPECT_EQ(session->text(), start);

    // Tab on the first item (no previous sibling) is taken and does nothing.
    caretAt(view, 2);
    key(view, Qt::Key_Tab);
    EXPECT_EQ(view.textView()->rawText(), start);
    // Shift+Tab on a top-level item does nothing either.
    key(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view.textView()->rawText(), start);

    // Alt+Down moves the item under its next sibling; one undo restores.
    key(view, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(view.textView()->rawText(), u"- two\n- one\n- three\n\nPlain line\n"_s);
    key(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.textView()->rawText(), start);

    // Alt+Shift+Up and Ctrl+Alt+Up are left to the text view: no move.
    caretAt(view, 9);
    key(view, Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.textView()->rawText(), start);
    caretAt(view, 9);
    key(view, Qt::Key_Up, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(view.textView()->rawText(), start);

    // Tab off a list inserts a tab.
    caretAt(view, int(start.indexOf(u"Plain"_s)));
    key(view, Qt::Key_Tab);
    EXPECT_EQ(session->text(), u"- one\n- two\n- three\n\n\tPlain line\n"_s);
}

// Shift+Tab where there is no list item to outdent (plain text, "- ", which
// is a rule, an empty text) does nothing and keeps the keyboard: the words
// typed next still go into the piece, not into the field before the editor.
TEST_F(ProseTextViewTest, ShiftTabOffAListKeepsTheTyping)
{
    const char *bodies[] = {"Plain line\n", "- ", ""};
    int n = 0;
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        const QString id = u"s"_s + QString::number(n++);
        piece(id, body);
        auto session = open(id, 10s);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *field = new QLineEdit;
        column->addWidget(field);
        auto *view = new ProseTextView;
        column->addWidget(view);
        view->setSession(session.get());
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        testsupport::drainPosted();
        view->textView()->setFocus();
        caretAt(*view, int(std::strlen(body)));
        key(*view, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(view->textView()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
        EXPECT_EQ(session->text(), QString::fromUtf8(body) + u"x"_s);
        EXPECT_TRUE(field->text().isEmpty());
    }
}

// A list edit that leaves the caret at the end of what it replaced: the
// letter typed next is an undo step of its own.
TEST_F(ProseTextViewTest, TypingAfterAListEditIsUndoneAlone)
{
    struct Case {
        const char *body;
        int caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char16_t *edited;
    };
    const Case cases[] = {
        {"- a\n- b", 7, Qt::Key_Tab, Qt::NoModifier, u"- a\n  - b"},
        {"- a\n  - b", 9, Qt::Key_Backtab, Qt::ShiftModifier, u"- a\n- b"},
        {"- a\n- b", 3, Qt::Key_Down, Qt::AltModifier, u"- b\n- a"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const QString id = u"u"_s + QString::number(n++);
        piece(id, c.body);
        auto session = open(id, 10s);
        ProseTextView view;
        show(view, session.get());
        caretAt(view, c.caret);
        key(view, c.key, c.modifiers);
        const QString edited = QString::fromUtf16(c.edited);
        ASSERT_EQ(view.textView()->rawText(), edited);
        type(view, u"x"_s);
        key(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.textView()->rawText(), edited);
        EXPECT_EQ(session->text(), edited);
        key(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.textView()->rawText(), QString::fromUtf8(c.body));
    }
}

// A paste without the clipboard.
struct PastingTextView : ProseListTextView {
    using ProseListTextView::insertFromMimeData;
};

TEST_F(ProseTextViewTest, SingleLineEditsAreNotedForTheRefresh)
{
    PastingTextView text;
    std::optional<ProseListTextView::PlainEdit> seen;
    QObject::connect(&text, &QTextEdit::textChanged, [&] { seen = text.pendingPlainEdit(); });
    text.setPlainText(u"alpha beta gamma\nsecond"_s);
    QTextCursor cursor = text.textCursor();
    cursor.setPosition(5);
    text.setTextCursor(cursor);
    QTest::keyClick(&text, Qt::Key_X);
    EXPECT_EQ(seen, (ProseListTextView::PlainEdit{{5, 0}, 1}));
    QTest::keyClick(&text, Qt::Key_Return);
    EXPECT_EQ(seen, std::nullopt);
    // A paste of 3 over a word of 5.
    cursor.setPosition(8);
    cursor.setPosition(13, QTextCursor::KeepAnchor);
    text.setTextCursor(cursor);
    QMimeData paste;
    paste.setText(u"abc"_s);
    text.insertFromMimeData(&paste);
    EXPECT_EQ(seen, (ProseListTextView::PlainEdit{{8, 5}, -2}));
    text.refreshAfterTextChange();
    EXPECT_EQ(text.pendingPlainEdit(), std::nullopt);
}

TEST_F(ProseTextViewTest, FileDropsGoToTheCallbackAndTextDropsAreInserted)
{
    piece(u"d"_s, "# D\n\nBody.\n");
    auto session = open(u"d"_s, 10s);
    ProseTextView view;
    QList<QList<QUrl>> routed;
    bool answer = true;
    view.setRouteDrop([&](const QList<QUrl> &urls) {
        routed << urls;
        return answer;
    });
    show(view, session.get());
    QWidget *target = view.textView()->viewport();
    const QPoint at = view.textView()->cursorRect(QTextCursor(view.textView()->document()->lastBlock())).center();

    const auto drop = [&](QMimeData &data) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    };

    // URLs win over text, even a link with its title.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(u"/tmp/a.png"_s), QUrl(u"https://example.com/x"_s)});
    files.setText(u"a title"_s);
    EXPECT_TRUE(drop(files));
    EXPECT_EQ(routed, (QList<QList<QUrl>>{files.urls()}));
    answer = false;
    EXPECT_FALSE(drop(files));
    EXPECT_EQ(view.textView()->rawText(), u"# D\n\nBody.\n"_s);

    QMimeData words;
    words.setText(u"dropped words"_s);
    drop(words);
    EXPECT_TRUE(session->text().contains(u"dropped words"_s)) << session->text().toStdString();
    EXPECT_EQ(routed.size(), 2);

    // Without a route, URLs are refused.
    view.setRouteDrop({});
    EXPECT_FALSE(drop(files));
    EXPECT_EQ(routed.size(), 2);
}

TEST(FileDropTextViewKinds, URLsWinOverTextAndNothingIsNone)
{
    using Kind = FileDropTextView::DropKind::Kind;
    QMimeData both;
    both.setUrls({QUrl(u"https://example.com"_s)});
    both.setText(u"Example"_s);
    EXPECT_EQ(FileDropTextView::classify(both).kind, Kind::urls);
    EXPECT_EQ(FileDropTextView::classify(both).urls, QList<QUrl>{QUrl(u"https://example.com"_s)});
    QMimeData text;
    text.setText(u"words"_s);
    EXPECT_EQ(FileDropTextView::classify(text).kind, Kind::text);
    QMimeData image;
    image.setData(u"image/png"_s, "\x89PNG");
    EXPECT_EQ(FileDropTextView::classify(image).kind, Kind::none);
}

TEST_F(ProseTextViewTest, FindSelectsTheNextMatchAndWraps)
{
    piece(u"f"_s, "# Find\n\nOne fish, two fish.\n");
    auto session = open(u"f"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    view.textView()->setFocus();
    QTest::keyClick(view.textView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view.findBar()->isVisible());

    caretAt(view, 0);
    ASSERT_TRUE(view.find(u"fish"_s));
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 12);
    ASSERT_TRUE(view.find(u"fish"_s));
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 22);
    ASSERT_TRUE(view.find(u"fish"_s));
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 12);
    EXPECT_FALSE(view.find(u"whale"_s));
    // Finding records the selection as the cursor.
    EXPECT_EQ(session->cursor().selectionLocation, 12);
    EXPECT_EQ(session->cursor().selectionLength, 4);
}

TEST_F(ProseTextViewTest, SpellCheckingUnderlinesMisspeltProseOnly)
{
    piece(u"s"_s, "# Spel\n\nA wrod here, `wrod` in code.\n\n```\nwrod\n```\n");
    auto session = open(u"s"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    const auto underlined = [&](int blockNumber) {
        QList<int> starts;
        const QTextBlock block = view.textView()->document()->findBlockByNumber(blockNumber);
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline && !starts.contains(range.start))
                starts << range.start;
        }
        return starts;
    };
    EXPECT_EQ(underlined(2), QList<int>());
    view.setSpellChecking(true);
    EXPECT_EQ(underlined(0), QList<int>{2});
    EXPECT_EQ(underlined(2), QList<int>{2});
    EXPECT_EQ(underlined(5), QList<int>());
    view.setSpellChecking(false);
    EXPECT_EQ(underlined(2), QList<int>());
    // Turning it on and off is no edit.
    EXPECT_FALSE(session->autosavePending());
}

TEST(ProseTextViewRules, RestoredSelection)
{
    using S = ProseTextView::Selection;
    using C = ProseTextView::StoredCursor;
    struct Case {
        const char *name;
        qsizetype length;
        std::optional<C> stored;
        std::optional<qsizetype> first;
        S expected;
    };
    const std::vector<Case> cases{
        {"beyond the end", 100, C{120, 5, 300}, std::nullopt, S{100, 0, 300}},
        {"caret before the heading", 40, C{0, 0, 0}, 2, S{2, 0, 0}},
        {"a selection stays", 40, C{0, 4, 0}, 2, S{0, 4, 0}},
        {"only blank lines", 5, C{3, 0, 0}, std::nullopt, S{3, 0, 0}},
        {"no stored cursor", 40, std::nullopt, 6, S{6, 0, 0}},
        {"negative values", 40, C{-4, -2, -10}, std::nullopt, S{0, 0, 0}},
        {"scroll not a number", 40, C{1, 0, std::nan("")}, std::nullopt, S{1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProseTextView::restoredSelection(c.length, c.stored, c.first), c.expected);
    }
}

TEST(ProseTextViewRules, HintCaretAndCentring)
{
    EXPECT_EQ(ProseTextView::hintCaret(50, -5, 3), 3);
    EXPECT_EQ(ProseTextView::hintCaret(50, 80, 3), 50);
    EXPECT_EQ(ProseTextView::hintCaret(50, 20, 3), 20);
    EXPECT_EQ(ProseTextView::hintCaret(50, 0, std::nullopt), 0);

    // Within 60 of the middle: left alone; beyond: to the middle, clamped
    // to the text's ends; a move of half a pixel or less is none.
    struct Centring {
        double caretMiddle;
        int scroll;
        int maximum;
        std::optional<int> target;
    };
    const Centring cases[] = {
        {300, 0, 1000, std::nullopt},                        // 50 below the middle (250)
        {310, 0, 1000, std::nullopt},                        // 60: near enough
        {311, 0, 1000, 61},                                  // 61: to the middle
        {189, 0, 1000, std::nullopt},                        // above the middle, nothing to go up to
        {400, 0, 1000, 150},          {1600, 0, 1000, 1000}, // near the end: held at the end
        {100, 400, 1000, 0},                                 // near the top: held at 0
        {400, 0, 0, std::nullopt},    {400, 0, -20, std::nullopt}, {650, 400, 1000, std::nullopt}, // already there
        {711, 400, 1000, 461},
    };
    for (const Centring &c : cases)
        EXPECT_EQ(ProseTextView::centringScroll(c.caretMiddle, c.scroll, 500, c.maximum), c.target)
            << c.caretMiddle << " " << c.scroll << " " << c.maximum;
    EXPECT_EQ(ProseTextView::centringTiming().durationMs, 180);
}

// Typing down a long text keeps the caret's line at the middle: each glide,
// run to its end, leaves the caret within 60 of it; a keystroke on a line
// already centred starts none.
TEST_F(ProseTextViewTest, TypingKeepsTheCaretLineCentred)
{
    auto session = openLong();
    ProseTextView view;
    show(view, session.get());
    QTextEdit *text = view.textView();
    QScrollBar *bar = text->verticalScrollBar();
    const auto caretOffCentre = [&] { return text->cursorRect().center().y() - text->viewport()->height() / 2.0; };
    const auto finishGlide = [&] {
        if (QPropertyAnimation *glide = view.centringGlide()) {
            EXPECT_EQ(glide->duration(), 180);
            glide->setCurrentTime(glide->duration());
        }
    };

    // Far below the view: the first keystroke brings the caret up.
    caretAt(view, text->document()->findBlockByNumber(60).position());
    bar->setValue(0);
    type(view, u"x"_s);
    ASSERT_NE(view.centringGlide(), nullptr);
    EXPECT_EQ(view.centringGlide()->startValue().toInt(), 0);
    finishGlide();
    EXPECT_LE(std::abs(caretOffCentre()), 1.0);

    // The caret already centred: nothing moves.
    type(view, u"y"_s);
    EXPECT_EQ(view.centringGlide(), nullptr);

    for (int i = 0; i < 12; ++i) {
        key(view, Qt::Key_Return);
        type(view, u"more"_s);
        finishGlide();
        EXPECT_LE(std::abs(caretOffCentre()), 60.0) << i;
    }
    EXPECT_TRUE(session->text().contains(u"xy"_s));
    EXPECT_EQ(session->text().count(u"more"_s), 12);
}

// Gathers the regions a widget paints (an event filter).
struct PaintedRegion : QObject {
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A window of 700 by 500 filled by a view of the session; widgets made on
// it before show() lie above the view.
struct ViewWindow {
    QWidget window;
    ProseTextView *view = new ProseTextView(&window);
    PaintedRegion painted;

    explicit ViewWindow(model::EditorSession *session)
    {
        window.resize(700, 500);
        view->setGeometry(window.rect());
        view->setSession(session);
    }
    // Shown, with the view's paints gathered from then on.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        testsupport::drainPosted();
        view->textView()->viewport()->installEventFilter(&painted);
        return true;
    }
};

// The glide scrolls the text at every frame. With a card laid over a
// corner of the view, as the engine card lies over the editor (its edge
// seen through, its content opaque), a frame moves what no widget covers as
// it stands and paints only what comes into view and what shows through the
// card's edge, never what its opaque content hides: the window shows what a
// whole paint draws at every frame, the card on top and the scroll bar
// where the text is, and again once the card has gone.
TEST_F(ProseTextViewTest, AGlideUnderACardPaintsWhatItMustAndNoMore)
{
    auto session = openLong();
    ViewWindow shown(session.get());
    QWidget &window = shown.window;
    ProseTextView *view = shown.view;
    PaintedRegion &painted = shown.painted;
    // Made after the view: above it; the text shows through it, as it does
    // through the card's shadow.
    auto *card = new QFrame(&window);
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 128, 96));
    card->setPalette(palette);
    card->setGeometry(10, 300, 220, 180);
    auto *content = new QWidget(card);
    content->setAutoFillBackground(true);
    palette.setColor(QPalette::Window, QColor(250, 248, 240));
    content->setPalette(palette);
    content->setGeometry(16, 16, 188, 148);
    ASSERT_TRUE(shown.show());
    QTextEdit *text = view->textView();
    QScrollBar *bar = text->verticalScrollBar();
    const auto showsWhatAWholePaintDraws = [&] { return testsupport::wholePaintShown(window); };
    const auto area = [](const QRegion &region) {
        qint64 sum = 0;
        for (const QRect &r : region)
            sum += qint64(r.width()) * r.height();
        return sum;
    };

    // The caret's line centred, then the view 150 above it, as when a typed
    // line wraps twice: the next key glides down to it.
    caretAt(*view, text->document()->findBlockByNumber(60).position());
    type(*view, u"x"_s);
    ASSERT_NE(view->centringGlide(), nullptr);
    view->centringGlide()->setCurrentTime(view->centringGlide()->duration());
    bar->setValue(bar->value() - 150);
    ASSERT_TRUE(showsWhatAWholePaintDraws());
    type(*view, u"y"_s);
    QPropertyAnimation *glide = view->centringGlide();
    ASSERT_NE(glide, nullptr);
    // Its frames stepped here, one at a time.
    glide->pause();
    glide->setCurrentTime(0);
    const qint64 whole = qint64(text->viewport()->width()) * text->viewport()->height();
    for (int ms = 30; ms <= glide->duration(); ms += 30) {
        testsupport::drainPosted();
        painted.region = QRegion();
        const int before = bar->value();
        glide->setCurrentTime(ms);
        testsupport::drainPosted();
        ASSERT_NE(bar->value(), before) << ms;
        EXPECT_LT(area(painted.region), whole / 3) << ms;
        const QRect hidden(text->viewport()->mapFrom(&window, card->mapTo(&window, content->pos())), content->size());
        EXPECT_FALSE(painted.region.intersects(hidden)) << ms;
        EXPECT_TRUE(showsWhatAWholePaintDraws()) << ms;
    }
    EXPECT_TRUE(session->text().contains(u"xy"_s));
    // The window as the glide left it.
    EXPECT_FALSE(testsupport::saveScreenshot(window.screen()->grabWindow(window.winId()).toImage(),
                                             u"prose-glide-under-a-card"_s)
                     .isEmpty());
    // What the card hid is the text where it stands now.
    card->hide();
    EXPECT_TRUE(showsWhatAWholePaintDraws());
}

// While the glide runs, a typed letter is painted by its next frame, which
// paints the moved text anyway: no paint of the text comes between two
// frames. A glide stopped early, or run to its end, leaves the window
// showing every letter where it stands.
TEST_F(ProseTextViewTest, ALetterTypedMidGlideIsPaintedWithTheNextFrame)
{
    // No blink: it would paint the caret's line, letter and all, by itself.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    auto session = openLong();
    ViewWindow shown(session.get());
    ASSERT_TRUE(shown.show());
    QWidget &window = shown.window;
    ProseTextView *view = shown.view;
    PaintedRegion &painted = shown.painted;
    QTextEdit *text = view->textView();
    QScrollBar *bar = text->verticalScrollBar();
    const auto showsWhatAWholePaintDraws = [&] { return testsupport::wholePaintShown(window); };
    // The view 150 above the caret's line: the next key glides to it.
    const auto startGlide = [&](const QString &letter) {
        if (QPropertyAnimation *glide = view->centringGlide())
            glide->setCurrentTime(glide->duration());
        bar->setValue(bar->value() - 150);
        testsupport::drainPosted();
        type(*view, letter);
        return view->centringGlide();
    };
    caretAt(*view, text->document()->findBlockByNumber(60).position());
    type(*view, u"x"_s);

    QPropertyAnimation *glide = startGlide(u"y"_s);
    ASSERT_NE(glide, nullptr);
    testsupport::drainPosted();
    painted.region = QRegion();
    const int at = bar->value();
    type(*view, u"z"_s);
    testsupport::drainPosted();
    // Painted only if a frame came meanwhile.
    EXPECT_TRUE(painted.region.isEmpty() || bar->value() != at);
    // Stopped before another frame: the letter is painted all the same.
    type(*view, u"w"_s);
    glide->stop();
    EXPECT_TRUE(showsWhatAWholePaintDraws());

    // Run to its end.
    glide = startGlide(u"v"_s);
    ASSERT_NE(glide, nullptr);
    type(*view, u"u"_s);
    EXPECT_TRUE(spinUntil([&] { return view->centringGlide() == nullptr; }, 5000));
    EXPECT_TRUE(showsWhatAWholePaintDraws());
    EXPECT_TRUE(session->text().contains(u"xyzwvu"_s));
}

// Words typed at a paragraph's end until its line has wrapped twice: each
// wrap repaints from the caret's line down, and the second sets off the
// glide. After every word, mid-glide too, the window shows what a whole
// paint draws, and the words are in the text in order.
TEST_F(ProseTextViewTest, WordsThatWrapTheLineAsTheViewGlidesShowWhatAWholePaintDraws)
{
    auto session = openLong();
    ViewWindow shown(session.get());
    ASSERT_TRUE(shown.show());
    ProseTextView *view = shown.view;
    QTextEdit *text = view->textView();
    const QTextBlock block = text->document()->findBlockByNumber(60);
    caretAt(*view, block.position() + block.length() - 1);
    const int lines = block.layout()->lineCount();
    const QString line = block.text();
    QString typed;
    bool glided = false;
    for (int word = 0; word < 60 && block.layout()->lineCount() < lines + 2; ++word) {
        const QString next = u"word%1 "_s.arg(word);
        type(*view, next);
        typed += next;
        glided = glided || view->centringGlide() != nullptr;
        ASSERT_TRUE(testsupport::wholePaintShown(shown.window)) << word;
    }
    EXPECT_EQ(block.layout()->lineCount(), lines + 2);
    EXPECT_TRUE(glided);
    EXPECT_TRUE(spinUntil([&] { return view->centringGlide() == nullptr; }, 5000));
    EXPECT_TRUE(testsupport::wholePaintShown(shown.window));
    EXPECT_TRUE(session->text().contains(line + typed));
}

// A selection is never centred: a change while one stands moves nothing,
// as long as the view keeps its height; a new height brings the selection
// into view with the new room below.
TEST_F(ProseTextViewTest, ASelectionIsNeverCentredAndANewHeightBringsItIntoView)
{
    auto session = openLong();
    ProseTextView view;
    show(view, session.get());
    QTextEdit *text = view.textView();
    QScrollBar *bar = text->verticalScrollBar();
    QTextCursor selection(text->document()->findBlockByNumber(60));
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    text->setTextCursor(selection);
    bar->setValue(0);

    QTextCursor elsewhere(text->document());
    elsewhere.insertText(u"x"_s);
    EXPECT_EQ(view.centringGlide(), nullptr);
    EXPECT_EQ(bar->value(), 0);

    view.resize(700, 420);
    QApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect()));
    EXPECT_EQ(view.centringGlide(), nullptr);
    EXPECT_TRUE(text->textCursor().hasSelection());
}

TEST_F(ProseTextViewTest, ACaretHintIsAppliedOncePerToken)
{
    piece(u"h"_s, "\n# H\n\nText here.\n");
    auto session = open(u"h"_s, 10s);
    ProseTextView view;
    show(view, session.get());
    view.setCaretHint(ProseTextView::CaretHint{8, 1});
    EXPECT_EQ(view.textView()->textCursor().position(), 8);
    EXPECT_EQ(session->cursor().selectionLocation, 8);
    caretAt(view, 3);
    view.setCaretHint(ProseTextView::CaretHint{8, 1});
    EXPECT_EQ(view.textView()->textCursor().position(), 3);
    view.setCaretHint(ProseTextView::CaretHint{-5, 2});
    EXPECT_EQ(view.textView()->textCursor().position(), 1);
}

} // namespace
