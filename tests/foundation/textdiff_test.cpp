// Positions carried from a text into the one the program put in its place.
#include "foundation/textdiff.h"

#include "synthetichome.h"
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
    return out.insert(diff.follow(from.at).position, u'|');
}

// A text with its place marked "|" before and after another program
// changed it, and whether the place is exact.
struct Shape {
    std::string name;
    QString before;
    QString after;
    bool exact = true;
};

// An outline's rows as (depth, text), written with width spaces a level,
// every row deeper by extra, the row marked after its text.
QString outlineOf(const std::vector<std::pair<int, QString>> &rows, int width, int extra, qsizetype marked)
{
    QStringList lines;
    for (qsizetype k = 0; k < qsizetype(rows.size()); ++k)
        lines << QString(width * (rows[size_t(k)].first + extra), u' ') + u"- "_s + rows[size_t(k)].second
                     + (k == marked ? u"|"_s : QString());
    return lines.join(u'\n');
}

// A planner of days, each with "notes" under it and under its walk.
std::vector<std::pair<int, QString>> plannerRows(int days)
{
    static const QStringList names = {u"Thursday"_s, u"Friday"_s,  u"Saturday"_s, u"Sunday"_s,
                                      u"Monday"_s,   u"Tuesday"_s, u"Wednesday"_s};
    static const QStringList places = {u"pier"_s, u"beach"_s, u"old mill"_s, u"harbour"_s, u"lighthouse"_s};
    std::vector<std::pair<int, QString>> rows;
    for (int day = 0; day < days; ++day) {
        rows.emplace_back(0, u"%1 %2"_s.arg(names[day % 7]).arg(day + 1));
        rows.emplace_back(1, u"notes"_s);
        rows.emplace_back(1, u"walk to the %1 %2"_s.arg(places[day % 5]).arg(day + 1));
        rows.emplace_back(2, u"notes"_s);
        rows.emplace_back(1, u"errands"_s);
    }
    return rows;
}

// The paragraphs joined, "|" after the tenth word of paragraph marked.
QString withMark(QStringList paragraphs, qsizetype marked)
{
    QStringList words = paragraphs[marked].split(u' ');
    words[9] += u'|';
    paragraphs[marked] = words.join(u' ');
    return paragraphs.join(u"\n\n"_s);
}

