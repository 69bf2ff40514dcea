#include "foundation/text.h"
#include "foundation/textdiff.h"
#include "synthetichome.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

const QString &manuscript()
{
    static const QString text = testsupport::syntheticProse(50000, 7);
    return text;
}

void BM_GraphemeCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(foundation::text::graphemeCount(manuscript()));
    state.SetBytesProcessed(state.iterations() * manuscript().size() * 2);
}
BENCHMARK(BM_GraphemeCount)->Unit(benchmark::kMillisecond);

void BM_FindAllQuotes(benchmark::State &state)
{
    const QString quote = QStringLiteral("coffee draft");
    for (auto _ : state)
        benchmark::DoNotOptimize(foundation::text::findAllQuotes(manuscript(), quote));
}
BENCHMARK(BM_FindAllQuotes)->Unit(benchmark::kMillisecond);

void BM_GenerateSyntheticHome(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        testsupport::SyntheticHomeOptions options;
        options.projects = 2;
        options.piecesPerProject = 20;
        benchmark::DoNotOptimize(testsupport::generateSyntheticHome(dir.path(), options));
    }
}
BENCHMARK(BM_GenerateSyntheticHome)->Unit(benchmark::kMillisecond);

// --- The writer's place through a text the program put in its place --------

// A 400,000-word piece, and the same with some of its lines changed: a word
// inserted into every n-th paragraph.
const QString &longPiece()
{
    static const QString text = testsupport::syntheticProse(400000, 11);
    return text;
}

struct ChangedPiece {
    QString text;
    int changedLines = 0;
};

// count of the paragraphs, spread evenly through the piece (all of them
// when count is past their number).
ChangedPiece withParagraphsChanged(qsizetype count)
{
    QStringList lines = longPiece().split(u'\n');
    const qsizetype paragraphs =
        std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) { return !line.isEmpty(); });
    count = std::min(count, paragraphs);
    ChangedPiece changed;
    qsizetype paragraph = 0;
    for (QString &line : lines) {
        if (line.isEmpty())
            continue;
        // Where the share of paragraphs passed steps up by one.
        if (paragraph * count / paragraphs < (paragraph + 1) * count / paragraphs) {
            line.insert(line.indexOf(u' ') + 1, QStringLiteral("synced "));
            ++changed.changedLines;
        }
        ++paragraph;
    }
    changed.text = lines.join(u'\n');
    return changed;
}

// The caret and anchor of a selection in the middle of the piece, carried
// into the changed text.
void followPlace(benchmark::State &state, const QString &after, int changedLines)
{
    state.counters["changedLines"] = changedLines;
    const QString &before = longPiece();
    const qsizetype middle = before.indexOf(u' ', before.size() / 2);
    bool withinBound = true;
    for (auto _ : state) {
        const foundation::text::TextDiff diff(before, after);
        benchmark::DoNotOptimize(diff.follow(middle));
        benchmark::DoNotOptimize(diff.follow(middle + 40));
        withinBound = diff.linesWithinBound();
    }
    state.counters["withinBound"] = withinBound ? 1 : 0;
}

