// The editor screen's flip to the rendered page of a 20,000-word piece with
// two embedded images: from the flip until the page has loaded (the render,
// Markdown to HTML with the images, is counted apart), and the flip back to
// the text. The first flip, which starts the web engine, is measured alone,
// with the surface's making (the engine's start) apart. The yardstick: a bare
// web view of the same size loading the same page, served the same way, in
// the same run, turn about with the flips.
// The surface is linked in here; the application loads it as a module.
#include "benchmain.h"
#include "synthetichome.h"
#include "testutil.h"
#include "ui/editor/posteditorview.h"
#include "ui/reading/readingsurface.h"
#include "webtestenv.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <utility>
#include <vector>

namespace {

namespace R = editor::ReadingPresenter;
using ui::editor::PostEditorView;
using ui::reading::ReadingSurface;
using namespace Qt::StringLiterals;

struct Piece {
    QTemporaryDir dir;
    QString text;

    Piece()
    {
        QDir().mkpath(dir.filePath(u"assets"_s));
        QRandomGenerator random(3);
        for (int i = 0; i < 2; ++i) {
            // About 300 KB of PNG each: noise does not compress.
            QImage image(320, 240, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, random.generate());
            image.save(dir.filePath(u"assets/figure-%1.png"_s.arg(i)), "PNG");
        }
        const QStringList words = testsupport::syntheticProse(20000, 5).split(u' ');
        int paragraph = 0;
        for (qsizetype i = 0; i < words.size(); i += 100, ++paragraph) {
            if (paragraph % 20 == 0)
                text += u"## Part %1\n\n"_s.arg(paragraph / 20 + 1);
            text += words.mid(i, 100).join(u' ') + u"\n\n"_s;
            if (paragraph == 40 || paragraph == 140)
                text += u"![figure](assets/figure-%1.png)\n\n"_s.arg(paragraph == 40 ? 0 : 1);
        }
    }
};

struct Screen;
// The one screen of the run.
Screen *made = nullptr;
// How long the first surface took to make (the web engine's start), and the
// main thread's CPU in it.
double surfaceMakingMs = 0, surfaceMakingCpuMs = 0;

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Screen {
    Piece piece;
    QString draft;
    std::unique_ptr<PostEditorView> view;
    qint64 lastRenderMs = 0;
    int edits = 0;

    Screen()
    {
        draft = piece.text;
        PostEditorView::setReadingViewFactory([](QWidget *parent) {
            QElapsedTimer clock;
            clock.start();
            const double cpu = threadCpuMs();
            auto *surface = new ReadingSurface(parent);
            surfaceMakingMs = double(clock.nsecsElapsed()) / 1e6;
            surfaceMakingCpuMs = threadCpuMs() - cpu;
            return surface;
        });
        view = std::make_unique<PostEditorView>(PostEditorView::Inputs{.draftText = draft});
        const QString folder = piece.dir.path();
        view->setReadingRunner([folder](QString annotated, std::optional<QString>) {
            // A draft has no folder; the piece's images are found here.
            return R::runRenderer(QStringLiteral(PENNORA_RENDER_BINARY), annotated, folder);
        });
        view->resize(1000, 800);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        QApplication::processEvents();
    }

    // Flips to the page of a changed text; answers the milliseconds until
    // the page has loaded, or -1.
    double flipToReading()
    {
        // A new text each time, so the page is rendered and loaded anew.
        view->draftDidEdit(draft + u"\n\nEdit %1.\n"_s.arg(++edits));
        QElapsedTimer clock;
        clock.start();
        view->toggleReading();
        auto *surface = static_cast<ReadingSurface *>(view->readingView());
        // A web view goes while the application stands: torn down with it,
        // the view's widgets meet a half-gone application (that was the
        // segmentation fault at the end of the run).
        static const bool cleanedUp = [] {
            bench::atBenchEnd([] { delete std::exchange(made, nullptr); });
            return true;
        }();
        Q_UNUSED(cleanedUp);
        QEventLoop loop;
        bool ok = false;
        lastRenderMs = -1;
        QObject::connect(surface, &ReadingSurface::rendered, &loop, [this](qint64 ms) { lastRenderMs = ms; });
        QObject::connect(surface, &ReadingSurface::pageLoaded, &loop, [&](bool loaded) {
            ok = loaded;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!ok)
            return -1;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        return ms;
    }

    double flipBack()
    {
        QElapsedTimer clock;
        clock.start();
        view->toggleReading();
        // The text shown and its caret placed.
        QApplication::processEvents();
        return double(clock.nsecsElapsed()) / 1e6;
    }
};

Screen &screen()
{
    if (!made)
        made = new Screen;
    return *made;
}

// Serves pages by address, as the surface does, for the bare view.
class BarePages : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QHash<QUrl, QByteArray> pages;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto *buffer = new QBuffer(job);
        buffer->setData(pages.take(job->requestUrl()));
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
};

// A plain web view on the default profile: no page script, no channel, no
// navigation rule; the page comes under the reading scheme like the
// surface's.
struct BareView {
    BarePages *pages = nullptr;
    std::unique_ptr<QWebEngineView> view;
    int loads = 0;

