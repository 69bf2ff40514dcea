/*
 * Checks how the prose highlighter styles a QTextDocument: the lead line, headings, list markers,
 * inline and fenced code, misspelling looks and restyles after edits. The helpers read back the
 * format ranges the highlighter put on a block's layout, and the fixture gives the document a
 * layout first so that edits reach the highlighter at all. Each test drains posted events after
 * building a highlighter, because its first full pass is queued. The checks cover undo steps, how
 * far an edit's restyle runs, the firstChange recorded in each block's ProseBlockData, where the
 * lead falls, and an offscreen rendering saved as an image.
 */
#include "editor/prose/prosehighlighter.h"

#include "editor/prose/prosedocumentlayout.h"
#include "editor/prose/prosestyle.h"
#include "editor/prose/spellchecker.h"
#include "testutil.h"

#include <QDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <random>

namespace {

namespace P = editor::ProsePresenter;
using editor::ProseHighlighter;
using namespace Qt::Literals::StringLiterals;

// The format the highlighter put at offset in block, or none.
std::optional<QTextCharFormat> formatAt(const QTextBlock &block, int offset)
{
    // Ranges are half-open, from start up to start plus length, and the first one covering the
    // offset wins.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length)
            return range.format;
    }
    return std::nullopt;
}

// Yields an invalid QColor where no format covers the offset, so a check against a palette colour
// fails instead of dereferencing nothing.
QColor inkAt(const QTextBlock &block, int offset)
{
    const auto format = formatAt(block, offset);
    return format ? format->foreground().color() : QColor();
}

// Returns -1 where nothing covers the offset, a value no styled font size takes.
int pixelSizeAt(const QTextBlock &block, int offset)
{
    const auto format = formatAt(block, offset);
    return format ? format->font().pixelSize() : -1;
}

class ProseHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A document reports edits to its highlighter only once it has a
        // layout, as every document shown in a view has.
        document.documentLayout();
    }

    void insertAt(int blockNumber, int column, const QString &text)
    {
        // The column counts cursor moves to the right from the block's first character.
        QTextCursor cursor(document.findBlockByNumber(blockNumber));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        cursor.insertText(text);
    }

    QTextDocument document;
};

TEST_F(ProseHighlighterTest, StylesBlocksWithoutTouchingTheUndoStack)
{
    document.setPlainText(u"Lead line\n# Title\n- item `code`\n```\n# inside\n```"_s);
    ProseHighlighter highlighter(&document);
    testsupport::drainPosted(); // the first full pass is queued
    // Styling the text set before the highlighter existed leaves the undo stack empty.
    EXPECT_EQ(document.availableUndoSteps(), 0);

    const QTextBlock lead = document.findBlockByNumber(0);
    EXPECT_EQ(pixelSizeAt(lead, 0), 22);
    const QTextBlock title = document.findBlockByNumber(1);
    EXPECT_EQ(inkAt(title, 0), P::markerGrey());
    // Offset 2 is past the "# " marker, in the heading's own text.
    EXPECT_EQ(pixelSizeAt(title, 2), 30);
    const QTextBlock item = document.findBlockByNumber(2);
    EXPECT_EQ(inkAt(item, 0), P::listMarkerGrey());
    EXPECT_EQ(pixelSizeAt(item, 0), 13);
    // Offset 8 is the first letter inside the backticks of "- item `code`".
    EXPECT_EQ(formatAt(item, 8)->font().family(), P::monoFont().family());
    // Block 4 lies between the fences, so its "#" is code and does not make a heading.
    const QTextBlock inside = document.findBlockByNumber(4);
    EXPECT_EQ(inkAt(inside, 0), P::textColour());
    EXPECT_EQ(formatAt(inside, 0)->background().color(), P::codeBackground());

    // The typed character is one undo step; its restyle adds none.
    insertAt(0, 0, u"x"_s);
    EXPECT_EQ(document.availableUndoSteps(), 1);
    document.undo();
    EXPECT_EQ(document.toPlainText().left(4), u"Lead"_s);
    EXPECT_EQ(document.availableUndoSteps(), 0);
}

