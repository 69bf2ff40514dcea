#include "editor/prose/prosedocumentlayout.h"

#include "editor/prose/prosehighlighter.h"
#include "testutil.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

namespace {

namespace P = editor::ProsePresenter;
using editor::ProseDocumentLayout;
using editor::ProseHighlighter;
using namespace Qt::Literals::StringLiterals;

class ProseDocumentLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.resize(800, 600);
        std::tie(layout, highlighter) = equip(edit);
    }

    // A view set up as the editor's: the prose layout and the highlighter.
    static std::pair<ProseDocumentLayout *, ProseHighlighter *> equip(QTextEdit &view)
    {
        view.setFrameStyle(0);
        view.document()->setDefaultFont(P::bodyFont());
        auto *viewLayout = new ProseDocumentLayout(view.document());
        view.document()->setDocumentLayout(viewLayout);
        auto *viewHighlighter = new ProseHighlighter(view.document());
        view.show();
        return {viewLayout, viewHighlighter};
    }

    void setText(const QString &text)
    {
        edit.setPlainText(text);
        testsupport::drainPosted();
    }

    QTextBlock block(int number) const { return edit.document()->findBlockByNumber(number); }

    // Whether the window comes to show what a paint of the whole view draws.
    // A change may set off a chain of posted work (a scroll bar shown, the
    // text laid out again for the narrower view) whose paints come a turn
    // later each; a missed paint never comes.
    bool showsWhatAWholePaintDraws()
    {
        QWidget *viewport = edit.viewport();
        return testsupport::spinUntil(
            [&] {
                const QImage shown = viewport->screen()
                                         ->grabWindow(edit.window()->winId())
                                         .toImage()
                                         .copy(QRect(viewport->mapTo(edit.window(), QPoint(0, 0)), viewport->size()));
                const QImage whole = viewport->grab().toImage();
                return shown.convertToFormat(QImage::Format_RGB32) == whole.convertToFormat(QImage::Format_RGB32);
            },
            5000);
    }
    QRectF rectOf(int number) const { return layout->blockBoundingRect(block(number)); }

    QTextEdit edit;
    ProseDocumentLayout *layout = nullptr;
    ProseHighlighter *highlighter = nullptr;
};

TEST_F(ProseDocumentLayoutTest, BlocksTakeTheirMetricsWithoutAnyUndoStep)
{
    setText(u"Lead line\nbody line\n# Heading\n> quoted\n- item"_s);
    EXPECT_EQ(edit.document()->availableUndoSteps(), 0);

    // Qt's line metrics round the face's ascent and descent: within half a pixel.
    EXPECT_NEAR(rectOf(1).height(), 30.6, 0.5);
    // A heading line also holds its dimmed marker in the mono face: its
    // natural height is the line's, times the heading multiple, between the
    // heading's spacing.
    const QTextLine heading = block(2).layout()->lineAt(0);
    EXPECT_NEAR(rectOf(2).height(),
                75 + heading.height() * P::paragraphStyle(P::LineKind::heading1).lineHeightMultiple + 30, 0.01);
    EXPECT_NEAR(heading.height() * P::paragraphStyle(P::LineKind::heading1).lineHeightMultiple, 34.5, 1.5);
    EXPECT_EQ(rectOf(1).top(), rectOf(0).bottom());
    // The first paragraph has no space before it.
    setText(u"# Heading\nbody line"_s);
    EXPECT_NEAR(rectOf(0).height(),
                edit.document()->firstBlock().layout()->lineAt(0).height()
                        * P::paragraphStyle(P::LineKind::heading1).lineHeightMultiple
                    + 30,
                0.01);
    setText(u"Lead line\nbody line\n# Heading\n> quoted\n- item"_s);

    // The quote's lines start 20 in; the column sits centred with its padding.
    const QTextLine quoteLine = block(3).layout()->lineAt(0);
    EXPECT_EQ(quoteLine.x(), 20);
    EXPECT_EQ(layout->columnWidth(), std::min(P::measure(), 800.0) - 48);
    EXPECT_GE(layout->columnLeft(), ProseDocumentLayout::kSidePadding);

    // Folding a block hides it without an undo step and without room.
    block(1).setVisible(false);
    edit.document()->markContentsDirty(block(1).position(), block(1).length());
    EXPECT_EQ(rectOf(1).height(), 0);
    EXPECT_EQ(rectOf(2).top(), rectOf(0).bottom());
    EXPECT_EQ(edit.document()->availableUndoSteps(), 0);
}

TEST_F(ProseDocumentLayoutTest, WrappedListLinesHangUnderTheItemText)
{
    setText(u"- "_s + u"word "_s.repeated(80));
    const QTextLayout *item = block(0).layout();
    ASSERT_GT(item->lineCount(), 1);
    EXPECT_EQ(item->lineAt(0).x(), 0);
    EXPECT_NEAR(item->lineAt(1).x(), P::markerPrefixWidth(u"- "), 0.01);
}