std::vector<Shape> writersShapes()
{
    std::vector<Shape> shapes;
    // Another section moved above the writer's, the writer's row reworded;
    // and with the section's other rows reversed and reworded too.
    shapes.push_back({"a section moved above, the row reworded",
                      u"- Walk\n  - the pier X1|\n  - gulls over roofs\n  - the old ferry\n- Home\n  - kettle\n"
                      u"  - letters"_s,
                      u"- Home\n  - kettle\n  - letters\n- Walk\n  - the long pier X1|\n  - gulls over roofs\n"
                      u"  - the old ferry"_s,
                      false});
    shapes.push_back({"a section moved above, its rows reversed and reworded",
                      u"- Walk\n  - the pier X1|\n  - gulls over roofs\n  - the old ferry\n- Home\n  - kettle\n"
                      u"  - letters"_s,
                      u"- Home\n  - kettle\n  - letters\n- Walk\n  - the new ferry\n  - gulls over the roofs\n"
                      u"  - the long pier X1|"_s,
                      false});
    // A planner whose rows repeat at two depths, indented under a new top
    // row or with its levels made four spaces: the caret at the end of each
    // day's walk in turn, and on a "notes" row.
    for (const int days : {1, 2, 4}) {
        const std::vector<std::pair<int, QString>> rows = plannerRows(days);
        for (int day = 0; day < days; ++day) {
            for (const qsizetype row : {qsizetype(5 * day + 2), qsizetype(5 * day + 1), qsizetype(5 * day + 3)}) {
                const QString before = outlineOf(rows, 2, 0, row);
                const std::string at = std::to_string(days) + " days, row " + std::to_string(row);
                shapes.push_back({"a planner indented under a new row, " + at, before,
                                  u"- Week plan\n"_s + outlineOf(rows, 2, 1, row)});
                shapes.push_back({"a planner's levels made four spaces, " + at, before, outlineOf(rows, 4, 0, row)});
            }
        }
    }
    // A scene of ten paragraphs moved fifty up, every paragraph touched:
    // "the" made "a", or one word in each changed.
    for (const int count : {400, 1000, 4000}) {
        const QStringList paragraphs = testsupport::madeUpParagraphs(count, 11);
        const int scene = count / 2;
        const int caret = scene + 4;
        QStringList moved = paragraphs;
        const QStringList sceneOnes = moved.mid(scene, 10);
        moved.remove(scene, 10);
        for (int k = 0; k < 10; ++k)
            moved.insert(scene - 50 + k, sceneOnes[k]);
        const qsizetype caretAfter = scene - 50 + 4;
        QStringList articles = moved;
        for (QString &paragraph : articles)
            paragraph.replace(u" the "_s, u" a "_s);
        QStringList oneWord = moved;
        for (QString &paragraph : oneWord) {
            QStringList words = paragraph.split(u' ');
            words[40] = u"CHANGED"_s;
            paragraph = words.join(u' ');
        }
        const std::string size = std::to_string(count) + " paragraphs";
        shapes.push_back({"a scene moved up, \"the\" made \"a\", " + size, withMark(paragraphs, caret),
                          withMark(articles, caretAfter), false});
        shapes.push_back({"a scene moved up, a word in each changed, " + size, withMark(paragraphs, caret),
                          withMark(oneWord, caretAfter), false});
    }
    {
        // The second half moved before the first, every paragraph touched.
        const QStringList paragraphs = testsupport::madeUpParagraphs(200, 11);
        QStringList rotated = paragraphs.mid(100) + paragraphs.mid(0, 100);
        for (QString &paragraph : rotated)
            paragraph.replace(u" the "_s, u" a "_s);
        shapes.push_back(
            {"the halves swapped, every paragraph touched", withMark(paragraphs, 50), withMark(rotated, 150), false});
    }
    // A removed paragraph with two look-alikes: the place stays in order.
    shapes.push_back({"a removed paragraph with two look-alikes",
                      u"Intro.\n\nAnna stood by the quay.\n\nAnna stood by the quay, MID|WORDS.\n\n"
                      u"Anna stood by the quay at noon.\n\nThe end.\n"_s,
                      u"Intro, edited.\n\nHanna stood by the quay.\n|\nHanna stood by the quay at noon.\n\n"
                      u"The end.\n"_s,
                      false});
    // The caret on an untouched repeated row, rows edited far away on both
    // sides: it stays on its row, exact, also at 2.4 M characters (165,000
    // lines), where the lines are past the bound: the row and the rows
    // around it up to one of a kind stand unchanged where its number
    // puts it.
    for (const int days : {40, 33000}) {
        const std::vector<std::pair<int, QString>> rows = plannerRows(days);
        const qsizetype notes = 5 * (days / 2) + 3;
        std::vector<std::pair<int, QString>> edited = rows;
        edited.front().second += u", edited"_s;
        edited.back().second = u"errands and the post"_s;
        shapes.push_back({"a notes row, rows edited far away, " + std::to_string(days) + " days",
                          outlineOf(rows, 2, 0, notes), outlineOf(edited, 2, 0, notes)});
    }
    {
        QStringList song;
        QStringList sung;
        for (int verse = 0; verse < 30; ++verse) {
            song << u"Verse %1 goes on about the sea"_s.arg(verse) << u"Oh the grey sea, the sea"_s;
            sung << song[song.size() - 2] << song.last();
        }
        song[31] += u'|';
        sung[31] += u'|';
        sung[0] = u"Verse 0 goes on about the wide sea"_s;
        sung[58] = u"Verse 29 goes on about the sea and home"_s;
        shapes.push_back({"a refrain, verses edited far away", song.join(u'\n'), sung.join(u'\n')});
    }
    return shapes;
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

    // Shapes another program makes of outlines and long pieces: where the
    // place lands, then whether it is exact.
    for (const Shape &shape : writersShapes()) {
        const Marked from = marked(shape.before);
        const Marked to = marked(shape.after);
        const TextDiff::Place place = TextDiff(from.text, to.text).follow(from.at);
        EXPECT_EQ(place.position, to.at) << shape.name << ": " << to.text.mid(place.position - 40, 60).toStdString();
        EXPECT_EQ(place.exact, shape.exact) << shape.name;
    }
}

// The numbered lines of a long piece, one word on every line.
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << u"Line %1 of the long piece, with its words"_s.arg(i, 5, 10, QChar(u'0'));
    return lines;
}