// The baseline: a plain copy of the text.
void BM_PlaceBaselineCopyText(benchmark::State &state)
{
    const QString &text = longPiece();
    for (auto _ : state) {
        QString copy(text.constData(), text.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
// Three runs of a benchmark, with their median and their spread (the
// slowest run less the fastest).
void threeRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("spread", [](const std::vector<double> &v) {
        const auto [least, most] = std::minmax_element(v.cbegin(), v.cend());
        return *most - *least;
    });
}

BENCHMARK(BM_PlaceBaselineCopyText)->Apply(threeRuns);

void BM_PlaceThroughAThousandChangedLines(benchmark::State &state)
{
    static const ChangedPiece after = withParagraphsChanged(1000);
    followPlace(state, after.text, after.changedLines);
}
BENCHMARK(BM_PlaceThroughAThousandChangedLines)->Unit(benchmark::kMillisecond);

void BM_PlaceThroughEveryLineChanged(benchmark::State &state)
{
    static const ChangedPiece after = withParagraphsChanged(longPiece().size());
    followPlace(state, after.text, after.changedLines);
}
BENCHMARK(BM_PlaceThroughEveryLineChanged)->Unit(benchmark::kMillisecond);

// Every line changed for one found elsewhere (the piece's paragraphs
// shuffled): the search runs into its bound.
void BM_PlaceThroughEveryLineMoved(benchmark::State &state)
{
    static const QStringList lines = [] {
        QStringList shuffled = longPiece().split(u'\n');
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
        return shuffled;
    }();
    static const QString after = lines.join(u'\n');
    followPlace(state, after, int(lines.size()));
}
BENCHMARK(BM_PlaceThroughEveryLineMoved)->Unit(benchmark::kMillisecond);

// --- The writer's place inside a changed line ------------------------------

// A text and the same with changes of the same length, a selection whose
// anchor and position stand in the middle of the words of a changed line,
// and where they belong in the new text.
struct PlaceCase {
    QString before;
    QString after;
    qsizetype anchor = 0;
    qsizetype position = 0;
    qsizetype anchorAfter = 0;
    qsizetype positionAfter = 0;
    int changedLines = 0;
};

// Another character in place of c: a letter in the other case, any other
// one a mark.
QChar changed(QChar c)
{
    if (c.isLower())
        return c.toUpper();
    if (c.isUpper())
        return c.toLower();
    return c == u'~' ? u'^' : u'~';
}

// The columns of a line that change (none: the line stays).
using ChangeAt = std::function<std::vector<qsizetype>(qsizetype line, const QString &text)>;

// Where line begins in lines joined by ends of size endSize.
qsizetype startOf(const QStringList &lines, qsizetype line, qsizetype endSize = 1)
{
    qsizetype start = 0;
    for (qsizetype at = 0; at < line; ++at)
        start += lines[at].size() + endSize;
    return start;
}

// The lines joined by lineEnd, the changed ones given another character
// at their columns; the selection goes around the middle of the changed
// line nearest the middle of the text, and stays where it was.
PlaceCase changedLines(const QStringList &lines, const ChangeAt &changeAt, const QString &lineEnd = u"\n"_s)
{
    PlaceCase place;
    QStringList after = lines;
    qsizetype selected = -1;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const std::vector<qsizetype> columns = changeAt(line, lines[line]);
        if (columns.empty())
            continue;
        for (const qsizetype column : columns)
            after[line][column] = changed(lines[line][column]);
        ++place.changedLines;
        if (selected < 0 || std::abs(line - lines.size() / 2) < std::abs(selected - lines.size() / 2))
            selected = line;
    }
    place.before = lines.join(lineEnd);
    place.after = after.join(lineEnd);
    const qsizetype middle = lines[selected].size() / 2;
    place.position = place.positionAfter = startOf(lines, selected, lineEnd.size()) + middle;
    place.anchor = place.anchorAfter = place.position - std::min<qsizetype>(middle, 24);
    return place;
}

// A line of words changed near its end (a line too short for it stays).
std::vector<qsizetype> nearItsEnd(const QString &line)
{
    if (line.size() < 64)
        return {};
    return {line.size() - 4};
}

const QStringList &longPieceLines()
{
    static const QStringList lines = longPiece().split(u'\n');
    return lines;
}

// count of the paragraphs of the long piece, spread evenly, each changed
// near its end.
ChangeAt evenlyNearTheEnd(qsizetype count)
{
    const QStringList &lines = longPieceLines();
    auto paragraphs = std::make_shared<std::vector<qsizetype>>();
    for (qsizetype line = 0; line < lines.size(); ++line) {
        if (!nearItsEnd(lines[line]).empty())
            paragraphs->push_back(line);
    }
    return [paragraphs, count](qsizetype line, const QString &text) -> std::vector<qsizetype> {
        const auto found = std::lower_bound(paragraphs->cbegin(), paragraphs->cend(), line);
        if (found == paragraphs->cend() || *found != line)
            return {};
        const qsizetype paragraph = found - paragraphs->cbegin();
        const qsizetype all = qsizetype(paragraphs->size());
        // Where the share of paragraphs passed steps up by one.
        if (paragraph * count / all == (paragraph + 1) * count / all)
            return {};
        return nearItsEnd(text);
    };
}

const PlaceCase &thousandLinesChanged()
{
    static const PlaceCase place = changedLines(longPieceLines(), evenlyNearTheEnd(1000));
    return place;
}

const PlaceCase &everyParagraphChangedNearItsEnd()
{
    static const PlaceCase place =
        changedLines(longPieceLines(), [](qsizetype, const QString &line) { return nearItsEnd(line); });
    return place;
}

// 2.4 million characters of paragraphs that open with the same 500
// characters, every one changed near its end.
const PlaceCase &paragraphsSharingTheirOpening()
{
    static const PlaceCase place = [] {
        const QStringList &piece = longPieceLines();
        const QString opening = longPiece().left(500).replace(u"\n"_s, u" "_s);
        QStringList lines;
        qsizetype size = 0;
        for (qsizetype line = 2; size < 2400000; line += 2) {
            lines << opening + u' ' + piece.at(line % piece.size()).left(100) << QString();
            size += lines.at(lines.size() - 2).size() + 2;
        }
        return changedLines(lines, [](qsizetype, const QString &line) { return nearItsEnd(line); });
    }();
    return place;
}

const PlaceCase &everyLineChangedNearItsStart()
{
    static const PlaceCase place = changedLines(longPieceLines(), [](qsizetype, const QString &line) {
        return line.isEmpty() ? std::vector<qsizetype>() : std::vector<qsizetype>{0};
    });
    return place;
}

// 1,500 lines taken from the first third to the end; the selection on one
// of them.
const PlaceCase &fifteenHundredLinesMoved()
{
    static const PlaceCase place = [] {
        const QStringList &lines = longPieceLines();
        const qsizetype first = lines.size() / 3;
        qsizetype selected = first + 750;
        while (lines[selected].isEmpty())
            ++selected;
        QStringList after = lines;
        after.remove(first, 1500);
        after += lines.mid(first, 1500);
        PlaceCase moved;
        moved.before = lines.join(u'\n');
        moved.after = after.join(u'\n');
        moved.changedLines = 1500;
        const qsizetype middle = lines[selected].size() / 2;
        moved.position = startOf(lines, selected) + middle;
        moved.anchor = moved.position - std::min<qsizetype>(middle, 24);
        const qsizetype shift = startOf(after, lines.size() - 1500 + (selected - first)) - startOf(lines, selected);
        moved.positionAfter = moved.position + shift;
        moved.anchorAfter = moved.anchor + shift;
        return moved;
    }();
    return place;
}

const PlaceCase &thousandLinesChangedWithCarriageReturns()
{
    static const PlaceCase place = changedLines(longPieceLines(), evenlyNearTheEnd(1000), u"\r"_s);
    return place;
}

// One paragraph of 250,000 words, changed at a fifth of it, two fifths,
// three and four.
const PlaceCase &oneParagraphFourCharactersChanged()
{
    static const PlaceCase place = [] {
        const QString paragraph = testsupport::syntheticProse(250000, 13).replace(u"\n\n"_s, u" "_s).trimmed();
        return changedLines({paragraph}, [](qsizetype, const QString &line) {
            return std::vector<qsizetype>{line.size() / 5, line.size() * 2 / 5, line.size() * 3 / 5,
                                          line.size() * 4 / 5};
        });
    }();
    return place;
}

// One line of 2,000,000 characters, every second one changed.
const PlaceCase &oneLineEverySecondCharacterChanged()
{
    static const PlaceCase place = [] {
        QString line = longPiece();
        line.replace(u'\n', u' ');
        line.truncate(2000000);
        return changedLines({line}, [](qsizetype, const QString &text) {
            std::vector<qsizetype> every;
            for (qsizetype at = 1; at < text.size(); at += 2)
                every.push_back(at);
            return every;
        });
    }();
    return place;
}

// The long piece's words filled into count lines of some 20 characters,
// every line then changed by one character near its middle.
PlaceCase shortLinesEveryOneChanged(qsizetype count)
{
    const QStringList words = longPiece().simplified().split(u' ');
    QStringList lines;
    QString line;
    for (qsizetype k = 0; lines.size() < count; k = (k + 1) % words.size()) {
        if (!line.isEmpty() && line.size() + 1 + words[k].size() > 20) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u" "_s) + words[k];
    }
    return changedLines(lines, [](qsizetype, const QString &text) {
        return text.isEmpty() ? std::vector<qsizetype>() : std::vector<qsizetype>{text.size() / 2};
    });
}

