// The library scan over a 10,000-piece Home against the floors it cannot beat:
// a full scan against a loop that only opens and reads every post.md, a
// rescan with a warm cache against a loop that only stats every post.md.
// The loops run on as many threads as the scan may use (its pool's limit),
// so a ratio compares like with like; run the program under `taskset -c 0`
// for the one-core figures (both sides then use one thread). The CPU column
// is the whole process's, every thread's time counted: steadier than the
// wall time on a busy machine. A last pair scans files whose bytes are on
// disk, against the loop reading them one at a time on as many threads.
#include "foundation/text.h"
#include "library/postscan.h"
#include "libraryhome.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QLocale kEnglish(QStringLiteral("en_US"));

using Home = bench::LibraryHome;

qint64 openAndRead(const QByteArray &file);

// Made once, every post.md read once (its access time set, as the first
// read after a write does) and all of it flushed to disk, before anything
// is timed: neither side then meets the write-back of the files just
// written or of their access times.
const Home &home()
{
    static const Home &made = [] {
        const Home &h = bench::tenThousandPieceHome();
        for (const QByteArray &file : h.postFiles)
            openAndRead(file);
        if (const int fd = ::open(QFile::encodeName(h.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        return std::cref(h);
    }();
    return made;
}

// The threads the scan reads on (its pool's limit).
int scanThreads()
{
    return library::PostScan::readingThreads();
}

// Runs each(file) over every post.md on scanThreads() threads, handing the
// files out one at a time as the scan's pool does; answers the sum.
template<typename Each>
qint64 overEveryPostFile(const Home &h, Each each)
{
    std::atomic<size_t> next{0};
    std::atomic<qint64> total{0};
    const auto work = [&] {
        qint64 sum = 0;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < h.postFiles.size();)
            sum += each(h.postFiles[i]);
        total += sum;
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < scanThreads(); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    return total;
}

qint64 openAndRead(const QByteArray &file)
{
    thread_local std::vector<char> buffer(1 << 16);
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 bytes = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        bytes += n;
    ::close(fd);
    return bytes;
}

void BM_ScanFull(benchmark::State &state)
{
    const Home &h = home();
    for (auto _ : state) {
        library::PostScanCache cache;
        benchmark::DoNotOptimize(library::PostScan::scanLibrary(h.path, &cache, kEnglish));
    }
    state.counters["pieces"] = double(h.postFiles.size());
    state.counters["threads"] = scanThreads();
}
BENCHMARK(BM_ScanFull)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same scan alone: its list and its cache (10,000 entries) are let go
// outside the timing. BM_ScanFull counts that teardown too, which no scan
// does in the application (the library keeps its cache for its life).
void BM_ScanFullAlone(benchmark::State &state)
{
    const Home &h = home();
    for (auto _ : state) {
        auto cache = std::make_unique<library::PostScanCache>();
        QList<library::Post> posts = library::PostScan::scanLibrary(h.path, cache.get(), kEnglish);
        state.PauseTiming();
        posts = {};
        cache.reset();
        state.ResumeTiming();
    }
    state.counters["threads"] = scanThreads();
}
BENCHMARK(BM_ScanFullAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Every post.md dropped from memory, as after a restart or long after the
// last read; the folders stay (the Home was flushed to disk when made). Not
// the tests' dropFromMemory: with its flush and check of each file before
// each iteration the scan measured slower and wider (111-151 ms against
// 103 ms), so this drop touches nothing else.
void dropFromMemory(const Home &h)
{
    for (const QByteArray &file : h.postFiles) {
        if (const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// Runs run once an iteration, every post.md dropped from memory before it
// (untimed).
template<typename Run>
void eachFromDisk(benchmark::State &state, Run run)
{
    const Home &h = home();
    for (auto _ : state) {
        state.PauseTiming();
        dropFromMemory(h);
        state.ResumeTiming();
        run(h);
    }
    state.counters["threads"] = scanThreads();
}

// A full scan of pieces whose bytes are on disk, wall time: the scan asks
// for every file of a batch at once and reads them as they come in.
void BM_ScanFromDisk(benchmark::State &state)
{
    eachFromDisk(state, [](const Home &h) {
        library::PostScanCache cache;
        benchmark::DoNotOptimize(library::PostScan::scanLibrary(h.path, &cache, kEnglish));
    });
}
BENCHMARK(BM_ScanFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its baseline: the open+read loop over the same files on disk, each thread
// waiting for one file at a time.
void BM_RawReadLoopParallelFromDisk(benchmark::State &state)
{
    eachFromDisk(state, [](const Home &h) { benchmark::DoNotOptimize(overEveryPostFile(h, openAndRead)); });
}
BENCHMARK(BM_RawReadLoopParallelFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same in the C locale (C.UTF-8, a desktop without a locale set), whose
// titles are ordered by natural keys of our own.
void BM_ScanFullCLocale(benchmark::State &state)
{
    const Home &h = home();
    for (auto _ : state) {
        library::PostScanCache cache;
        benchmark::DoNotOptimize(library::PostScan::scanLibrary(h.path, &cache, QLocale::c()));
    }
}
BENCHMARK(BM_ScanFullCLocale)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RawReadLoop(benchmark::State &state)
{
    const Home &h = home();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        size_t bytes = 0;
        for (const QByteArray &file : h.postFiles) {
            const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                bytes += size_t(n);
            ::close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RawReadLoop)->Unit(benchmark::kMillisecond);

// The floor of a full scan at the scan's own parallelism.
void BM_RawReadLoopParallel(benchmark::State &state)
{
    const Home &h = home();
    for (auto _ : state)
        benchmark::DoNotOptimize(overEveryPostFile(h, openAndRead));
    state.counters["threads"] = scanThreads();
}
BENCHMARK(BM_RawReadLoopParallel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Rescan(benchmark::State &state)
{
    const Home &h = home();
    library::PostScanCache cache;
    library::PostScan::scanLibrary(h.path, &cache, kEnglish);
    for (auto _ : state)
        benchmark::DoNotOptimize(library::PostScan::scanLibrary(h.path, &cache, kEnglish));
    state.counters["hits"] = double(cache.hitCount());
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_StatLoop(benchmark::State &state)
{
    const Home &h = home();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::statEveryPostFile(h));
}
BENCHMARK(BM_StatLoop)->Unit(benchmark::kMillisecond);

// The floor of a rescan at the scan's own parallelism.
void BM_StatLoopParallel(benchmark::State &state)
{
    const Home &h = home();
    for (auto _ : state) {
        benchmark::DoNotOptimize(overEveryPostFile(h, [](const QByteArray &file) -> qint64 {
            struct stat st {};
            return ::stat(file.constData(), &st) == 0 ? st.st_size : 0;
        }));
    }
    state.counters["threads"] = scanThreads();
}
BENCHMARK(BM_StatLoopParallel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Arg 0: English; 1: the C locale.
void BM_SortTitles(benchmark::State &state)
{
    QStringList titles;
    for (int i = 0; i < 10000; ++i)
        titles.append(QStringLiteral("%1 piece %2 of project %3")
                          .arg(i % 2 ? QStringLiteral("Part") : QStringLiteral("part"))
                          .arg(i % 250 + 1)
                          .arg(i / 250 + 1));
    std::shuffle(titles.begin(), titles.end(), std::mt19937(7));
    const foundation::text::DisplayCollator collator(state.range(0) ? QLocale::c() : kEnglish);
    for (auto _ : state)
        benchmark::DoNotOptimize(collator.order(titles));
}
BENCHMARK(BM_SortTitles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