// A changed run followed by its characters, in order: lines split, joined,
// added and removed beside the writer's, each with the writer's own edited.
TEST(TextDiff, AChangedRunIsFollowedByItsCharacters)
{
    const struct {
        const char *name;
        QString before;
        QString after;
    } cases[] = {
        {"a paragraph added above, the writer's edited", u"The ferry left at six. MIDWORDS|"_s,
         u"SYNCED NEW PARAGRAPH.\n\nThe ferry left at six sharp. MIDWORDS|"_s},
        {"a paragraph added above among others", u"# Walk\n\nA walk.\n\nThe ferry left at six. MIDWORDS|\n\nEnd.\n"_s,
         u"# Walk\n\nA walk.\n\nSYNCED NEW PARAGRAPH.\n\nThe ferry left at six sharp. MIDWORDS|\n\nEnd.\n"_s},
        {"a paragraph removed above", u"# Walk\n\nTheir paragraph.\n\nThe ferry left at six. MID|WORDS\n\nEnd."_s,
         u"# Walk\n\nThe ferry left at six sharp. MID|WORDS\n\nEnd."_s},
        {"two paragraphs swapped, the caret in the one kept", u"First of them.\n\nSecond, MID|WORDS.\n"_s,
         u"Second, MID|WORDS.\n\nFirst of them.\n"_s},
        {"two paragraphs swapped, the caret in the one moved", u"First, MID|WORDS.\n\nSecond of them.\n"_s,
         u"Second of them.\n\nFirst, MID|WORDS.\n"_s},
        {"two paragraphs swapped, both edited", u"Intro.\n\nFirst, MID|WORDS.\n\nSecond of them.\n\nEnd.\n"_s,
         u"Intro.\n\nSecond of them, edited.\n\nFirst, MID|WORDS, edited.\n\nEnd.\n"_s},
        {"a line split in three", u"Alpha.\n\nCharlie line where the caret sits. MIDWORDS|\n\nDelta.\n"_s,
         u"Alpha.\n\nCharlie line where\nthe caret sits.\nMIDWORDS|\n\nDelta.\n"_s},
        {"a line split in three, the caret inside", u"Charlie line where the car|et sits. MIDWORDS"_s,
         u"Charlie line where\nthe car|et sits.\nMIDWORDS"_s},
        {"a new line before the writer's word", u"Alpha.\nCharlie line where the caret sits. MIDWORDS|\nDelta.\n"_s,
         u"Alpha.\nCharlie line where the caret sits.\nSYNCED\nMIDWORDS|\nDelta.\n"_s},
        {"lines re-wrapped", u"one two three four\nfive six| seven eight\nnine ten"_s,
         u"one two three\nfour five six|\nseven eight nine\nten"_s},
        {"lines merged", u"Alpha beta.\ngamma delta MID|WORDS\nepsilon."_s,
         u"Alpha beta. gamma delta MID|WORDS epsilon."_s},
        {"a Headings conversion", u"- Walk\n  - the pier\nstray note\n  - gulls over the pi|er\n"_s,
         u"# Stroll\n## Walk\n### the pier\n### gulls over the pi|er"_s},
        {"CR line ends", u"One\rTwo tw|o\rThree"_s, u"One, synced\rTwo tw|o\rThree, synced"_s},
        {"CR LF line ends", u"One\r\nTwo tw|o\r\nThree"_s, u"One, synced\r\nTwo tw|o\r\nThree, synced"_s},
        {"CR LF become LF", u"One\r\nTwo tw|o\r\nThree"_s, u"One\nTwo tw|o\nThree!"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(followed(c.before, c.after), c.after) << c.name;
}

// Words of prose from a small vocabulary, as prose repeats its words: the
// same word stands in many lines, so no line is told by a word of its own.
QStringList proseWords(int count, unsigned seed)
{
    static const QStringList vocabulary = {u"the"_s,   u"ferry"_s,  u"left"_s,  u"at"_s,     u"six,"_s, u"and"_s,
                                           u"we"_s,    u"walked"_s, u"along"_s, u"a"_s,      u"pier"_s, u"where"_s,
                                           u"gulls"_s, u"waited"_s, u"for"_s,   u"bread."_s, u"of"_s,   u"grey"_s,
                                           u"sky"_s,   u"over"_s,   u"water"_s, u"Anna"_s,   u"said"_s, u"nothing"_s};
    std::mt19937 random(seed);
    QStringList words;
    for (int k = 0; k < count; ++k)
        words << vocabulary[int(random() % unsigned(vocabulary.size()))];
    return words;
}

// Words filled into lines of at most width characters.
QString wrapped(const QStringList &words, int width)
{
    QString text;
    qsizetype line = 0;
    for (const QString &word : words) {
        if (line > 0 && line + 1 + word.size() > width) {
            text += u'\n';
            line = 0;
        } else if (line > 0) {
            text += u' ';
            ++line;
        }
        text += word;
        line += word.size();
    }
    return text;
}

// Where each word of text ends, in order.
std::vector<qsizetype> wordEnds(const QString &text)
{
    std::vector<qsizetype> ends;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!text.at(at).isSpace() && (at + 1 == text.size() || text.at(at + 1).isSpace()))
            ends.push_back(at + 1);
    }
    return ends;
}

// Every place right after a word of before lands right after the same word
// of after (both texts hold the same words); the count of those that do not.
int placesOffTheirWord(const QString &before, const QString &after)
{
    const std::vector<qsizetype> from = wordEnds(before);
    const std::vector<qsizetype> to = wordEnds(after);
    EXPECT_EQ(from.size(), to.size());
    const TextDiff diff(before, after);
    int off = 0;
    for (size_t k = 0; k < std::min(from.size(), to.size()); ++k) {
        if (diff.follow(from[k]) != TextDiff::Place{to[k], true})
            ++off;
    }
    return off;
}

// Paragraphs (or outline rows) much alike, every one with the name in it,
// the writer's words after one of them.
QStringList namedParagraphs(int count, const QString &prefix)
{
    static const QStringList others = {u"Charlie"_s, u"Bob"_s, u"Dana"_s, u"Eve"_s};
    QStringList paragraphs;
    for (int k = 0; k < count; ++k)
        paragraphs << prefix + u"Anna stood where %1 waited by the quay, %2 boats out."_s.arg(others[k % 4]).arg(k % 3);
    return paragraphs;
}

