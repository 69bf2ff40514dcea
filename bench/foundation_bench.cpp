#include "foundation/text.h"
#include "foundation/textdiff.h"
#include "synthetichome.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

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
BENCHMARK(BM_PlaceBaselineCopyText)->Unit(benchmark::kMillisecond);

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

} // namespace