TEST_F(ProseDocumentLayoutTest, CaretMovesAndMouseSelectionUseTheLayout)
{
    setText(u"First paragraph\n\nSecond paragraph that is a little longer\nThird"_s);
    QTextCursor cursor(edit.document());
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    edit.setTextCursor(cursor);
    const QRect start = edit.cursorRect();

    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.textCursor().blockNumber(), 1);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.textCursor().blockNumber(), 2);
    EXPECT_GT(edit.cursorRect().top(), start.top());
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.textCursor().position(), 3);
    EXPECT_EQ(edit.cursorRect(), start);

    // Press in the second paragraph, drag to the third: the selection runs
    // between the positions under the pointer.
    const QRectF second = rectOf(2);
    const QRectF third = rectOf(3);
    const QPoint from = QPointF(second.left() + 2, second.center().y()).toPoint();
    const QPoint to = QPointF(third.left() + 200, third.center().y()).toPoint();
    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, edit.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(edit.viewport(), &move);
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, to);
    const QTextCursor selected = edit.textCursor();
    EXPECT_EQ(selected.selectionStart(), block(2).position());
    EXPECT_EQ(selected.selectionEnd(), block(3).position() + block(3).length() - 1);
    EXPECT_EQ(layout->hitTest(QPointF(second.left() + 2, second.center().y()), Qt::FuzzyHit), block(2).position());
}

TEST_F(ProseDocumentLayoutTest, InsetsAndAnEditLayOutOnlyWhatChanged)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << u"Paragraph %1 with a few words in it."_s.arg(i);
    setText(lines.join(u'\n'));
    const qreal height = layout->documentSize().height();

    layout->setTypewriterInsets(100, 200);
    EXPECT_EQ(rectOf(0).top(), 100);
    EXPECT_NEAR(layout->documentSize().height(), height + 300, 0.01);

    const qreal below = rectOf(200).top();
    QTextCursor cursor(block(150));
    cursor.insertText(u"A much longer start that wraps the paragraph onto a second line of the column, "
                      "and then some more words so that it surely does. "_s);
    EXPECT_LE(layout->lastLaidOutBlocks(), 2);
    EXPECT_GT(rectOf(200).top(), below);
    EXPECT_EQ(rectOf(151).top(), rectOf(150).bottom());
    EXPECT_EQ(edit.document()->availableUndoSteps(), 1);

    // Far below the edit, a hit and a caret find the words where they now
    // stand, not where they stood before the paragraph grew.
    const qreal farTop = rectOf(259).bottom();
    const qreal lineMiddle = farTop + rectOf(261).height() / 2;
    const int hit = layout->hitTest(QPointF(rectOf(259).left() + 2, lineMiddle), Qt::ExactHit);
    EXPECT_GE(hit, block(260).position());
    EXPECT_LT(hit, block(260).position() + 4);
    QTextCursor far(block(270));
    far.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(far);
    const qreal caretTop = edit.cursorRect().top() + edit.verticalScrollBar()->value();
    EXPECT_GE(caretTop, rectOf(269).bottom());
    EXPECT_LT(caretTop, rectOf(270).bottom());
}

// A key that keeps every height repaints its line from the character before
// it and the lines below in its paragraph, never the text before it (a card
// laid over the start of the line stays unpainted), in a paragraph's first
// word too; a change that restyles earlier characters repaints from there.
TEST_F(ProseDocumentLayoutTest, AKeyThatKeepsTheHeightsRepaintsFromWhereTheLooksChanged)
{
    const QString longLine = u"Words that fill the column of the editor up to its end and on to a second line "
                             u"of the same paragraph with some more to say "_s;
    struct Case {
        QString text;
        QString typed;
        // Where it is typed: in the first block, from its end.
        int fromEnd;
        // Where the looks change first (the repaint starts at or before it),
        // or -1 for the whole paragraph.
        int firstChange;
    };
    const QList<Case> cases{
        {u"A plain line of words"_s, u"s"_s, 0, 21},
        {u"A plain line of words"_s, u"x"_s, 6, 15},
        {u"Some *italic words"_s, u"*"_s, 0, 5},
        {u"Some `code words"_s, u"`"_s, 0, 5},
        {longLine + u"end"_s, u"s"_s, 0, int(longLine.size()) + 3},
        {u"Word"_s, u"s"_s, 0, 4},
        {u"Some words \u05E9\u05DC\u05D5\u05DD"_s, u"\u05DD"_s, 0, -1},
    };
    for (const Case &c : cases) {
        setText(c.text + u"\n\nNext paragraph\n"_s);
        QList<QRectF> repainted;
        const QMetaObject::Connection watch = QObject::connect(layout, &QAbstractTextDocumentLayout::update,
                                                               [&](const QRectF &rect) { repainted.append(rect); });
        const qreal heightBefore = layout->documentSize().height();
        QTextCursor cursor(block(0));
        cursor.setPosition(block(0).position() + int(c.text.size()) - c.fromEnd);
        cursor.insertText(c.typed);
        QObject::disconnect(watch);
        ASSERT_NEAR(layout->documentSize().height(), heightBefore, 1e-6) << c.text.toStdString();
        ASSERT_FALSE(repainted.isEmpty()) << c.text.toStdString();
        QRectF all;
        for (const QRectF &rect : repainted)
            all |= rect;
        // Never past the block.
        EXPECT_LE(all.bottom(), rectOf(0).bottom() + 1) << c.text.toStdString();
        if (c.firstChange < 0) {
            EXPECT_EQ(all.left(), 0) << c.text.toStdString();
            continue;
        }
        const QTextLayout *lines = block(0).layout();
        const QTextLine line = lines->lineForTextPosition(c.firstChange);
        const qreal changedX = lines->position().x() + line.cursorToX(c.firstChange);
        const qreal lineMiddle = lines->position().y() + line.rect().center().y();
        // The changed character is repainted, and nothing well before it on
        // its line.
        EXPECT_TRUE(std::any_of(repainted.cbegin(), repainted.cend(), [&](const QRectF &r) {
            return r.contains(changedX + 1, lineMiddle);
        })) << c.text.toStdString();
        EXPECT_FALSE(std::any_of(repainted.cbegin(), repainted.cend(), [&](const QRectF &r) {
            return r.contains(changedX - 40, lineMiddle);
        })) << c.text.toStdString();
    }
}