const PlaceCase &twentyThousandLinesEveryOneChanged()
{
    static const PlaceCase place = shortLinesEveryOneChanged(20000);
    return place;
}

const PlaceCase &fortyThousandLinesEveryOneChanged()
{
    static const PlaceCase place = shortLinesEveryOneChanged(40000);
    return place;
}

const PlaceCase &hundredTwentyThousandLinesEveryOneChanged()
{
    static const PlaceCase place = shortLinesEveryOneChanged(120000);
    return place;
}

// 400,000 lines of one word each made into list items ("- " before each);
// the selection in the middle line's word, carried with it.
const PlaceCase &fourHundredThousandLinesMadeListItems()
{
    static const PlaceCase place = [] {
        const QStringList words = longPiece().simplified().split(u' ');
        QStringList lines;
        for (qsizetype k = 0; k < 400000; ++k)
            lines << words[k % words.size()];
        PlaceCase items;
        items.before = lines.join(u'\n');
        items.after = u"- "_s + lines.join(u"\n- "_s);
        items.changedLines = int(lines.size());
        qsizetype selected = lines.size() / 2;
        while (lines[selected].size() < 2)
            ++selected;
        items.anchor = startOf(lines, selected);
        items.position = items.anchor + lines[selected].size() / 2;
        items.anchorAfter = items.anchor + 2 * (selected + 1);
        items.positionAfter = items.position + 2 * (selected + 1);
        return items;
    }();
    return place;
}