// Another program replaces the name in every paragraph and adds one above
// the writer's, or removes one there: for 12 to 40 paragraphs of prose and
// 20 to 60 outline rows, the writer's in each place in turn, a place at the
// end of the writer's words and one at the start of the paragraph stay
// there.
TEST(TextDiff, ANameReplacedEverywhereWithAParagraphAddedOrRemovedAbove)
{
    const struct {
        const char *name;
        int fewest;
        int most;
        QString prefix;
        QString separator;
    } forms[] = {
        {"prose", 12, 40, QString(), u"\n\n"_s},
        {"outline", 20, 60, u"- "_s, u"\n"_s},
    };
    for (const auto &form : forms) {
        for (int count = form.fewest; count <= form.most; ++count) {
            for (int writers = 0; writers < count; ++writers) {
                QStringList paragraphs = namedParagraphs(count, form.prefix);
                paragraphs[writers] += u" MIDWORDS"_s;
                const QString before = paragraphs.join(form.separator);
                QStringList theirs = paragraphs;
                for (QString &paragraph : theirs)
                    paragraph.replace(u"Anna"_s, u"Hanna"_s);
                QStringList added = theirs;
                added.insert(std::max(writers - 1, 0), form.prefix + u"SYNCED NEW PARAGRAPH."_s);
                QStringList removed = theirs;
                if (writers > 0)
                    removed.removeAt(writers - 1);
                const qsizetype end = before.indexOf(u"MIDWORDS"_s) + 8;
                const qsizetype start = lineStart(before, lineIndexAt(before, end)) + form.prefix.size();
                for (const QStringList &changed : {added, removed}) {
                    if (changed.size() == theirs.size())
                        continue;
                    const QString after = changed.join(form.separator);
                    const qsizetype endAfter = after.indexOf(u"MIDWORDS"_s) + 8;
                    const qsizetype startAfter = lineStart(after, lineIndexAt(after, endAfter)) + form.prefix.size();
                    const TextDiff diff(before, after);
                    const auto where = [&](qsizetype at) {
                        return std::string(form.name) + " of " + std::to_string(count) + ", the writer's "
                               + std::to_string(writers) + (changed.size() > theirs.size() ? " added" : " removed")
                               + ": " + after.mid(at - 30, 40).toStdString();
                    };
                    const TextDiff::Place atEnd = diff.follow(end);
                    ASSERT_EQ(atEnd, (TextDiff::Place{endAfter, true})) << where(atEnd.position);
                    const TextDiff::Place atStart = diff.follow(start);
                    ASSERT_EQ(atStart, (TextDiff::Place{startAfter, true})) << where(atStart.position);
                }
            }
        }
    }
}

// A paragraph re-wrapped at another width, and back: 300 and 600 words,
// and 40 paragraphs of 60 words, from 72 columns to 60 and back.
TEST(TextDiff, ARewrappedParagraphKeepsEveryPlaceAfterItsWord)
{
    const auto paragraphs = [](int count, int words, int width) {
        QStringList out;
        for (int k = 0; k < count; ++k)
            out << wrapped(proseWords(words, unsigned(1000 + k)), width);
        return out.join(u"\n\n"_s);
    };
    const struct {
        const char *name;
        int count;
        int words;
    } cases[] = {{"300 words", 1, 300}, {"600 words", 1, 600}, {"40 paragraphs of 60 words", 40, 60}};
    for (const auto &c : cases) {
        const QString wide = paragraphs(c.count, c.words, 72);
        const QString narrow = paragraphs(c.count, c.words, 60);
        ASSERT_NE(wide, narrow);
        EXPECT_EQ(placesOffTheirWord(wide, narrow), 0) << c.name << ", 72 to 60";
        EXPECT_EQ(placesOffTheirWord(narrow, wide), 0) << c.name << ", 60 to 72";
        // Framed by lines kept whole, and with every paragraph's first word
        // changed as well.
        const QString framed = u"# Walk\n\n"_s + wide + u"\n\nThe end.\n"_s;
        QString changed = u"# Walk\n\n"_s + narrow + u"\n\nThe end.\n"_s;
        changed.replace(u"\n\nthe "_s, u"\n\nThe "_s);
        EXPECT_EQ(placesOffTheirWord(framed, changed), 0) << c.name << ", framed and changed";
    }
}

// A paragraph moved and reworded is found where it went, not in order; one
// removed does not send the place to a paragraph like it; a place at the
// start of a paragraph stays at its start.
TEST(TextDiff, AParagraphMovedRewordedOrRemovedIsFollowedByItsLikeness)
{
    const QString five = u"Alpha line.\n\nBravo line.\n\nCharlie line where the caret sits. MIDWORDS|\n\n"
                         u"Delta line.\n\nEcho line.\n"_s;
    const struct {
        const char *name;
        QString before;
        QString after;
        bool exact;
    } cases[] = {
        {"moved up two places and reworded", five,
         u"Charlie's line, where the caret now sits. MIDWORDS|\n\nAlpha line.\n\nBravo line.\n\nDelta line.\n\n"
         u"Echo line.\n"_s,
         false},
        // The longest order keeps the writer's words: it is Bravo that moved.
        {"moved up two places among paragraphs all edited", five,
         u"Alpha line!\n\nCharlie's line, where the caret now sits. MIDWORDS|\n\nBravo line!\n\nDelta line!\n\n"
         u"Echo line!\n"_s,
         true},
        {"moved down and reworded", five,
         u"Alpha line.\n\nBravo line.\n\nDelta line.\n\nEcho line.\n\nCharlie's line, where the caret now sits. "
         u"MIDWORDS|\n"_s,
         false},
        {"removed, a paragraph like it kept",
         u"Anna stood by the quay.\n\nAnna stood by the quay, MID|WORDS.\n\nThe end.\n"_s,
         u"Anna stood by the quay.\n\n|The end.\n"_s, false},
        {"removed, a paragraph like it kept and edited",
         u"Anna stood by the quay.\n\nAnna stood by the quay, MID|WORDS.\n\nThe end.\n"_s,
         u"Hanna stood by the quay.\n|\nThe end.\n"_s, false},
        {"at the start of its paragraph, one added above and its own edited",
         u"Intro.\n\n|The ferry left at six.\n\nEnd.\n"_s,
         u"Intro.\n\nSYNCED NEW PARAGRAPH.\n\n|The ferry left at six sharp.\n\nEnd.\n"_s, true},
        {"at the start of its paragraph, its first word edited", u"Intro.\n\n|Anna stood by the quay.\n\nEnd.\n"_s,
         u"Intro.\n\nSYNCED NEW PARAGRAPH.\n\n|Hanna stood by the quay.\n\nEnd.\n"_s, true},
        {"at the start of an outline row, a row added above", u"- Walk\n  - |the pier at dawn\n  - gulls"_s,
         u"- Walk\n  - the boats\n  - |the pier at dawn, cold\n  - gulls"_s, true},
        {"at the start of an outline row, its first word edited", u"- Walk\n  - |the pier at dawn\n  - gulls"_s,
         u"- Walk\n  - boats\n  - |The pier at dawn\n  - gulls"_s, true},
    };
    for (const auto &c : cases) {
        const Marked from = marked(c.before);
        const Marked to = marked(c.after);
        EXPECT_EQ(TextDiff(from.text, to.text).follow(from.at), (TextDiff::Place{to.at, c.exact})) << c.name;
    }
}