// A key mid-paragraph repaints the lines it changed, not the paragraph below
// them: the lines after it that kept their words where they stood are left
// alone, those its words moved into or whose looks it changed are not. What
// the window shows afterwards is what a whole paint draws.
TEST_F(ProseDocumentLayoutTest, AKeyMidParagraphRepaintsOnlyTheLinesItChanged)
{
    // Enough words for several lines, the last with room to spare (so the
    // link's marks, set in another face, move no word).
    QString paragraph, text;
    for (int words = 60; words < 80; ++words) {
        paragraph.clear();
        for (int i = 0; i < words; ++i)
            paragraph += u"w%1rd%2 "_s.arg(u"o"_s.repeated(i % 7)).arg(i);
        paragraph += u"end](u)"_s;
        text = u"# Title\n\n"_s + paragraph + u"\n\nNext paragraph\n"_s;
        setText(text);
        const QTextLayout *lines = block(2).layout();
        const QTextLine last = lines->lineAt(lines->lineCount() - 1);
        if (last.naturalTextWidth() + 120 < last.width())
            break;
    }
    const QTextLayout *lines = block(2).layout();
    ASSERT_GE(lines->lineCount(), 6);
    int at = -1;
    for (int i = 8; i < 40 && at < 0; ++i) {
        const int position = int(paragraph.indexOf(u" w%1rd%2 "_s.arg(u"o"_s.repeated(i % 7)).arg(i))) + 1;
        const QTextLine line = lines->lineForTextPosition(position);
        if (line.lineNumber() > 0 && line.textStart() < position && line.naturalTextWidth() + 30 < line.width()
            && line.lineNumber() + 3 < lines->lineCount())
            at = position;
    }
    ASSERT_GE(at, 0);
    const int lineNumber = lines->lineForTextPosition(at).lineNumber();
    const int linkEnd = int(paragraph.indexOf(u')'));
    struct Case {
        const char *name;
        QString typed;
        // The last line that must be repainted, and whether nothing below it
        // may be.
        int reach;
        bool bounded;
    };
    const QList<Case> cases{
        {"a letter", u"x"_s, lineNumber, true},
        {"words that wrap onto the next line", u"x"_s.repeated(40) + u' ', lineNumber + 1, false},
        {"a bracket that makes the words up to the last line a link", u"["_s,
         lines->lineForTextPosition(linkEnd).lineNumber(), true},
    };
    edit.setFocusPolicy(Qt::NoFocus);
    for (const Case &c : cases) {
        setText(text);
        const QTextBlock target = block(2);
        lines = target.layout();
        QList<QRectF> repainted;
        const QMetaObject::Connection watch = QObject::connect(layout, &QAbstractTextDocumentLayout::update,
                                                               [&](const QRectF &rect) { repainted.append(rect); });
        const qreal heightBefore = layout->documentSize().height();
        QTextCursor cursor(target);
        cursor.setPosition(target.position() + at);
        cursor.insertText(c.typed);
        QObject::disconnect(watch);
        ASSERT_NEAR(layout->documentSize().height(), heightBefore, 1e-6) << c.name;
        QRectF all;
        for (const QRectF &rect : repainted)
            all |= rect;
        const QPointF origin = lines->position();
        const auto bottomOf = [&](int n) { return origin.y() + lines->lineAt(n).rect().bottom(); };
        EXPECT_GE(all.bottom(), bottomOf(c.reach)) << c.name;
        if (c.bounded && c.reach + 1 < lines->lineCount()) {
            EXPECT_LE(all.bottom(), bottomOf(c.reach) + 1) << c.name;
        }
        EXPECT_GE(all.top(), bottomOf(lineNumber - 1) - 1) << c.name;

        EXPECT_TRUE(showsWhatAWholePaintDraws()) << c.name;
    }
}