TEST_F(ProseHighlighterTest, AnEditRestylesOnlyUntilTheBlockStateSettles)
{
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << u"Body line %1 with *some* text"_s.arg(i);
    document.setPlainText(lines.join(u'\n'));
    ProseHighlighter highlighter(&document);
    testsupport::drainPosted();

    // Resetting before each edit makes highlightedBlocks count only that edit's restyles.
    highlighter.resetHighlightedBlocks();
    insertAt(200, 3, u"x"_s);
    // A letter typed in body text leaves the block's end state as it was, so no later block is
    // restyled.
    EXPECT_EQ(highlighter.highlightedBlocks(), 1);

    // An opening fence turns everything after it into code...
    highlighter.resetHighlightedBlocks();
    // The fence at block 100 changes the state of every block after it, so around 300 blocks are
    // restyled.
    insertAt(100, 0, u"```\n"_s);
    EXPECT_GE(highlighter.highlightedBlocks(), 300);
    EXPECT_EQ(formatAt(document.findBlockByNumber(300), 0)->background().color(), P::codeBackground());

    // ...a keystroke inside the code restyles its own block...
    highlighter.resetHighlightedBlocks();
    // Block 250 is already code, so its state does not change and nothing after it is restyled.
    insertAt(250, 0, u"y"_s);
    EXPECT_EQ(highlighter.highlightedBlocks(), 1);

    // ...and a closing fence restyles down to the end, back to prose.
    highlighter.resetHighlightedBlocks();
    insertAt(150, 0, u"~~~\n"_s);
    EXPECT_GE(highlighter.highlightedBlocks(), 250);
    EXPECT_FALSE(formatAt(document.findBlockByNumber(300), 0)->hasProperty(QTextFormat::BackgroundBrush));

    // A multi-line paste restyles each of its lines.
    highlighter.resetHighlightedBlocks();
    // The three heading lines plus the block they were pasted into make four or five restyled
    // blocks.
    insertAt(350, 0, u"# a\n# b\n# c\n"_s);
    EXPECT_GE(highlighter.highlightedBlocks(), 4);
    EXPECT_LE(highlighter.highlightedBlocks(), 5);
    for (int b = 350; b < 353; ++b)
        EXPECT_EQ(pixelSizeAt(document.findBlockByNumber(b), 2), 30) << b;
}

// Where an edit's block is repainted from: the first character before the
// edit whose look changed, found as each character's look before and after
// the edit would find it, misspellings underlined or not.
TEST_F(ProseHighlighterTest, AnEditsFirstChangeIsTheFirstCharacterBeforeItWhoseLookChanged)
{
    // Gives one format per character, leaving out the block's closing separator; a character no
    // range covers keeps a default format.
    const auto looksOf = [](const QTextBlock &block) {
        QList<QTextCharFormat> looks(block.length() - 1);
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            for (int i = range.start; i < range.start + range.length && i < looks.size(); ++i)
                looks[i] = range.format;
        }
        return looks;
    };
    // Most of these are markup delimiters, which can change how characters before the edit look.
    const QStringList typed{u"x"_s, u"e"_s, u" "_s, u"*"_s, u"**"_s, u"`"_s, u"["_s, u"]"_s, u"("_s, u")"_s, u"#"_s};
    for (const bool spelling : {false, true}) {
        document.setPlainText(u"# A title of words\n\nSome *italic* and `code` with [a link](u) and **bold** wrds.\n\n"
                              u"- an item with *marks and qzx\n\nA plain line\n"_s);
        ProseHighlighter highlighter(&document);
        if (spelling)
            highlighter.setSpellChecker(&editor::SpellChecker::english());
        testsupport::drainPosted();
        // Fixed seeds make the 500 edits repeat on every run, with a different sequence for each
        // spelling pass.
        std::mt19937 random(spelling ? 11 : 7);
        int compared = 0;
        for (int step = 0; step < 500; ++step) {
            const QTextBlock block = document.findBlockByNumber(int(random() % unsigned(document.blockCount())));
            // An empty block or one with a single character has no column between its first and
            // last position to edit.
            if (block.length() < 3)
                continue;
            // For a block of length 10 the column falls between 1 and 8.
            const int column = 1 + int(random() % unsigned(block.length() - 2));
            const QList<QTextCharFormat> before = looksOf(block);
            const auto metricsBefore = dynamic_cast<const editor::ProseBlockData *>(block.userData())->metrics;
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + column);
            // One edit in four deletes the character at the column; the others insert a typed
            // string.
            const bool deleting = random() % 4 == 0;
            if (deleting)
                cursor.deleteChar();
            else
                cursor.insertText(typed[int(random() % unsigned(typed.size()))]);
            const QList<QTextCharFormat> after = looksOf(block);
            // If no character before the column changed its look, the first change is the column
            // itself.
            int expected = column;
            for (int i = 0; i < column; ++i) {
                if (before[i] != after[i]) {
                    expected = i;
                    break;
                }
            }
            const auto *data = dynamic_cast<const editor::ProseBlockData *>(block.userData());
            const std::string where = block.text().toStdString() + " at " + std::to_string(column)
                                      + (deleting ? " (deleted)" : "") + (spelling ? " (spelling)" : "");
            // Changed block metrics mean the whole block is repainted from 0; such steps are not
            // counted as compared.
            if (!(data->metrics == metricsBefore)) {
                EXPECT_EQ(data->firstChange, 0) << where;
                continue;
            }
            ASSERT_EQ(data->firstChange, expected) << where;
            ++compared;
        }
        // Most of the random steps must reach the exact comparison, or the test proves little.
        EXPECT_GE(compared, 200) << spelling;
    }
}