// Long texts rewritten all over: the place stays exact within the bound, or
// past it finds the writer's own line.
TEST(TextDiff, ALongTextRewrittenKeepsThePlace)
{
    // Every list item rewritten, the caret at the end of the first.
    QStringList items;
    for (int i = 0; i < 1250; ++i)
        items << u"- the pier at dawn, item %1"_s.arg(i);
    items[0] += u" MIDWORDS"_s;
    const QString list = items.join(u'\n');
    QString rewritten = list;
    rewritten.replace(u", item "_s, u", ITEM "_s);
    const TextDiff listDiff(list, rewritten);
    const qsizetype caret = items[0].size();
    EXPECT_EQ(listDiff.follow(caret), (TextDiff::Place{caret, true}));
    EXPECT_EQ(rewritten.left(caret), u"- the pier at dawn, ITEM 0 MIDWORDS"_s);

    // A 2,000-character paragraph with every second character rewritten,
    // the caret at its end: there still, but none of its words was kept, so
    // not exact, and a selection of it comes back a caret.
    QString paragraph;
    for (int i = 0; i < 1000; ++i)
        paragraph += u"ab"_s;
    const QString framed = u"Before.\n\n"_s + paragraph + u"\n\nAfter.\n"_s;
    QString everySecond = paragraph;
    for (qsizetype i = 1; i < everySecond.size(); i += 2)
        everySecond[i] = u'X';
    const QString framedAfter = u"Before.\n\n"_s + everySecond + u"\n\nAfter.\n"_s;
    const TextDiff paragraphDiff(framed, framedAfter);
    EXPECT_EQ(paragraphDiff.follow(9 + paragraph.size()), (TextDiff::Place{9 + paragraph.size(), false}));
    EXPECT_EQ(paragraphDiff.follow(TextDiff::Ends{9, 9 + paragraph.size()}),
              (TextDiff::Ends{9 + paragraph.size(), 9 + paragraph.size()}));
    // Past a bound that lets the lines through but not the characters: at
    // the end of the line still.
    const TextDiff shortOfIt(framed, framedAfter, std::nullopt, 5000);
    EXPECT_EQ(shortOfIt.follow(9 + paragraph.size()), (TextDiff::Place{9 + paragraph.size(), false}));
    EXPECT_EQ(shortOfIt.follow(TextDiff::Ends{9, 9 + paragraph.size()}),
              (TextDiff::Ends{9 + paragraph.size(), 9 + paragraph.size()}));

    // Lines moved from before the caret to the end, and all lines reversed:
    // past the bound, the caret's own line is found, on its column.
    const QStringList lines = numberedLines(10000);
    const QString piece = lines.join(u'\n');
    const qsizetype line = 7500;
    const qsizetype column = 12;
    const qsizetype at = lineStart(piece, line) + column;
    for (const qsizetype moved : {500, 1500, 3000}) {
        const QString after = (lines.mid(moved) + lines.mid(0, moved)).join(u'\n');
        const TextDiff::Place place = TextDiff(piece, after).follow(at);
        EXPECT_EQ(place.position, lineStart(after, line - moved) + column) << moved;
    }
    QStringList reversed = lines;
    std::reverse(reversed.begin(), reversed.end());
    const QString backwards = reversed.join(u'\n');
    EXPECT_EQ(TextDiff(piece, backwards).follow(at).position, lineStart(backwards, 9999 - line) + column);

    // CR line ends cut lines as LF does: a long text with every line
    // changed is followed exactly.
    QStringList changed = lines;
    for (QString &l : changed)
        l.replace(u"long"_s, u"LONG"_s);
    const QString cr = lines.join(u'\r');
    const TextDiff crDiff(cr, changed.join(u'\r'));
    EXPECT_TRUE(crDiff.linesWithinBound());
    EXPECT_EQ(crDiff.follow(at), (TextDiff::Place{at, true}));
}