// count words of lengths growing and starting again ("wrd wowrd wooword
// …", up to kinds of them), each followed by a space.
QString wordsOfLengths(int count, int kinds)
{
    QString words;
    for (int i = 0; i < count; ++i)
        words += u"w%1rd "_s.arg(u"o"_s.repeated(i % kinds));
    return words;
}

// A key in the first word of a line repaints the line before only when the
// word moved onto it: typed longer, the word stays and the line before is
// left alone; cut short, the word moves up and both lines are painted again.
// Either way the window shows what a whole paint draws.
TEST_F(ProseDocumentLayoutTest, AKeyInALinesFirstWordRepaintsTheLineBeforeOnlyWhenTheWordMovesUp)
{
    const QString paragraph = wordsOfLengths(60, 7);
    setText(u"# Title\n\n"_s + paragraph + u"\n\nNext paragraph\n"_s);
    edit.setFocusPolicy(Qt::NoFocus);
    // A line after the first whose line before has room for a short word.
    const QTextLayout *lines = block(2).layout();
    int number = -1;
    for (int n = 1; n + 1 < lines->lineCount() && number < 0; ++n) {
        const QTextLine before = lines->lineAt(n - 1);
        if (before.width() - before.naturalTextWidth() > 40)
            number = n;
    }
    ASSERT_GE(number, 1);
    const int start = lines->lineAt(number).textStart();
    const int wordEnd = int(paragraph.indexOf(u' ', start));
    const auto repaintedBy = [&](const std::function<void()> &change) {
        QRectF all;
        const QMetaObject::Connection watch =
            QObject::connect(layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &rect) { all |= rect; });
        change();
        QObject::disconnect(watch);
        return all;
    };
    const qreal lineBeforeMiddle = lines->position().y() + lines->lineAt(number - 1).rect().center().y();

    const QRectF typed = repaintedBy([&] {
        QTextCursor cursor(block(2));
        cursor.setPosition(block(2).position() + wordEnd);
        cursor.insertText(u"o"_s);
    });
    EXPECT_EQ(block(2).layout()->lineAt(number).textStart(), start);
    EXPECT_GT(typed.top(), lineBeforeMiddle);
    EXPECT_TRUE(showsWhatAWholePaintDraws());

    // Cut to one letter, the word goes up onto the line before.
    QRectF cut;
    for (int end = wordEnd + 1; end > start + 1; --end) {
        cut |= repaintedBy([&] {
            QTextCursor cursor(block(2));
            cursor.setPosition(block(2).position() + end);
            cursor.deletePreviousChar();
        });
        ASSERT_TRUE(showsWhatAWholePaintDraws()) << end;
    }
    EXPECT_EQ(block(2).layout()->lineForTextPosition(start).lineNumber(), number - 1);
    EXPECT_LT(cut.top(), lineBeforeMiddle);
}

// A key that gives a paragraph a line more or one less repaints from the line
// it changed down to the end of the view, everything below having moved; the
// lines before it, unchanged, are left as they stand. Either way the window
// shows what a whole paint draws.
TEST_F(ProseDocumentLayoutTest, AKeyThatMovesTheHeightsRepaintsFromItsLineDown)
{
    const QString paragraph = wordsOfLengths(80, 7);
    const QString text = u"# Title\n\n"_s + paragraph + u"\n\nNext paragraph\n"_s;
    edit.setFocusPolicy(Qt::NoFocus);
    struct Case {
        const char *name;
        std::function<void(QTextCursor &, const QTextLayout &)> change;
        int linesMore;
        // The first line the change may repaint, counted from the end of the
        // paragraph as it stood.
        int firstFromEnd;
    };
    const QList<Case> cases{
        {"words typed at the end until it wraps",
         [](QTextCursor &cursor, const QTextLayout &lines) {
             cursor.movePosition(QTextCursor::EndOfBlock);
             for (const int count = lines.lineCount(); lines.lineCount() == count;)
                 cursor.insertText(u" wooord"_s);
         },
         1, 1},
        {"letters typed at the end until its last word goes down",
         [](QTextCursor &cursor, const QTextLayout &lines) {
             cursor.movePosition(QTextCursor::EndOfBlock);
             cursor.insertText(u" "_s);
             for (const int count = lines.lineCount(); lines.lineCount() == count;)
                 cursor.insertText(u"o"_s);
         },
         1, 1},
        {"the last line's words taken away",
         [](QTextCursor &cursor, const QTextLayout &lines) {
             const int lastStart = lines.lineAt(lines.lineCount() - 1).textStart();
             cursor.setPosition(cursor.block().position() + lastStart - 1);
             cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
             cursor.removeSelectedText();
         },
         -1, 2},
    };
    for (const Case &c : cases) {
        setText(text);
        const QTextLayout *lines = block(2).layout();
        const int count = lines->lineCount();
        ASSERT_GE(count, 4) << c.name;
        const qreal unchangedBottom = lines->position().y() + lines->lineAt(count - 1 - c.firstFromEnd).rect().bottom();
        const qreal nextBottom = rectOf(4).bottom();
        QRectF all;
        const QMetaObject::Connection watch =
            QObject::connect(layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &rect) { all |= rect; });
        QTextCursor cursor(block(2));
        c.change(cursor, *lines);
        QObject::disconnect(watch);
        ASSERT_EQ(block(2).layout()->lineCount(), count + c.linesMore) << c.name;
        EXPECT_GE(all.top(), unchangedBottom - 1) << c.name;
        EXPECT_GE(all.bottom(), std::max(nextBottom, rectOf(4).bottom())) << c.name;
        EXPECT_TRUE(showsWhatAWholePaintDraws()) << c.name;
    }
}