    BareView()
    {
        ReadingSurface::registerScheme();
        pages = new BarePages(QWebEngineProfile::defaultProfile());
        QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(editor::ReadingPage::kScheme, pages);
        view = std::make_unique<QWebEngineView>();
        view->resize(1000, 800);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        QApplication::processEvents();
    }

    // The milliseconds from the load until it finished, or -1.
    double load(const QByteArray &page)
    {
        const QUrl url(QLatin1String(editor::ReadingPage::kScheme) + u":bare-%1"_s.arg(++loads));
        pages->pages.insert(url, page);
        QEventLoop loop;
        bool ok = false;
        QObject::connect(view.get(), &QWebEngineView::loadFinished, &loop, [&](bool loaded) {
            ok = loaded;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        view->load(url);
        loop.exec();
        return ok ? double(clock.nsecsElapsed()) / 1e6 : -1;
    }
};

BareView &bareView()
{
    static BareView *bare = [] {
        auto *made = new BareView;
        bench::atBenchEnd([made] { delete made; });
        return made;
    }();
    return *bare;
}

// The page the surface shows for the screen's text after edit (its render,
// untimed).
QByteArray pageAfterEdit(int edit)
{
    Screen &s = screen();
    const QString text = s.draft + u"\n\nEdit %1.\n"_s.arg(edit);
    const QString folder = s.piece.dir.path();
    const R::Rendered rendered = QCoro::waitFor(R::render(text, std::nullopt, [folder](QString annotated, auto) {
        return R::runRenderer(QStringLiteral(PENNORA_RENDER_BINARY), annotated, folder);
    }));
    return rendered.page.toUtf8();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_FirstFlipStartsTheWebEngine(benchmark::State &state)
{
    double render = 0;
    for (auto _ : state) {
        const double ms = screen().flipToReading();
        if (ms < 0)
            state.SkipWithError("the page did not load");
        state.SetIterationTime(ms / 1000);
        render = double(screen().lastRenderMs);
        screen().flipBack();
    }
    state.counters["render_ms"] = render;
    state.counters["surface_ms"] = surfaceMakingMs;
    state.counters["surface_cpu_ms"] = surfaceMakingCpuMs;
}
BENCHMARK(BM_FirstFlipStartsTheWebEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FlipToReading(benchmark::State &state)
{
    double render = 0;
    for (auto _ : state) {
        const double ms = screen().flipToReading();
        if (ms < 0)
            state.SkipWithError("the page did not load");
        state.SetIterationTime(ms / 1000);
        render += double(screen().lastRenderMs);
        state.PauseTiming();
        screen().flipBack();
        state.ResumeTiming();
    }
    state.counters["render_ms"] = render / double(state.iterations());
    state.counters["page_chars"] = double(screen().draft.size());
}
BENCHMARK(BM_FlipToReading)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FlipBackToWriting(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        screen().flipToReading();
        state.ResumeTiming();
        state.SetIterationTime(screen().flipBack() / 1000);
    }
}
BENCHMARK(BM_FlipBackToWriting)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A later flip and the bare view loading the same page, turn about; the
// iteration time is the flip's, the counters medians in milliseconds.
void BM_FlipAgainstBareWebView(benchmark::State &state)
{
    std::vector<double> flips, bares;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray page = pageAfterEdit(screen().edits + 1);
        const double bare = bareView().load(page);
        state.ResumeTiming();
        const double flip = screen().flipToReading();
        if (flip < 0 || bare < 0)
            state.SkipWithError("a page did not load");
        state.SetIterationTime(flip / 1000);
        flips.push_back(flip);
        bares.push_back(bare);
        state.PauseTiming();
        screen().flipBack();
        state.ResumeTiming();
    }
    state.counters["flip_ms"] = median(flips);
    state.counters["bare_ms"] = median(bares);
    state.counters["ratio_to_bare"] = median(flips) / median(bares);
}
BENCHMARK(BM_FlipAgainstBareWebView)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