TEST_F(ProseHighlighterTest, TheLeadMovesWhenContentAppearsBeforeIt)
{
    document.setPlainText(u"\nFirst\nSecond"_s);
    ProseHighlighter highlighter(&document);
    testsupport::drainPosted();
    // Block 0 is empty, so "First" in block 1 gets the lead size.
    EXPECT_EQ(pixelSizeAt(document.findBlockByNumber(1), 0), 22);

    insertAt(0, 0, u"# Heading"_s);
    // With a heading before it, "First" drops to the 17-pixel body size.
    EXPECT_EQ(pixelSizeAt(document.findBlockByNumber(1), 0), 17);
    insertAt(0, 0, u"Now "_s);
    // "Now # Heading" is not a heading, so block 0 becomes the lead again.
    EXPECT_EQ(pixelSizeAt(document.findBlockByNumber(0), 0), 22);
    EXPECT_EQ(pixelSizeAt(document.findBlockByNumber(1), 0), 17);

    const P::StyledBlock styled = highlighter.styledBlock(document.findBlockByNumber(0));
    ASSERT_EQ(styled.lines.size(), 1);
    EXPECT_TRUE(styled.lines[0].lead);
}

// A styled sample in an offscreen text edit, written for a reviewer to look at.
TEST_F(ProseHighlighterTest, AStyledSampleRendersOffscreen)
{
    QTextEdit edit;
    edit.resize(760, 900);
    edit.document()->setDefaultFont(P::bodyFont());
    edit.setPlainText(
        u"The first line of a piece is its lead.\n\n# A heading\n\nBody text with **bold**, *italic*, _also italic_, "
        "`inline code` and a [link](https://example.org).\n\n> A quoted line, > > nested.\n\n- an item\n  - a nested "
        "item that runs long enough to wrap under its own text rather than under the marker\n1. numbered\n\n"
        "```\nlet code = true\n```\n\n---\n## Second level\n### Third\n#### Fourth"_s);
    ProseHighlighter highlighter(edit.document());
    testsupport::drainPosted();
    EXPECT_EQ(edit.document()->availableUndoSteps(), 0);

    // mkpath creates the screenshot folder if it is missing.
    const QString folder = QDir(QStringLiteral(PENNORA_SCREENSHOT_DIR)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // grab renders the widget to a pixmap even though it was never shown.
    const QImage image = edit.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + u"/prose-styled-sample.png"_s));
}

} // namespace