// Keys anywhere in a paragraph of several lines, wrapping or not, leave the
// window showing what a whole paint of the text draws.
TEST_F(ProseDocumentLayoutTest, TypingAnywhereInAParagraphShowsWhatAWholePaintDraws)
{
    const QString paragraph = wordsOfLengths(50, 6);
    setText(u"# Title\n\n"_s + paragraph + u"*closing* words.\n\nNext paragraph\n"_s);
    edit.setFocusPolicy(Qt::NoFocus);
    std::mt19937 random(7);
    const QStringList typed{u"a"_s, u" "_s, u"longerword "_s, u"*"_s, u"x"_s.repeated(30)};
    for (int step = 0; step < 40; ++step) {
        const QTextBlock target = block(2);
        QTextCursor cursor(target);
        cursor.setPosition(target.position() + int(random() % uint(target.length() - 1)));
        if (random() % 3 == 0 && cursor.position() > target.position())
            cursor.deletePreviousChar();
        else
            cursor.insertText(typed[qsizetype(random() % uint(typed.size()))]);
        ASSERT_TRUE(showsWhatAWholePaintDraws()) << step << " " << block(2).text().toStdString();
    }
}

// The caret's paragraph keeps its shaped glyphs through the caret's blink:
// the dark half paints no caret, and the next blink asks where it is again.
TEST_F(ProseDocumentLayoutTest, TheCaretsParagraphKeepsItsGlyphsThroughABlink)
{
    setText(u"First paragraph.\n\nThe caret's paragraph.\n\nLast paragraph.\n"_s);
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    for (const int caret : {block(2).position() + 4, -1, block(2).position() + 4}) {
        context.cursorPosition = caret;
        layout->draw(&painter, context);
        EXPECT_TRUE(block(2).layout()->cacheEnabled()) << caret;
        EXPECT_FALSE(block(0).layout()->cacheEnabled()) << caret;
        EXPECT_FALSE(block(4).layout()->cacheEnabled()) << caret;
    }
    context.cursorPosition = block(4).position();
    layout->draw(&painter, context);
    EXPECT_FALSE(block(2).layout()->cacheEnabled());
    EXPECT_TRUE(block(4).layout()->cacheEnabled());
}

