// The library search: over 3,000 pieces of 1,500 words in 40 projects, a
// query found in many bodies and one found nowhere (every body read), with
// the body cache cold and warm, and the longest time the main thread went
// without running its event loop while a search was under way (target: under
// 50 ms). Then against `grep -rli` over the same post.md files, in the same
// run: 10,000 short pieces in 200 projects, and 3,000 pieces in 10 and in 200
// projects (the cost must not grow with the number of projects). Each search
// is followed by as long a wait with nothing to do, whose longest gap is the
// floor of the stall figure; and a warm search over 10,000 pieces of 1,500
// words (target under 100 ms), and the main thread during searches over
// 10,000 and 30,000 pieces (target: no stall over 16 ms).
//
// Cold means the search's body cache is emptied before each search. The
// operating system's page cache is left as it is: both our search and grep
// read files that earlier iterations have read.
#include "model/postsmodel.h"
#include "panes/library/librarysearchrunner.h"
#include "stallmeter.h"
#include "synthetichome.h"
#include "testutil.h"
#include "threethousandhome.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

bool settled(const panes::LibrarySearchRunner &runner)
{
    return runner.snapshot() && runner.snapshot()->key == runner.currentKey();
}

// Runs one search per iteration (two queries alternate so that each is a new
// key) and samples the main thread's event loop every millisecond meanwhile.
void runSearches(benchmark::State &state, model::PostsModel &model, const QString &home, const QString &first,
                 const QString &second, bool cold)
{
    panes::LibrarySearchRunner runner(&model.library(), home);
    runner.setDebounce(std::chrono::milliseconds(0));
    // Warm: both queries run once before measuring.
    if (!cold) {
        for (const QString &q : {first, second, QString()}) {
            runner.setQuery(q);
            testsupport::spinUntil([&] { return q.isEmpty() || settled(runner); }, 120000);
        }
    }
    bench::StallMeter stalls;
    // The same wait with no search under way: the floor of the stall figure
    // on this machine at this moment.
    bench::StallMeter idle;
    qint64 reads = 0;
    qsizetype found = 0;
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            runner.bodyCache()->clear();
        runner.setQuery(QString());
        flip = !flip;
        const qint64 readsBefore = runner.bodyCache()->readCount();
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        stalls.start();
        runner.setQuery(flip ? first : second);
        testsupport::spinUntil([&] { return runner.snapshot().has_value(); }, 120000);
        stalls.stop();
        state.PauseTiming();
        const qint64 searchMs = took.elapsed();
        reads += runner.bodyCache()->readCount() - readsBefore;
        found = runner.snapshot()->results.size();
        took.restart();
        idle.start();
        testsupport::spinUntil([&] { return took.elapsed() > searchMs; }, 120000);
        idle.stop();
        state.ResumeTiming();
    }
    state.counters["pieces"] = double(model.library().posts().size());
    state.counters["found"] = double(found);
    state.counters["reads_per_search"] = double(reads) / double(state.iterations());
    state.counters["max_main_stall_ms"] = stalls.longestMs();
    state.counters["idle_max_gap_ms"] = idle.longestMs();
    state.counters["max_main_busy_ms"] = stalls.busiestMs();
    state.counters["idle_max_busy_ms"] = idle.busiestMs();
    // The two queries alternate, and each may cost the main thread its own.
    state.counters["median_main_busy_ms"] = stalls.medianBusiestMs(2);
    state.counters["idle_median_busy_ms"] = idle.medianBusiestMs(2);
    state.counters["cached_bodies"] = double(runner.bodyCache()->cachedBodies());
}

void runSearches(benchmark::State &state, const QString &first, const QString &second, bool cold)
{
    bench::ThreeThousandPieceHome &h = bench::threeThousandPieceHome();
    runSearches(state, h.model, h.path, first, second, cold);
}

void BM_SearchManyBodyHitsCold(benchmark::State &state)
{
    runSearches(state, QStringLiteral("CAFÉ"), QStringLiteral("river"), true);
}
BENCHMARK(BM_SearchManyBodyHitsCold)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SearchManyBodyHitsWarm(benchmark::State &state)
{
    runSearches(state, QStringLiteral("CAFÉ"), QStringLiteral("river"), false);
}
BENCHMARK(BM_SearchManyBodyHitsWarm)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_SearchNoHitCold(benchmark::State &state)
{
    runSearches(state, QStringLiteral("zebra crossing"), QStringLiteral("quokka"), true);
}
BENCHMARK(BM_SearchNoHitCold)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SearchNoHitWarm(benchmark::State &state)
{
    runSearches(state, QStringLiteral("zebra crossing"), QStringLiteral("quokka"), false);
}
BENCHMARK(BM_SearchNoHitWarm)->Unit(benchmark::kMillisecond)->Iterations(6);

