// The reading view's render of a 100,000-word piece with 30 embedded images
// through the bundled renderer: annotation, the renderer's run (Markdown to
// HTML and the images to data URIs), stamping and page assembly. And 4 MB
// texts that are hard on a Markdown reader (one long paragraph of bare www
// addresses, of http addresses, of e-mail addresses, of unclosed links, of
// brackets; a quote nested on one line, with and without spaces; numbered
// lists nested on one line) beside 4 MB of prose (each under 2 s),
// and a piece showing one image 50,000 times beside the same piece's text
// without images. The renderer runs on a worker: the time is wall time, the
// CPU column the main thread's.
#include "editor/prose/readingpresenter.h"
#include "synthetichome.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

namespace R = editor::ReadingPresenter;
using namespace Qt::StringLiterals;

constexpr int kImages = 30;
constexpr int kImageBytes = 64 * 1024;

struct IllustratedPiece {
    QTemporaryDir dir;
    QString folder = dir.path() + u"/piece"_s;
    QString text;

    IllustratedPiece()
    {
        const QByteArray image(kImageBytes, 'p');
        for (int i = 0; i < kImages; ++i)
            testsupport::writeFile(folder + u"/assets/image-%1.png"_s.arg(i), image);
        // Paragraphs of about 100 words, an image after every 33rd.
        const QStringList words = testsupport::syntheticProse(100000, 11).split(u' ');
        int paragraph = 0;
        for (qsizetype i = 0; i < words.size(); i += 100, ++paragraph) {
            text += words.mid(i, 100).join(u' ') + u"\n\n"_s;
            if (paragraph % 33 == 0 && paragraph / 33 < kImages)
                text += u"![figure](assets/image-%1.png)\n\n"_s.arg(paragraph / 33);
        }
    }
};

void BM_RenderIllustratedPiece(benchmark::State &state)
{
    IllustratedPiece piece;
    const R::Runner runner = [](QString annotated, std::optional<QString> folder) {
        return R::runRenderer(QStringLiteral(PENNORA_RENDER_BINARY), annotated, folder);
    };
    qsizetype size = 0;
    for (auto _ : state) {
        const R::Rendered rendered = QCoro::waitFor(R::render(piece.text, piece.folder, runner));
        if (rendered.rendererFailed)
            state.SkipWithError("the renderer failed");
        size = rendered.page.size();
    }
    state.counters["page_chars"] = double(size);
    state.SetBytesProcessed(state.iterations() * piece.text.size() * 2);
}
BENCHMARK(BM_RenderIllustratedPiece)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr qsizetype kLargeText = 4 * 1024 * 1024;

// A generous time-out: the figure is the run itself, not the give-up.
const R::Runner kPatientRunner = [](QString annotated, std::optional<QString> folder) {
    return R::runRenderer(QStringLiteral(PENNORA_RENDER_BINARY), annotated, folder, std::chrono::minutes(5));
};

void renderText(benchmark::State &state, const QString &text, const std::optional<QString> &folder = {})
{
    qsizetype size = 0;
    for (auto _ : state) {
        const R::Rendered rendered = QCoro::waitFor(R::render(text, folder, kPatientRunner));
        if (rendered.rendererFailed)
            state.SkipWithError("the renderer failed");
        size = rendered.page.size();
    }
    state.counters["page_chars"] = double(size);
    state.SetBytesProcessed(state.iterations() * text.size());
}

QString filled(const QString &pattern, qsizetype size = kLargeText)
{
    return pattern.repeated(size / pattern.size() + 1).left(size);
}

void BM_Render4MB_Prose(benchmark::State &state)
{
    renderText(state, filled(testsupport::syntheticProse(20000, 5) + u"\n\n"_s));
}
BENCHMARK(BM_Render4MB_Prose)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_WwwAutolinks(benchmark::State &state)
{
    renderText(state, filled(u"www.a.b "_s));
}
BENCHMARK(BM_Render4MB_WwwAutolinks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_UrlAutolinks(benchmark::State &state)
{
    renderText(state, filled(u"http://a.b "_s));
}
BENCHMARK(BM_Render4MB_UrlAutolinks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_EmailAutolinks(benchmark::State &state)
{
    renderText(state, filled(u"a@b.c "_s));
}
BENCHMARK(BM_Render4MB_EmailAutolinks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_OpenLinks(benchmark::State &state)
{
    renderText(state, filled(u"[a]("_s));
}
BENCHMARK(BM_Render4MB_OpenLinks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_Brackets(benchmark::State &state)
{
    renderText(state, filled(u"[a] "_s));
}
BENCHMARK(BM_Render4MB_Brackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_NestedQuotes(benchmark::State &state)
{
    renderText(state, filled(u"> "_s));
}
BENCHMARK(BM_Render4MB_NestedQuotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Twice the depth: a quote opened by every character.
void BM_Render4MB_NestedQuotesUnspaced(benchmark::State &state)
{
    renderText(state, filled(u">"_s));
}
BENCHMARK(BM_Render4MB_NestedQuotesUnspaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render4MB_NestedLists(benchmark::State &state)
{
    renderText(state, filled(u"1. "_s));
}
BENCHMARK(BM_Render4MB_NestedLists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

constexpr int kRepeatedImages = 50000;

// One small image shown kRepeatedImages times, or (the baseline) the same
// lines with the image's mark taken out.
struct RepeatedImage {
    QTemporaryDir dir;
    QString folder = dir.path() + u"/piece"_s;
    QString text;

    explicit RepeatedImage(bool withImages)
    {
        testsupport::writeFile(folder + u"/assets/dot.png"_s, QByteArray(200, 'p'));
        const QString line = withImages ? u"Figure ![dot](assets/dot.png)\n\n"_s : u"Figure (assets/dot.png)\n\n"_s;
        text = line.repeated(kRepeatedImages);
    }
};

void BM_Render50000Images_Baseline(benchmark::State &state)
{
    RepeatedImage piece(false);
    renderText(state, piece.text, piece.folder);
}
BENCHMARK(BM_Render50000Images_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Render50000Images(benchmark::State &state)
{
    RepeatedImage piece(true);
    renderText(state, piece.text, piece.folder);
}
BENCHMARK(BM_Render50000Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