// 800,000 lines of two characters drawn from alphabet (first, count), the
// second character of every line changed to the next one; the selection
// is the middle line's first character.
PlaceCase twoCharacterLines(char16_t first, int count)
{
    std::mt19937 random(5);
    QStringList lines;
    QStringList after;
    for (int k = 0; k < 800000; ++k) {
        const QChar a(char16_t(first + random() % unsigned(count)));
        const char16_t b = char16_t(first + random() % unsigned(count - 1));
        lines << QString(a) + QChar(b);
        after << QString(a) + QChar(char16_t(b + 1));
    }
    PlaceCase place;
    place.before = lines.join(u'\n');
    place.after = after.join(u'\n');
    place.changedLines = int(lines.size());
    place.anchor = place.anchorAfter = startOf(lines, lines.size() / 2);
    place.position = place.positionAfter = place.anchor + 1;
    return place;
}

const PlaceCase &eightHundredThousandTwoCharacterLinesLatin()
{
    static const PlaceCase place = twoCharacterLines(u'a', 26);
    return place;
}

const PlaceCase &eightHundredThousandTwoCharacterLinesCJK()
{
    static const PlaceCase place = twoCharacterLines(u'\u4e00', 20000);
    return place;
}

// One line of 2,400,000 UTF-16 units made of clusters of unit units each
// (made by cluster(k)); four clusters, at a fifth of it, two fifths, three
// and four, replaced by next(k); the selection around the middle cluster.
PlaceCase oneLineOfClusters(qsizetype unit, const std::function<QString(qsizetype)> &cluster,
                            const std::function<QString(qsizetype)> &next)
{
    const qsizetype count = 2400000 / unit;
    QString before;
    before.reserve(count * unit);
    for (qsizetype k = 0; k < count; ++k)
        before += cluster(k);
    QString after = before;
    for (const qsizetype k : {count / 5, count * 2 / 5, count * 3 / 5, count * 4 / 5})
        after.replace(k * unit, unit, next(k));
    PlaceCase place;
    place.before = before;
    place.after = after;
    place.changedLines = 1;
    place.position = place.positionAfter = (count / 2) * unit;
    place.anchor = place.anchorAfter = (count / 2 - 24) * unit;
    return place;
}