// The shapes below: projects, pieces per project, fewest and most words.
bench::SearchHome &homeOf(const benchmark::State &state)
{
    return bench::searchHome(int(state.range(0)), int(state.range(1)), int(state.range(2)), int(state.range(3)));
}

// The files the search reads, found and read by grep: every post.md below
// projects/, the names of those that hold the query.
qint64 grepOnce(const QString &home, const QString &query)
{
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-rli"), QStringLiteral("--include=post.md"),
                                        QStringLiteral("--"), query, home + QStringLiteral("/projects")});
    grep.waitForFinished(-1);
    return grep.readAllStandardOutput().count('\n');
}

// Our search with an empty body cache and grep, alternating in one run; the
// time reported is the search's (from the query set to the result shown),
// grep's is beside it with the ratio.
void BM_SearchColdVersusGrep(benchmark::State &state)
{
    bench::SearchHome &h = homeOf(state);
    panes::LibrarySearchRunner runner(&h.model.library(), h.path);
    runner.setDebounce(std::chrono::milliseconds(0));
    const QString queries[] = {QStringLiteral("zebra crossing"), QStringLiteral("quokka")};
    bench::StallMeter stalls;
    qint64 searchNs = 0;
    qint64 grepNs = 0;
    qint64 reads = 0;
    qint64 grepFound = 0;
    qsizetype found = 0;
    int i = 0;
    for (auto _ : state) {
        const QString &query = queries[i++ % 2];
        runner.bodyCache()->clear();
        runner.setQuery(QString());
        const qint64 readsBefore = runner.bodyCache()->readCount();
        QElapsedTimer timer;
        timer.start();
        stalls.start();
        runner.setQuery(query);
        testsupport::spinUntil([&] { return runner.snapshot().has_value(); }, 120000);
        stalls.stop();
        const qint64 ns = timer.nsecsElapsed();
        searchNs += ns;
        state.SetIterationTime(double(ns) / 1e9);
        reads += runner.bodyCache()->readCount() - readsBefore;
        found = runner.snapshot()->results.size();
        timer.restart();
        grepFound = grepOnce(h.path, query);
        grepNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["pieces"] = double(h.model.library().posts().size());
    state.counters["found"] = double(found);
    state.counters["grep_found"] = double(grepFound);
    state.counters["reads_per_search"] = double(reads) / n;
    state.counters["search_ms"] = double(searchNs) / n / 1e6;
    state.counters["grep_ms"] = double(grepNs) / n / 1e6;
    state.counters["search_over_grep"] = grepNs > 0 ? double(searchNs) / double(grepNs) : 0;
    state.counters["max_main_stall_ms"] = stalls.longestMs();
}
BENCHMARK(BM_SearchColdVersusGrep)
    ->ArgNames({"projects", "each", "minw", "maxw"})
    ->Args({200, 50, 50, 400})
    ->Args({10, 300, 1500, 1500})
    ->Args({200, 15, 1500, 1500})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// A search repeated with the body cache warm, over 3,000 pieces in 10 and in
// 200 projects (target: under 100 ms).
void BM_SearchWarmRepeated(benchmark::State &state)
{
    bench::SearchHome &h = homeOf(state);
    runSearches(state, h.model, h.path, QStringLiteral("zebra crossing"), QStringLiteral("quokka"), false);
}
BENCHMARK(BM_SearchWarmRepeated)
    ->ArgNames({"projects", "each", "minw", "maxw"})
    ->Args({10, 300, 1500, 1500})
    ->Args({200, 15, 1500, 1500})
    ->Args({200, 50, 50, 400})
    ->Args({40, 250, 1500, 1500})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// The main thread while searches run over 10,000 and 30,000 short pieces,
// the body cache warm and cold, beside the idle loop's longest gap (target:
// no stall over 16 ms).
void BM_SearchMainThreadStall(benchmark::State &state)
{
    bench::SearchHome &h = homeOf(state);
    runSearches(state, h.model, h.path, QStringLiteral("zebra crossing"), QStringLiteral("river"), state.range(4) != 0);
}
BENCHMARK(BM_SearchMainThreadStall)
    ->ArgNames({"projects", "each", "minw", "maxw", "cold"})
    ->Args({200, 50, 50, 400, 0})
    ->Args({200, 150, 50, 400, 0})
    ->Args({200, 150, 50, 400, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

} // namespace
