// The two inline Markdown readers on one long line of adversarial input at
// 25, 50 and 100 KB: the outline's row styling (code spans among snake_case
// words, unclosed markers) and the mentor's reply reader (unclosed links,
// deep emphasis). Each size should cost about twice the one before. The
// baseline is a linear pass over the same text (its HTML escape).
#include "engine/inlinemarkdown.h"
#include "ui/outline/outlineinline.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Qt::StringLiterals;

// The text of pattern repeated to kilobytes * 1024 characters.
QString filled(const QString &pattern, qint64 kilobytes)
{
    const qsizetype size = qsizetype(kilobytes) * 1024;
    return pattern.repeated(size / pattern.size() + 1).left(size);
}

// Emphasis that opens kilobytes / 2 times and closes as often, nested.
QString nested(qint64 kilobytes)
{
    const qsizetype half = qsizetype(kilobytes) * 1024 / 2;
    return filled(u"*a "_s, half / 1024) + filled(u" a*"_s, half / 1024);
}

const QString kCodeAndSnake = u"`code` snake_case_name and_more "_s;
const QString kOpenLinks = u"[a]("_s;
const QString kUnclosed = u"**a *b _c `d [e "_s;
const QString kSnakeRuns = u"_a_b_c_d_e_f_g_h "_s;

void BM_Baseline_Escape(benchmark::State &state)
{
    const QString text = filled(kCodeAndSnake, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toHtmlEscaped());
}
BENCHMARK(BM_Baseline_Escape)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void outlineRow(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ui::outline::renderInline(text).formats.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

void transcriptReply(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::InlineMarkdown::html(text).size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_OutlineRow_CodeAndSnakeCase(benchmark::State &state)
{
    outlineRow(state, filled(kCodeAndSnake, state.range(0)));
}
void BM_OutlineRow_SnakeRuns(benchmark::State &state)
{
    outlineRow(state, filled(kSnakeRuns, state.range(0)));
}
void BM_OutlineRow_OpenLinks(benchmark::State &state)
{
    outlineRow(state, filled(kOpenLinks, state.range(0)));
}
void BM_OutlineRow_Unclosed(benchmark::State &state)
{
    outlineRow(state, filled(kUnclosed, state.range(0)));
}
void BM_TranscriptReply_OpenLinks(benchmark::State &state)
{
    transcriptReply(state, filled(kOpenLinks, state.range(0)));
}
void BM_TranscriptReply_CodeAndSnakeCase(benchmark::State &state)
{
    transcriptReply(state, filled(kCodeAndSnake, state.range(0)));
}
void BM_TranscriptReply_Unclosed(benchmark::State &state)
{
    transcriptReply(state, filled(kUnclosed, state.range(0)));
}
void BM_TranscriptReply_NestedEmphasis(benchmark::State &state)
{
    transcriptReply(state, nested(state.range(0)));
}

BENCHMARK(BM_OutlineRow_CodeAndSnakeCase)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineRow_SnakeRuns)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineRow_OpenLinks)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineRow_Unclosed)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptReply_OpenLinks)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptReply_CodeAndSnakeCase)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptReply_Unclosed)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptReply_NestedEmphasis)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