const PlaceCase &oneLineOfEmoji()
{
    static const PlaceCase place = oneLineOfClusters(
        2, [](qsizetype k) { return QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F600 + k % 64)}.data(), 1); },
        [](qsizetype) { return QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F680)}.data(), 1); });
    return place;
}

const PlaceCase &oneLineOfFlags()
{
    const auto flag = [](char32_t a, char32_t b) {
        const std::array<char32_t, 2> pair{0x1F1E6 + a, 0x1F1E6 + b};
        return QString::fromUcs4(pair.data(), 2);
    };
    static const PlaceCase place = oneLineOfClusters(
        4, [&](qsizetype k) { return flag(char32_t(k % 26), char32_t(k / 26 % 26)); },
        [&](qsizetype) { return flag(25, 25); });
    return place;
}

const PlaceCase &oneLineOfRareCJK()
{
    static const PlaceCase place = oneLineOfClusters(
        2,
        [](qsizetype k) { return QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x20000 + k % 4096)}.data(), 1); },
        [](qsizetype) { return QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x2A6D6)}.data(), 1); });
    return place;
}

// Lowercase letters, as many as size: a made-up word.
QString madeUpWord(std::mt19937 &random, int size)
{
    QString word;
    for (int k = 0; k < size; ++k)
        word += QChar(char16_t(u'a' + random() % 26));
    return word;
}

// 20,000 lines of 15 made-up words.
const QStringList &fifteenWordLines()
{
    static const QStringList lines = [] {
        std::mt19937 random(21);
        QStringList made;
        for (int k = 0; k < 20000; ++k) {
            QStringList words;
            for (int w = 0; w < 15; ++w)
                words << madeUpWord(random, 3 + int(random() % 6));
            made << words.join(u' ');
        }
        return made;
    }();
    return lines;
}

// The columns of the letters of every word but the last two of each
// fifteen: thirteen words changed, two kept, so that every resync lies
// past the near search.
std::vector<qsizetype> thirteenOfFifteen(qsizetype, const QString &text)
{
    std::vector<qsizetype> columns;
    qsizetype word = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == u' ')
            ++word;
        else if (word % 15 < 13)
            columns.push_back(at);
    }
    return columns;
}

const PlaceCase &twentyThousandLinesThirteenWordsChanged()
{
    static const PlaceCase place = changedLines(fifteenWordLines(), thirteenOfFifteen);
    return place;
}

// The same words as one paragraph of 2.1 million characters.
const PlaceCase &oneParagraphThirteenWordsInFifteenChanged()
{
    static const PlaceCase place = changedLines({fifteenWordLines().join(u' ')}, thirteenOfFifteen);
    return place;
}