// Far into a long run of changed lines, a selection is followed from words
// both texts share shortly before it: both ends exact, within a bound a
// walk from the run's start runs past. Paragraphs that open alike, each
// changed near its end; prose changed at the start of every paragraph; and
// prose with a word put into every paragraph, which moves the place by
// more than the reach of a search around either guess of an even shift.
TEST(TextDiff, FarIntoALongRunBothEndsAreExact)
{
    const QString opening = proseWords(90, 5).join(u' ');
    QStringList sharing;
    QStringList prose;
    for (int k = 0; k < 480; ++k) {
        sharing << opening + u' ' + proseWords(18, unsigned(100 + k)).join(u' ');
        prose << proseWords(100, unsigned(1000 + k)).join(u' ');
    }
    const auto flipped = [](QChar c) { return c.isLower() ? c.toUpper() : c.isUpper() ? c.toLower() : QChar(u'~'); };
    const QString inserted = u"and-a-word-the-other-program-put-into-every-paragraph-here "_s;
    enum class Shape { nearItsEnd, atItsStart, wordPutIn };
    for (const Shape shape : {Shape::nearItsEnd, Shape::atItsStart, Shape::wordPutIn}) {
        const QStringList &paragraphs = shape == Shape::nearItsEnd ? sharing : prose;
        QStringList changed = paragraphs;
        for (QString &paragraph : changed) {
            if (shape == Shape::wordPutIn)
                paragraph.insert(paragraph.indexOf(u' ') + 1, inserted);
            else
                paragraph[shape == Shape::nearItsEnd ? paragraph.size() - 4 : 0] =
                    flipped(paragraph[shape == Shape::nearItsEnd ? paragraph.size() - 4 : 0]);
        }
        const QString before = paragraphs.join(u"\n\n"_s);
        const QString after = changed.join(u"\n\n"_s);
        // In the middle of a paragraph, far from the run's start and (for
        // the word put in) from its end.
        const int paragraph = shape == Shape::wordPutIn ? 240 : 440;
        qsizetype start = 0;
        for (int k = 0; k < paragraph; ++k)
            start += paragraphs[k].size() + 2;
        const qsizetype position = start + paragraphs[paragraph].size() / 2;
        const qsizetype shift = shape == Shape::wordPutIn ? inserted.size() * (paragraph + 1) : 0;
        const TextDiff::Ends selection{position - 24, position};
        for (const qint64 bound : {qint64(600000), TextDiff::kBound}) {
            const TextDiff diff(before, after, std::nullopt, bound);
            EXPECT_EQ(diff.follow(position), (TextDiff::Place{position + shift, true})) << int(shape) << " " << bound;
            EXPECT_EQ(diff.follow(selection), (TextDiff::Ends{position - 24 + shift, position + shift}))
                << int(shape) << " " << bound;
        }
        // Places all through the run, each walked from its own shared
        // words: exact, in order, the same at a second call.
        const TextDiff diff(before, after);
        std::vector<TextDiff::Place> places;
        for (qsizetype p = 0; p < before.size(); p += 7919)
            places.push_back(diff.follow(p));
        for (size_t k = 0; k < places.size(); ++k) {
            const qsizetype p = qsizetype(places.size() - 1 - k) * 7919;
            EXPECT_EQ(diff.follow(p), places[places.size() - 1 - k]) << p;
            EXPECT_TRUE(places[k].exact) << int(shape) << " " << k;
            if (k > 0)
                EXPECT_LE(places[k - 1].position, places[k].position) << int(shape) << " " << k;
        }
    }
}

// One position followed twice, in either order, and a caret, at every bound
// up to the one that lets the whole diff through.
TEST(TextDiff, AFollowIsTheSameAtEveryCallWhateverTheBound)
{
    const QString before = u"Alpha.\n\nCharlie line where the caret sits. MIDWORDS\n\nDelta.\n"_s;
    const QString after = u"Alpha, synced.\n\nCharlie line where\nthe caret sits.\nMIDWORDS\n\nDelta.\n"_s;
    const qsizetype caret = before.indexOf(u"MIDWORDS"_s) + 8;
    const qsizetype anchor = before.indexOf(u"caret"_s);
    const qsizetype exact = after.indexOf(u"MIDWORDS"_s) + 8;
    bool sawFallback = false;
    bool sawExact = false;
    for (qint64 bound = 0; bound < 3000; bound += 7) {
        const TextDiff diff(before, after, std::nullopt, bound);
        const TextDiff::Place first = diff.follow(caret);
        const TextDiff::Place anchored = diff.follow(anchor);
        EXPECT_EQ(diff.follow(caret), first) << bound;
        EXPECT_EQ(diff.follow(anchor), anchored) << bound;
        if (first.exact)
            EXPECT_EQ(first.position, exact) << bound;
        sawFallback = sawFallback || !first.exact;
        sawExact = sawExact || first.exact;
        // A caret stays a caret; a selection comes back one only when both
        // its ends stayed within the bound.
        EXPECT_EQ(diff.follow(TextDiff::Ends{caret, caret}), (TextDiff::Ends{first.position, first.position}));
        const TextDiff::Ends selection = diff.follow(TextDiff::Ends{anchor, caret});
        EXPECT_EQ(selection.position, first.position) << bound;
        if (!first.exact || !anchored.exact)
            EXPECT_EQ(selection.anchor, selection.position) << bound;
        else
            EXPECT_EQ(selection.anchor, anchored.position) << bound;
    }
    EXPECT_TRUE(sawFallback);
    EXPECT_TRUE(sawExact);
}

// A selection made backwards stays backwards.
TEST(TextDiff, ASelectionKeepsItsDirection)
{
    const QString before = u"aaa bbb"_s;
    const QString after = u"bbb aaa bbb"_s;
    const TextDiff diff(before, after);
    EXPECT_EQ(diff.follow(TextDiff::Ends{7, 4}), (TextDiff::Ends{11, 8}));
    EXPECT_EQ(diff.follow(TextDiff::Ends{4, 7}), (TextDiff::Ends{8, 11}));
}

