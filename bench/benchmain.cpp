// The main of the benchmarks: a Qt core application around Google Benchmark,
// or an offscreen widgets application for the benchmarks built with GUI.
#include "benchmain.h"

#include "foundation/allocator.h"

#include <benchmark/benchmark.h>
#include <utility>
#include <vector>
#ifdef PENNORA_BENCH_GUI
#include <QApplication>
using BenchApplication = QApplication;
#else
#include <QCoreApplication>
using BenchApplication = QCoreApplication;
#endif

namespace bench {

namespace {
std::vector<std::function<void()>> &benchEnds()
{
    static std::vector<std::function<void()>> ends;
    return ends;
}
} // namespace

void atBenchEnd(std::function<void()> f)
{
    benchEnds().push_back(std::move(f));
}

} // namespace bench

int main(int argc, char **argv)
{
    // The heap set up as the application's own main sets it up.
    foundation::keepFreedMemoryForReuse();
#ifdef PENNORA_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto &ends = bench::benchEnds(); !ends.empty(); ends.pop_back())
        ends.back()();
    return 0;
}
