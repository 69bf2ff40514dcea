// Positions carried from a text into the one the program put in its place.
#include "foundation/textdiff.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace foundation::text;
using namespace Qt::StringLiterals;

namespace {

// A text with its place marked "|", and the text without the mark.
struct Marked {
    QString text;
    qsizetype at = 0;
};

Marked marked(const QString &withMark)
{
    Marked out{withMark, withMark.indexOf(u'|')};
    out.text.remove(out.at, 1);
    return out;
}

// The text the caret is drawn in where follow put it.
QString followed(const QString &before, const QString &after, qint64 bound = TextDiff::kBound)
{
    const Marked from = marked(before);
    const QString to = marked(after).text;
    const TextDiff diff(from.text, to, std::nullopt, bound);
    QString out = to;
    return out.insert(diff.follow(from.at), u'|');
}

TEST(TextDiff, APlaceStaysOnTheWritersWordsWhereverTheTextChanged)
{
    const struct {
        const char *name;
        QString before;
        QString after;
    } cases[] = {
        {"the same text", u"One tw|o."_s, u"One tw|o."_s},
        {"a change before, in another line", u"# Walk\n\nMy wo|rds here.\n"_s,
         u"# Walk, synced\n\nTHEIRS.\n\nMy wo|rds here.\n"_s},
        {"a change after", u"My wo|rds here.\n\nEnd.\n"_s, u"My wo|rds here.\n\nEnd, and theirs.\n"_s},
        {"changes before and after at once", u"# Walk\n\nThe ferry left at six. MIDWORDS|\n\nThe end.\n"_s,
         u"# Walk, synced\n\nThe ferry left at six. MIDWORDS|\n\nThe end.\n\nSYNCED END LINE.\n"_s},
        {"changes before and after in the caret's line", u"one two thr|ee four"_s, u"1 two thr|ee 4"_s},
        {"an insertion exactly at the caret", u"One two| three.\n"_s, u"One two|, theirs, three.\n"_s},
        {"lines inserted at the caret's line start", u"A\n|B\n"_s, u"A\nX\nY\n|B\n"_s},
        {"lines inserted after the caret's line", u"A|\nB\n"_s, u"A|\nX\nB\n"_s},
        {"text appended after a final line feed", u"abc\n|"_s, u"abc\n|more"_s},
        {"inside words another program replaced: after the new ones", u"One tw|o three.\n"_s, u"One 2,| three.\n"_s},
        {"a whole outline made into headings", u"- Walk\n  - the pi|er\n  - gulls"_s,
         u"## Walk\n### the pi|er\n### gulls"_s},
        {"the end of an item made into a heading", u"- Walk\n  - the pier|\n  - gulls\n"_s,
         u"## Walk\n### the pier|\n### gulls"_s},
        {"headings from an outline with a stray line", u"- Walk\n  - the pier\nstray note\n  - gu|lls"_s,
         u"## Walk\n### the pier\n### gu|lls"_s},
        {"bullets written another way", u"- Walk\n\t* the pi|er\n"_s, u"- Walk\n  - the pi|er"_s},
        {"every line changed, paired in order", u"alpha one\nbeta tw|o\ngamma three"_s,
         u"ALPHA one\nBETA tw|o\nGAMMA three"_s},
        {"the caret's line deleted", u"A\nmi|ne\nC\n"_s, u"A\n|C\n"_s},
        {"the caret's line and its neighbours deleted", u"A\nB\nmi|ne\nD\nE"_s, u"A\n|E"_s},
        {"the last line deleted", u"A\nB\nla|st"_s, u"A\nB|"_s},
        // A search for the caret's words would find the first line.
        {"the same words above the caret, changes on both sides", u"note: x\n\nnote: x|\n\nend"_s,
         u"note: x, y\n\nnote: x|\n\nend, z"_s},
        {"the same line repeated around the caret", u"la la\nla| la\nla la\n"_s, u"la la\nla| la\nla la!\n"_s},
        {"a surrogate pair before the caret replaced", u"a\U0001F600|b"_s, u"a\U0001F601|b"_s},
        {"a surrogate pair after the caret replaced", u"a|\U0001F600b"_s, u"a|\U0001F601b"_s},
        {"text inserted after a pair at the caret", u"a\U0001F600|b"_s, u"a\U0001F600|Xb"_s},
        {"a combining mark added to the letter before the caret", u"cafe| au lait"_s, u"cafe\u0301| au lait"_s},
        {"a combining mark taken away", u"cafe\u0301| au lait"_s, u"cafe| au lait"_s},
        {"a combining mark added after the caret", u"ab|c"_s, u"ab|c\u0301"_s},
        {"an empty text filled", u"|"_s, u"|Theirs."_s},
        {"the whole text emptied", u"Mi|ne."_s, u"|"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(followed(c.before, c.after), c.after) << c.name;
}

TEST(TextDiff, AKnownEditIsTheDiffWhenItFits)
{
    const QString before = u"We walked a long way."_s;
    const QString after = u"We strolled a long way."_s;
    // The smallest diff keeps "a long way"; the card replaced all of it.
    EXPECT_EQ(TextDiff(before, after).follow(14), 16);
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 19}).follow(14), 22);
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 19}).follow(2), 2);
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 19}).follow(21), 23);
    // One that does not fit the texts is not taken.
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 18}).follow(14), 16);
}