// With a typewriter room, the paragraphs within a view's height of the
// caret's keep their glyphs too: a glide or a paint reaching under a card
// draws them again and again. The caret moving away, by a jump or by the
// paragraphs an edit puts above it, lets those out of reach go, drawn or
// not, so what holds glyphs stays a screen around the caret.
TEST_F(ProseDocumentLayoutTest, TheParagraphsAroundTheCaretKeepTheirGlyphsAndNoneFarther)
{
    QStringList paragraphs;
    for (int i = 0; i < 60; ++i)
        paragraphs.append(u"Paragraph %1 of the piece.\n"_s.arg(i));
    setText(paragraphs.join(u'\n'));
    constexpr qreal room = 100; // half the view: the reach is 200 either way
    layout->setTypewriterInsets(room, room);
    testsupport::drainPosted();
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Blocks that hold glyphs out of reach, or that were drawn near the
    // caret and hold none; and how many hold glyphs.
    const auto misheld = [&](int caretBlock, bool allDrawn) {
        const QRectF caret = rectOf(caretBlock);
        QList<int> wrong;
        int kept = 0;
        for (int i = 0; i < edit.document()->blockCount(); ++i) {
            const QRectF rect = rectOf(i);
            const bool near = rect.top() < caret.bottom() + 2 * room && rect.bottom() > caret.top() - 2 * room;
            const bool keeps = block(i).layout()->cacheEnabled();
            kept += keeps ? 1 : 0;
            if (keeps != near && (keeps || allDrawn || i == caretBlock))
                wrong.append(i);
        }
        return std::pair{kept, wrong};
    };
    struct Step {
        const char *what;
        int caretBlock;
        bool wholeClip; // else only the caret's block is painted
        int paragraphsAbove = 0;
    };
    const Step steps[] = {
        {"the first paint", 60, true},
        {"a blink's paint of the caret's line", 60, false},
        {"a jump to the top", 2, false},
        {"back down", 90, true},
        // The paragraphs that kept their glyphs move 24 blocks down, out of
        // reach of the caret's block number.
        {"paragraphs put above", 90, false, 12},
    };
    for (const Step &step : steps) {
        if (step.paragraphsAbove > 0) {
            QTextCursor top(edit.document());
            top.insertText(u"New words.\n\n"_s.repeated(step.paragraphsAbove));
            testsupport::drainPosted();
        }
        const int caretBlock = step.caretBlock;
        QAbstractTextDocumentLayout::PaintContext context;
        context.cursorPosition = block(caretBlock).position();
        if (!step.wholeClip)
            context.clip = rectOf(caretBlock);
        layout->draw(&painter, context);
        const auto [kept, wrong] = misheld(caretBlock, step.wholeClip);
        EXPECT_TRUE(wrong.isEmpty()) << step.what << ": " << wrong.size() << " blocks, first "
                                     << (wrong.isEmpty() ? -1 : wrong.first());
        // A screen around the caret, never the whole piece.
        if (step.wholeClip) {
            EXPECT_GT(kept, 1) << step.what;
        }
        EXPECT_LT(kept, edit.document()->blockCount() / 3) << step.what;
    }
}

// Typing over a selected line break, or a break over a selected letter,
// replaces as many characters as it removes while the blocks change count.
TEST_F(ProseDocumentLayoutTest, AnEditOfEqualLengthThatAddsOrRemovesBlocksIsLaidOut)
{
    struct Case {
        const char16_t *text;
        int from;
        int to;
        const char16_t *replacement;
    };
    const Case cases[] = {
        {u"One\nTwo\nThree", 3, 4, u"x"},
        {u"One\nTwo\nThree", 5, 6, u"\n"},
        {u"a\nb\nc\nd", 1, 4, u"xyz"},
        {u"- a\n\n- b", 3, 5, u"\n\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        setText(QString::fromUtf16(c.text));
        QTextCursor cursor(edit.document());
        cursor.setPosition(c.from);
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromUtf16(c.replacement));
        const QString after = edit.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');

        QTextEdit fresh;
        fresh.resize(edit.size());
        ProseDocumentLayout *freshLayout = equip(fresh).first;
        fresh.setPlainText(after);
        testsupport::drainPosted();
        for (int i = 0; i < edit.document()->blockCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rectOf(i), freshLayout->blockBoundingRect(fresh.document()->findBlockByNumber(i)));
        }
        EXPECT_EQ(layout->documentSize(), freshLayout->documentSize());
        // A click below the last line lands in the last block.
        const QRectF last = rectOf(edit.document()->blockCount() - 1);
        const int hit = layout->hitTest(QPointF(last.left() + 1, last.bottom() + 5), Qt::FuzzyHit);
        EXPECT_EQ(hit, edit.document()->lastBlock().position());
    }
}

TEST_F(ProseDocumentLayoutTest, ALongTextIsLaidOutAScreenAtATimeToTheSameResult)
{
    QStringList paragraphs;
    for (int i = 0; i < 400; ++i)
        paragraphs << (i % 7 == 0 ? u"## Heading %1"_s.arg(i)
                                  : u"Paragraph %1 "_s.arg(i) + u"words "_s.repeated(i % 40));
    const QString text = paragraphs.join(u"\n\n"_s);
    edit.setPlainText(text);
    // The first screens are laid out; the rest waits for the event loop.
    EXPECT_GT(layout->estimatedBlocks(), 0);
    EXPECT_LT(layout->estimatedBlocks(), edit.document()->blockCount());
    ASSERT_TRUE(testsupport::spinUntil([&] { return layout->estimatedBlocks() == 0; }, testsupport::kSlowWorkLimitMs));

    // The same text with every block asked for in order, so laid out at once.
    QTextEdit other;
    other.resize(edit.size());
    ProseDocumentLayout *otherLayout = equip(other).first;
    other.setPlainText(text);
    for (QTextBlock b = other.document()->begin(); b.isValid(); b = b.next())
        otherLayout->blockBoundingRect(b);
    EXPECT_EQ(otherLayout->estimatedBlocks(), 0);
    for (int i = 0; i < edit.document()->blockCount(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rectOf(i), otherLayout->blockBoundingRect(other.document()->findBlockByNumber(i)));
        if (i > 0) {
            ASSERT_EQ(rectOf(i).top(), rectOf(i - 1).bottom());
        }
    }
    EXPECT_EQ(layout->documentSize(), otherLayout->documentSize());

    // A block far down asked for before the chunks reach it is laid out then.
    edit.setPlainText(text);
    const QTextBlock far = edit.document()->lastBlock().previous().previous();
    EXPECT_GT(layout->estimatedBlocks(), 0);
    EXPECT_EQ(rectOf(far.blockNumber()).height(),
              otherLayout->blockBoundingRect(other.document()->findBlockByNumber(far.blockNumber())).height());
    EXPECT_GT(far.layout()->lineCount(), 0);
}