// Random texts and random edits: every follow is the same on each call and
// lies in the new text; within the bound follows keep their order; past it
// no selection comes back.
TEST(TextDiff, FollowsArePureInTheTextAndInOrder)
{
    std::mt19937 random(96);
    const QStringList words = {u"walk"_s, u"pier"_s, u"gull"_s, u"é"_s,  u"e\u0301"_s, u"\U0001F600"_s, u" "_s, u"\n"_s,
                               u"\n\n"_s, u"\r\n"_s, u"\r"_s,   u"- "_s, u"## "_s,     u"a"_s,          u"."_s};
    const auto pick = [&](int most) { return int(random() % unsigned(most)); };
    const auto randomText = [&](int length) {
        QString text;
        for (int k = 0; k < length; ++k)
            text += words[pick(int(words.size()))];
        return text;
    };
    // The last rounds: long runs of changed lines, prose re-wrapped at
    // another width with a name replaced all through it, edited besides.
    const int rounds = 300;
    const int longRounds = 8;
    for (int round = 0; round < rounds + longRounds; ++round) {
        const bool long_ = round >= rounds;
        QString before = randomText(pick(60));
        QString after = before;
        if (long_) {
            const QStringList prose = proseWords(100 + pick(300), unsigned(round));
            before = wrapped(prose, 30 + pick(50));
            after = wrapped(prose, 30 + pick(50)).replace(u"Anna"_s, u"Hanna"_s);
        }
        for (int edits = pick(5); edits >= 0; --edits) {
            const qsizetype at = after.isEmpty() ? 0 : pick(int(after.size()) + 1);
            const qsizetype removed = std::min<qsizetype>(pick(12), after.size() - at);
            after.replace(at, removed, randomText(pick(4)));
        }
        const qint64 bound = round % 3 == 0 || long_ ? TextDiff::kBound : qint64(pick(400));
        const TextDiff diff(before, after, std::nullopt, bound);
        qsizetype lastExact = 0;
        std::vector<TextDiff::Place> places;
        for (qsizetype p = 0; p <= before.size(); ++p) {
            const TextDiff::Place place = diff.follow(p);
            ASSERT_EQ(diff.follow(p), place) << round << " " << p;
            ASSERT_GE(place.position, 0);
            ASSERT_LE(place.position, after.size());
            if (place.exact) {
                ASSERT_GE(place.position, lastExact) << round << " " << p;
                lastExact = place.position;
            }
            places.push_back(place);
        }
        for (int k = 0; k < 20 && !before.isEmpty(); ++k) {
            const qsizetype anchor = pick(int(before.size()) + 1);
            const qsizetype position = pick(int(before.size()) + 1);
            const TextDiff::Ends ends = diff.follow(TextDiff::Ends{anchor, position});
            ASSERT_EQ(ends.position, places[size_t(position)].position);
            if (anchor == position || !places[size_t(anchor)].exact || !places[size_t(position)].exact)
                ASSERT_EQ(ends.anchor, ends.position) << round;
        }
    }
}

// Random paragraphs re-wrapped at random widths, some with a name replaced
// all through them: long runs of changed lines. Every place after a word
// lands after the same word, exact, and the same at every call.
TEST(TextDiff, RandomRewrapsKeepEveryPlaceAfterItsWord)
{
    std::mt19937 random(100);
    const auto pick = [&](int least, int most) { return least + int(random() % unsigned(most - least + 1)); };
    for (int round = 0; round < 12; ++round) {
        const int paragraphs = pick(1, 12);
        QStringList wide;
        QStringList narrow;
        const int from = pick(30, 90);
        const int to = pick(30, 90);
        for (int k = 0; k < paragraphs; ++k) {
            const QStringList words = proseWords(pick(1, 700 / paragraphs), unsigned(round * 100 + k));
            wide << wrapped(words, from);
            narrow << wrapped(words, to);
        }
        const QString before = wide.join(u"\n\n"_s);
        QString after = narrow.join(u"\n\n"_s);
        if (round % 2 == 1)
            after.replace(u"Anna"_s, u"Hanna"_s);
        const std::vector<qsizetype> ends = wordEnds(before);
        const std::vector<qsizetype> endsAfter = wordEnds(after);
        ASSERT_EQ(ends.size(), endsAfter.size());
        const TextDiff diff(before, after);
        for (size_t k = 0; k < ends.size(); ++k) {
            const TextDiff::Place place = diff.follow(ends[k]);
            ASSERT_EQ(place, (TextDiff::Place{endsAfter[k], true}))
                << "round " << round << ", word " << k << ": " << after.mid(place.position - 20, 30).toStdString()
                << " FROM " << before.mid(ends[k] - 60, 90).toStdString() << " TO "
                << after.mid(endsAfter[k] - 60, 90).toStdString();
            ASSERT_EQ(diff.follow(ends[k]), place);
        }
    }
}