// 20,000 lines all rewritten so, the selected one moved from the middle to
// near the start.
const PlaceCase &twentyThousandLinesRewrittenOneMovedFar()
{
    static const PlaceCase place = [] {
        const QStringList &lines = fifteenWordLines();
        const PlaceCase rewritten = changedLines(lines, thirteenOfFifteen);
        QStringList after = rewritten.after.split(u'\n');
        const qsizetype selected = lines.size() / 2;
        const QString moved = after.takeAt(selected);
        after.insert(100, moved);
        PlaceCase far = rewritten;
        far.after = after.join(u'\n');
        const qsizetype shift = startOf(after, 100) - startOf(lines, selected);
        far.positionAfter = far.position + shift;
        far.anchorAfter = far.anchor + shift;
        return far;
    }();
    return place;
}

// Where the tenth word of paragraph k ends, in paragraphs joined by blank
// lines.
qsizetype tenthWordEnd(const QStringList &paragraphs, qsizetype k)
{
    const QString &paragraph = paragraphs[k];
    qsizetype at = 0;
    for (int spaces = 0; at < paragraph.size(); ++at) {
        if (paragraph[at] == u' ' && ++spaces == 10)
            break;
    }
    return startOf(paragraphs, k, 2) + at;
}

// The paragraphs in their new order (from[k] is where new paragraph k
// was), "the" made "a" in each; the selection the tenth word of paragraph
// selected.
PlaceCase paragraphsReordered(const QStringList &paragraphs, const std::vector<qsizetype> &from, qsizetype selected)
{
    QStringList after;
    qsizetype selectedAfter = 0;
    for (qsizetype k = 0; k < qsizetype(from.size()); ++k) {
        after << QString(paragraphs[from[size_t(k)]]).replace(u" the "_s, u" a "_s);
        if (from[size_t(k)] == selected)
            selectedAfter = k;
    }
    PlaceCase place;
    place.before = paragraphs.join(u"\n\n"_s);
    place.after = after.join(u"\n\n"_s);
    place.changedLines = int(paragraphs.size());
    place.position = tenthWordEnd(paragraphs, selected);
    place.positionAfter = tenthWordEnd(after, selectedAfter);
    const qsizetype word = paragraphs[selected].section(u' ', 9, 9).size();
    place.anchor = place.position - word;
    place.anchorAfter = place.positionAfter - word;
    return place;
}

// 4,000 paragraphs, the second half moved before the first, every one
// reworded.
const PlaceCase &fourThousandParagraphsRotatedByHalf()
{
    static const PlaceCase place = [] {
        const QStringList paragraphs = testsupport::madeUpParagraphs(4000, 31);
        std::vector<qsizetype> from;
        for (qsizetype k = 0; k < 4000; ++k)
            from.push_back((k + 2000) % 4000);
        return paragraphsReordered(paragraphs, from, 1000);
    }();
    return place;
}

// 4,000 paragraphs, a scene of ten moved fifty up, every one reworded; the
// selection in the scene.
const PlaceCase &fourThousandParagraphsASceneMovedUp()
{
    static const PlaceCase place = [] {
        const QStringList paragraphs = testsupport::madeUpParagraphs(4000, 31);
        std::vector<qsizetype> from;
        for (qsizetype k = 0; k < 4000; ++k)
            from.push_back(k);
        std::rotate(from.begin() + 1950, from.begin() + 2000, from.begin() + 2010);
        return paragraphsReordered(paragraphs, from, 2004);
    }();
    return place;
}

// A planner of 33,000 days (165,000 rows, 2.4 M characters), a "notes" row
// under each day and under each walk; the first row and the last edited,
// the caret at the end of a walk's "notes" row in the middle.
const PlaceCase &plannerNotesRowEditedFarAway()
{
    static const PlaceCase place = [] {
        QStringList rows;
        for (int day = 0; day < 33000; ++day) {
            rows << u"- Day %1"_s.arg(day + 1) << u"  - notes"_s << u"  - walk to the pier %1"_s.arg(day + 1)
                 << u"    - notes"_s << u"  - errands"_s;
        }
        QStringList edited = rows;
        edited.front() += u", edited"_s;
        edited.back() = u"  - errands and the post"_s;
        const qsizetype notes = 5 * 16500 + 3;
        PlaceCase planner;
        planner.before = rows.join(u'\n');
        planner.after = edited.join(u'\n');
        planner.changedLines = 2;
        planner.anchor = planner.position = startOf(rows, notes) + rows[notes].size();
        planner.anchorAfter = planner.positionAfter = startOf(edited, notes) + edited[notes].size();
        return planner;
    }();
    return place;
}