// A text whose estimates are off (headings, wrapped paragraphs), laid out
// in chunks after a block far down was asked for: the screens above that
// block were laid out with it, so the chunks move them only as a whole, and
// each correction is reported where it happened. A one-line body paragraph
// is estimated at its real height.
TEST_F(ProseDocumentLayoutTest, ChunksMoveTheScreensAboveABlockAskedForOnlyAsAWholeAndReportEachCorrection)
{
    QStringList paragraphs;
    for (int i = 0; i < 3000; ++i)
        paragraphs << (i % 7 == 0 ? u"## Heading %1"_s.arg(i)
                                  : u"Paragraph %1 "_s.arg(i) + u"words "_s.repeated(i % 40));
    // A scroll bar showing up would lay everything out anew at its width.
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    testsupport::drainPosted();
    edit.setPlainText(paragraphs.join(u"\n\n"_s));
    const QSizeF estimated = layout->documentSize();
    const QTextBlock far = block(edit.document()->blockCount() - 50);
    const QRectF asked = layout->blockBoundingRect(far);
    ASSERT_GT(layout->estimatedBlocks(), 0) << "the chunks ran before the block was asked for";
    // Each block of the screens above, by its distance from the one asked for.
    QList<std::pair<int, qreal>> above;
    for (QTextBlock b = far.previous(); b.isValid(); b = b.previous()) {
        const QRectF rect = layout->blockBoundingRect(b);
        if (rect.top() < asked.top() - ProseDocumentLayout::kEagerHeight)
            break;
        above.append({b.blockNumber(), asked.top() - rect.top()});
    }
    EXPECT_GT(above.size(), 20);
    // Asking for the block beyond them laid out the screens above that one.
    const QRectF placed = layout->blockBoundingRect(far);

    struct Correction {
        qreal oldBottom;
        qreal delta;
    };
    QList<Correction> corrections;
    QObject::connect(layout, &ProseDocumentLayout::estimateCorrected, [&](qreal oldBottom, qreal delta) {
        corrections.append({oldBottom, delta});
    });
    const qreal sizeBefore = layout->documentSize().height();
    ASSERT_TRUE(testsupport::spinUntil([&] { return layout->estimatedBlocks() == 0; }, testsupport::kSlowWorkLimitMs));
    ASSERT_FALSE(corrections.isEmpty());
    // Followed as a view follows them, the corrections bring the block
    // asked for to where it is now.
    qreal moved = 0;
    qreal farTop = placed.top();
    for (const Correction &correction : corrections) {
        moved += correction.delta;
        if (correction.oldBottom <= farTop)
            farTop += correction.delta;
    }
    EXPECT_NEAR(layout->documentSize().height() - sizeBefore, moved, 1e-6);
    EXPECT_NEAR(layout->blockBoundingRect(far).top(), farTop, 1e-6);
    EXPECT_NE(layout->documentSize(), estimated);
    for (const auto &[number, distance] : above)
        EXPECT_NEAR(layout->blockBoundingRect(far).top() - rectOf(number).top(), distance, 1e-6) << number;

    // One-line body paragraphs: the estimate is the height.
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << u"A line %1."_s.arg(i);
    edit.setPlainText(lines.join(u"\n"_s));
    ASSERT_GT(layout->estimatedBlocks(), 0);
    const QSizeF guessed = layout->documentSize();
    corrections.clear();
    ASSERT_TRUE(testsupport::spinUntil([&] { return layout->estimatedBlocks() == 0; }, testsupport::kSlowWorkLimitMs));
    EXPECT_NEAR(layout->documentSize().height(), guessed.height(), 1e-6);
    EXPECT_TRUE(corrections.isEmpty());
}

// Every block's lines as a layout made from scratch places them: where each
// line's text starts, how long it is and where it stands.
void expectLaidOutAsFromScratch(QTextEdit &edit, ProseDocumentLayout &layout, const char *step)
{
    QTextEdit fresh;
    fresh.resize(edit.size());
    fresh.setVerticalScrollBarPolicy(edit.verticalScrollBarPolicy());
    fresh.setFrameStyle(0);
    fresh.document()->setDefaultFont(P::bodyFont());
    auto *freshLayout = new ProseDocumentLayout(fresh.document());
    fresh.document()->setDocumentLayout(freshLayout);
    new ProseHighlighter(fresh.document());
    fresh.show();
    fresh.setPlainText(edit.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'));
    testsupport::drainPosted();
    ASSERT_EQ(fresh.document()->blockCount(), edit.document()->blockCount()) << step;
    QTextBlock other = fresh.document()->begin();
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next(), other = other.next()) {
        SCOPED_TRACE(block.blockNumber());
        const QRectF rect = layout.blockBoundingRect(block);
        ASSERT_EQ(rect, freshLayout->blockBoundingRect(other)) << step;
        ASSERT_EQ(editor::ProseLineSlot::linesOf(*block.layout()), editor::ProseLineSlot::linesOf(*other.layout()))
            << step;
        ASSERT_EQ(block.layout()->position(), other.layout()->position()) << step;
    }
    EXPECT_EQ(layout.documentSize(), freshLayout->documentSize()) << step;
}