TEST(TextDiff, AKnownEditIsTheDiffWhenItFits)
{
    const QString before = u"We walked a long way."_s;
    const QString after = u"We strolled a long way."_s;
    // The smallest diff keeps "a long way"; the card replaced all of it.
    EXPECT_EQ(TextDiff(before, after).follow(14).position, 16);
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 19}).follow(14).position, 22);
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 19}).follow(2).position, 2);
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 19}).follow(21).position, 23);
    // One that does not fit the texts is not taken.
    EXPECT_EQ(TextDiff(before, after, Change{3, 17, 18}).follow(14).position, 16);
}

// Past the bound, the line rule: where the words of the line of the same
// number start.
TEST(TextDiff, PastItsBoundThePlaceGoesToTheWordsOfItsLine)
{
    const QString before = u"- Walk\n  - the pi|er\n  - gulls"_s;
    const QString ruled = u"## Walk\n### |the pier\n### gulls"_s;
    EXPECT_EQ(followed(before, ruled, 0), ruled);
    EXPECT_FALSE(TextDiff(u"a\nb"_s, u"c\nd"_s, std::nullopt, 0).linesWithinBound());
    // Within the bound for the lines, past it for their characters: found
    // by its likeness where the search's own bound lets it, else at the
    // start of the paired line's words.
    bool pastInFollow = false;
    bool byLikeness = false;
    for (qint64 bound = 0; bound < 400; ++bound) {
        const TextDiff lines(marked(before).text, marked(ruled).text, std::nullopt, bound);
        const TextDiff::Place place = lines.follow(marked(before).at);
        if (place.exact)
            EXPECT_EQ(place.position, 18) << bound;
        else
            EXPECT_TRUE(place.position == 12 || place.position == 18) << bound << " " << place.position;
        pastInFollow = pastInFollow || (lines.linesWithinBound() && !place.exact && place.position == 12);
        byLikeness = byLikeness || (!place.exact && place.position == 18);
    }
    EXPECT_TRUE(pastInFollow);
    EXPECT_TRUE(byLikeness);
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
    EXPECT_EQ(shuffled.follow(inLine).position, lineInNew + 2);

    // 2.4 M characters, every line changed but the caret's, which is the
    // only one of its kind: it keeps its column, also with a line added
    // above or one removed there.
    QStringList rows;
    for (int k = 0; k < 100000; ++k)
        rows << u"row %1 of the long list"_s.arg(k, 6, 10, QChar(u'0'));
    const int own = 61000;
    rows[own] = u"the writer's own line, MIDWORDS here"_s;
    QStringList changedRows = rows;
    for (int k = 0; k < changedRows.size(); ++k) {
        if (k != own)
            changedRows[k].replace(u"row "_s, u"ROW "_s);
    }
    const QString long_ = rows.join(u'\n');
    const qsizetype column = rows[own].indexOf(u"MID"_s) + 3;
    const qsizetype caret = lineStart(long_, own) + column;
    const struct {
        const char *name;
        QStringList after;
        int line;
    } cases[] = {
        {"every other line changed", changedRows, own},
        {"a line added above", QStringList{u"a new first line"_s} + changedRows, own + 1},
        {"a line removed above", changedRows.mid(1), own - 1},
    };
    for (const auto &c : cases) {
        const QString after = c.after.join(u'\n');
        const TextDiff::Place place = TextDiff(long_, after).follow(caret);
        EXPECT_EQ(place.position, lineStart(after, c.line) + column) << c.name;
        EXPECT_FALSE(place.exact) << c.name;
    }

    // A planner of 2.4 M characters, its first and last rows edited (the
    // lines past the bound): the caret's "notes" row is exact only where
    // the rows around it up to one of a kind are unchanged. With a day
    // added above, the row of its number is the day before's, and the walk
    // above it tells; with the walk above reworded, nothing tells.
    const std::vector<std::pair<int, QString>> planner = plannerRows(33000);
    const qsizetype notes = 5 * 16500 + 3;
    const QString plan = outlineOf(planner, 2, 0, -1);
    const qsizetype notesEnd = lineStart(plan, notes) + 11;
    std::vector<std::pair<int, QString>> dayAdded = planner;
    dayAdded.insert(dayAdded.begin() + 10, planner.begin(), planner.begin() + 5);
    dayAdded.front().second += u", edited"_s;
    dayAdded.back().second = u"errands and the post"_s;
    std::vector<std::pair<int, QString>> walkReworded = planner;
    walkReworded[size_t(notes - 1)].second += u" and back"_s;
    walkReworded.front().second += u", edited"_s;
    walkReworded.back().second = u"errands and the post"_s;
    for (const auto &[name, rows] :
         {std::pair{"a day added above", &dayAdded}, std::pair{"the walk reworded", &walkReworded}}) {
        const QString after = outlineOf(*rows, 2, 0, -1);
        const TextDiff diff(plan, after);
        EXPECT_FALSE(diff.linesWithinBound()) << name;
        EXPECT_FALSE(diff.follow(notesEnd).exact) << name;
    }
}

// Positions out of the text are taken to its ends; the selection's ends
// never fall inside a character.
TEST(TextDiff, APlaceStaysInsideTheTextOnWholeCharacters)
{
    const TextDiff diff(u"ab\ncd"_s, u"ab\ncx\U0001F600"_s);
    EXPECT_EQ(diff.follow(-4).position, 0);
    EXPECT_EQ(diff.follow(99).position, 7);
    // Inside a pair of the old text: before the pair in the new one.
    EXPECT_EQ(TextDiff(u"a\U0001F601"_s, u"a\U0001F600"_s).follow(2).position, 1);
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