// The diff and the follow of the selection (both its ends), as a reload
// makes them; exact says both came where they belong.
void BM_PlaceInAChangedLine(benchmark::State &state, const PlaceCase &(*made)())
{
    using foundation::text::TextDiff;
    const PlaceCase &place = made();
    bool exact = true;
    for (auto _ : state) {
        const TextDiff diff(place.before, place.after);
        const TextDiff::Ends ends = diff.follow(TextDiff::Ends{place.anchor, place.position});
        exact = ends == TextDiff::Ends{place.anchorAfter, place.positionAfter};
    }
    state.counters["changedLines"] = place.changedLines;
    state.counters["chars"] = double(place.before.size());
    state.counters["exact"] = exact ? 1 : 0;
    // Each end alone, untimed: where it went, and whether it took the
    // fallback past the bound.
    const TextDiff diff(place.before, place.after);
    const TextDiff::Place anchor = diff.follow(place.anchor);
    const TextDiff::Place position = diff.follow(place.position);
    state.counters["anchorAt"] = anchor.position == place.anchorAfter ? 1 : 0;
    state.counters["positionAt"] = position.position == place.positionAfter ? 1 : 0;
    state.counters["fallback"] = anchor.exact && position.exact ? 0 : 1;
}

// A plain copy of the case's text, beside it.
void BM_PlaceInAChangedLineBaseline(benchmark::State &state, const PlaceCase &(*made)())
{
    const QString &text = made().before;
    for (auto _ : state) {
        QString copy(text.constData(), text.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

#define PLACE_CASE(name)                                                                                               \
    BENCHMARK_CAPTURE(BM_PlaceInAChangedLine, name, &name)->Apply(threeRuns);                                          \
    BENCHMARK_CAPTURE(BM_PlaceInAChangedLineBaseline, name, &name)->Apply(threeRuns)

PLACE_CASE(thousandLinesChanged);
PLACE_CASE(everyParagraphChangedNearItsEnd);
PLACE_CASE(paragraphsSharingTheirOpening);
PLACE_CASE(everyLineChangedNearItsStart);
PLACE_CASE(fifteenHundredLinesMoved);
PLACE_CASE(thousandLinesChangedWithCarriageReturns);
PLACE_CASE(oneParagraphFourCharactersChanged);
PLACE_CASE(oneLineEverySecondCharacterChanged);
PLACE_CASE(twentyThousandLinesEveryOneChanged);
PLACE_CASE(fortyThousandLinesEveryOneChanged);
PLACE_CASE(hundredTwentyThousandLinesEveryOneChanged);
PLACE_CASE(fourHundredThousandLinesMadeListItems);
PLACE_CASE(eightHundredThousandTwoCharacterLinesLatin);
PLACE_CASE(eightHundredThousandTwoCharacterLinesCJK);
PLACE_CASE(oneLineOfEmoji);
PLACE_CASE(oneLineOfFlags);
PLACE_CASE(oneLineOfRareCJK);
PLACE_CASE(twentyThousandLinesThirteenWordsChanged);
PLACE_CASE(oneParagraphThirteenWordsInFifteenChanged);
PLACE_CASE(fourThousandParagraphsRotatedByHalf);
PLACE_CASE(twentyThousandLinesRewrittenOneMovedFar);
PLACE_CASE(fourThousandParagraphsASceneMovedUp);
PLACE_CASE(plannerNotesRowEditedFarAway);

} // namespace
