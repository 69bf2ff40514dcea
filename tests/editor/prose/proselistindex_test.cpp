// The fold hints read from a styled document's blocks against the scan of
// its whole text, after every one of many random edits: the same hints, for
// the whole text, for a stretch of it and for one item.
#include "editor/prose/proselistindex.h"

#include "editor/prose/prosehighlighter.h"
#include "testutil.h"

#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

namespace L = editor::ProseList;
namespace I = editor::ProseListIndex;
using namespace Qt::Literals::StringLiterals;

QString rawTextOf(const QTextDocument &document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

std::string show(const QList<L::ParentHint> &hints)
{
    std::string out;
    for (const L::ParentHint &h : hints) {
        out += "[" + std::to_string(h.markerLine.start) + "+" + std::to_string(h.markerLine.length) + " end "
               + std::to_string(h.markerEnd) + " content " + std::to_string(h.contentOffset) + " scope "
               + std::to_string(h.foldScope.start) + "+" + std::to_string(h.foldScope.length) + " lines "
               + std::to_string(h.hiddenLineCount) + "] ";
    }
    return out;
}

// Pieces the edits are made of: list lines of several depths, blank lines
// (some of white space), lazy lines, fences that turn lists into code,
// headings, quotes, rules, and line ends that stay inside a block (U+2028,
// U+0085) or join one (CR before a line feed).
const QStringList kPieces{
    u"- a\n"_s,    u"  - b\n"_s,           u"    - c\n"_s, u"\t- tab\n"_s, u"1. one\n"_s, u"* star\n"_s,  u"\n"_s,
    u"   \n"_s,    u"lazy text\n"_s,       u"```\n"_s,     u"~~~ x\n"_s,   u"# head\n"_s, u"> quote\n"_s, u"---\n"_s,
    u"  more\n"_s, u"- a\u2028  - in\n"_s, u"x\u0085"_s,   u"- cr\r"_s,    u"-"_s,        u" "_s,         u"\n"_s,
    u"q"_s,
};

TEST(ProseListIndex, HintsReadFromTheBlocksAreThoseOfTheWholeTextAfterRandomEdits)
{
    QTextDocument document;
    // Changes are only announced (and so styled) with a layout.
    document.documentLayout();
    editor::ProseHighlighter highlighter(&document);
    // A highlighter starts styling after the turn it was made in.
    testsupport::drainPosted();
    QRandomGenerator random(20261212);
    QTextCursor cursor(&document);
    for (int i = 0; i < 30; ++i)
        cursor.insertText(kPieces[random.bounded(int(kPieces.size()))]);
    ASSERT_TRUE(I::indexed(document));
    for (int step = 0; step < 1500; ++step) {
        const int length = document.characterCount() - 1;
        const int at = length > 0 ? random.bounded(length + 1) : 0;
        QTextCursor edit(&document);
        edit.setPosition(at);
        switch (random.bounded(4)) {
        case 0: // a typed character
            edit.insertText(QString(QChar(u"ab -\n >`~"[random.bounded(10)])));
            break;
        case 1: // pieces pasted
            edit.insertText(kPieces[random.bounded(int(kPieces.size()))]
                            + (random.bounded(2) ? kPieces[random.bounded(int(kPieces.size()))] : QString()));
            break;
        case 2: // Backspace or a selection deleted
            edit.setPosition(std::min(length, at + 1 + random.bounded(random.bounded(2) ? 2 : 12)),
                             QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            break;
        default: // an undo now and then
            if (document.isUndoAvailable() && random.bounded(3) == 0)
                document.undo();
            else
                edit.insertText(u"  "_s);
            break;
        }
        // Texts that grow too long are cut back.
        if (document.characterCount() > 600) {
            QTextCursor cut(&document);
            cut.setPosition(300);
            cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
        }
        const QString text = rawTextOf(document);
        const QList<L::ParentHint> whole = L::parentHints(text);
        const QList<L::ParentHint> read = I::hintsIn(document, 0, text.size());
        ASSERT_EQ(read, whole) << "step " << step << "\n"
                               << text.toStdString() << "\nread: " << show(read) << "\nwhole: " << show(whole);
        for (const L::ParentHint &hint : whole) {
            ASSERT_EQ(I::hintAt(document, hint.markerLine.start), hint) << "step " << step;
            ASSERT_EQ(I::scopeAt(document, hint.markerLine.start), hint.foldScope) << "step " << step;
        }
        // Every other line start has no hint.
        for (const L::Line &line : L::scanLines(text)) {
            const bool parent = std::any_of(whole.cbegin(), whole.cend(), [&](const L::ParentHint &h) {
                return h.markerLine.start == line.range.start;
            });
            if (!parent) {
                ASSERT_EQ(I::hintAt(document, line.range.start), std::nullopt)
                    << "step " << step << " line at " << line.range.start;
                ASSERT_EQ(I::scopeAt(document, line.range.start), std::nullopt) << "step " << step;
            }
        }
        // A stretch: the items whose line starts in it.
        const qsizetype from = text.isEmpty() ? 0 : random.bounded(int(text.size()));
        const qsizetype to = from + random.bounded(80);
        QList<L::ParentHint> inStretch;
        for (const L::ParentHint &hint : whole) {
            if (hint.markerLine.start >= from && hint.markerLine.start <= to)
                inStretch.append(hint);
        }
        ASSERT_EQ(I::hintsIn(document, from, to), inStretch) << "step " << step;
    }
}

} // namespace