// Past the bound, the line rule: where the words of the line of the same
// number start.
TEST(TextDiff, PastItsBoundThePlaceGoesToTheWordsOfItsLine)
{
    const QString before = u"- Walk\n  - the pi|er\n  - gulls"_s;
    const QString ruled = u"## Walk\n### |the pier\n### gulls"_s;
    EXPECT_EQ(followed(before, ruled, 0), ruled);
    EXPECT_FALSE(TextDiff(u"a\nb"_s, u"c\nd"_s, std::nullopt, 0).linesWithinBound());
    // Within the bound for the lines, past it for their characters.
    const TextDiff lines(marked(before).text, u"## Walk\n### the pier\n### gulls"_s, std::nullopt, 1);
    EXPECT_TRUE(lines.linesWithinBound());
    EXPECT_EQ(lines.follow(marked(before).at), 12);
    // Every line changed and found again elsewhere: the search is cut off
    // at its bound, and still each place lands at the start of a line's
    // words.
    std::mt19937 random(7);
    QStringList oldLines;
    for (int i = 0; i < 8000; ++i)
        oldLines << u"- line "_s + QString::number(i % 800);
    QStringList newLines = oldLines;
    std::shuffle(oldLines.begin(), oldLines.end(), random);
    std::shuffle(newLines.begin(), newLines.end(), random);
    const QString oldText = oldLines.join(u'\n');
    const QString newText = newLines.join(u'\n');
    const TextDiff shuffled(oldText, newText);
    EXPECT_FALSE(shuffled.linesWithinBound());
    const qsizetype line = 2500;
    const qsizetype inLine = oldText.indexOf(u"line"_s, lineStart(oldText, line)) + 2;
    const qsizetype lineInNew = lineStart(newText, line);
    EXPECT_EQ(shuffled.follow(inLine), lineInNew + 2);
}

// Positions out of the text are taken to its ends; the selection's ends
// never fall inside a character.
TEST(TextDiff, APlaceStaysInsideTheTextOnWholeCharacters)
{
    const TextDiff diff(u"ab\ncd"_s, u"ab\ncx\U0001F600"_s);
    EXPECT_EQ(diff.follow(-4), 0);
    EXPECT_EQ(diff.follow(99), 7);
    // Inside a pair of the old text: before the pair in the new one.
    EXPECT_EQ(TextDiff(u"a\U0001F601"_s, u"a\U0001F600"_s).follow(2), 1);
}

TEST(TextDiff, WordsStartAfterTheIndentAndTheMarks)
{
    const struct {
        QString line;
        qsizetype start;
    } cases[] = {
        {u"plain"_s, 0},  {u"  indented"_s, 2}, {u"## Heading"_s, 3}, {u"\t- item"_s, 3},
        {u"* item"_s, 2}, {u"+ item"_s, 2},     {u"-dash"_s, 0},      {u"#tag"_s, 0},
        {u"- "_s, 2},     {u"   "_s, 3},        {u"-- two"_s, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wordsStart(u"x\n"_s + c.line, 2), 2 + c.start) << c.line.toStdString();
}

} // namespace