// Keys, words, line breaks, Markdown marks and deletions at random places,
// some while the rest of a long text is still being laid out in chunks:
// after each, every line stands where a layout of the same text made from
// scratch puts it.
TEST_F(ProseDocumentLayoutTest, RandomEditsLeaveTheLinesWhereALayoutFromScratchPutsThem)
{
    QStringList paragraphs;
    for (int i = 0; i < 600; ++i) {
        const QString words = u"word%1 "_s.arg(i).repeated(1 + i % 37);
        paragraphs << (i % 9 == 0    ? u"## Heading "_s + words.left(30)
                       : i % 11 == 0 ? u"- item "_s + words + u"\n  - nested "_s + words.left(40)
                       : i % 13 == 0 ? u"> "_s + words
                                     : words + u"*closing* words."_s);
    }
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit.setPlainText(paragraphs.join(u"\n\n"_s));
    ASSERT_GT(layout->estimatedBlocks(), 0);
    std::mt19937 random(83);
    const QStringList typed{u"a"_s, u" "_s, u"longerword "_s, u"*"_s, u"\n"_s, u"\n\n"_s, u"# "_s, u"x"_s.repeated(90)};
    // Where the blocks laid out end and the estimated ones begin (an
    // estimated block has no lines yet), if anywhere.
    const auto boundary = [&]() -> std::optional<int> {
        for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
            if (b.layout()->lineCount() == 0)
                return b.position();
        }
        return std::nullopt;
    };
    for (int step = 0; step < 60; ++step) {
        // Near the top, where the text is laid out; across the end of what
        // is laid out; and far down, where it may still be estimated.
        // Some chunks laid out meanwhile: the frontier moves.
        for (int turn = int(random() % 3); turn > 0; --turn)
            QCoreApplication::processEvents();
        const int length = edit.document()->characterCount() - 1;
        const std::optional<int> edge = boundary();
        QTextCursor cursor(edit.document());
        if (step % 3 == 1 && edge && random() % 2 == 0) {
            // Lines joined across it: from a paragraph before it into the
            // first estimated one.
            cursor.setPosition(std::max(0, *edge - 2 - int(random() % 20)));
            cursor.setPosition(std::min(length, *edge + 1 + int(random() % 10)), QTextCursor::KeepAnchor);
        } else if (step % 3 == 1 && edge) {
            cursor.setPosition(std::max(0, *edge - 1 - int(random() % 40)));
        } else {
            cursor.setPosition(int(random() % uint(step % 3 == 2 ? length : std::min(length, 4000))));
        }
        if (cursor.hasSelection()) {
            cursor.removeSelectedText();
        } else if (random() % 3 == 0) {
            cursor.setPosition(std::min(length, cursor.position() + int(random() % 120)), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(typed[qsizetype(random() % uint(typed.size()))]);
        }
        if (step % 10 == 9) {
            ASSERT_TRUE(
                testsupport::spinUntil([&] { return layout->estimatedBlocks() == 0; }, testsupport::kSlowWorkLimitMs));
            expectLaidOutAsFromScratch(edit, *layout, std::to_string(step).c_str());
            if (::testing::Test::HasFatalFailure())
                return;
            // The next rounds begin on a text laid out anew.
            edit.setPlainText(edit.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'));
        }
    }
}

TEST_F(ProseDocumentLayoutTest, AStyledSampleRendersWithTheLayout)
{
    setText(u"The first line of a piece is its lead.\n\n# A heading\n\nBody text with **bold**, *italic*, "
            "`inline code` and a [link](https://example.org).\n\n> A quoted line that is long enough to wrap "
            "onto a second line inside the column, showing its indent.\n\n- an item\n  - a nested item that runs "
            "long enough to wrap under its own text rather than under the marker\n1. numbered\n\n```\nlet code = "
            "true\n```\n\n## Second level\n### Third\n#### Fourth"_s);
    const QString folder = QDir(QStringLiteral(PENNORA_SCREENSHOT_DIR)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    edit.resize(800, 1000);
    testsupport::drainPosted();
    EXPECT_TRUE(edit.grab().toImage().save(folder + u"/prose-layout-sample.png"_s));
}

} // namespace
