// The library column over a 3,000-piece Home (40 projects of 75 pieces of
// 1,500 words): the first paint of the grouped column, the column's share of
// a rescan that changed one piece, one scrolled frame, and the longest time
// the main thread went without running its event loop while a query was
// typed a key at a time and its results came in (target: under 50 ms).
// The archive pane over 10,000 archived pieces in 50 projects: its first
// rows against the library column's on the same library (target: within
// 2x), and folding a group of 2,000 rows (target: under 16 ms).
#include "model/postsmodel.h"
#include "stallmeter.h"
#include "synthetichome.h"
#include "testutil.h"
#include "threethousandhome.h"
#include "ui/library/archiveitemdelegate.h"
#include "ui/library/archivepaneview.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/librarylistview.h"
#include "ui/library/librarysearchrow.h"
#include "ui/library/postslibrarycolumn.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>

namespace {

using library::Post;
using ui::library::PostsLibraryColumn;

std::unique_ptr<PostsLibraryColumn> shownColumn(bench::ThreeThousandPieceHome &h)
{
    auto column = std::make_unique<PostsLibraryColumn>(h.path, &h.model);
    column->setAttribute(Qt::WA_DontShowOnScreen);
    column->resize(PostsLibraryColumn::columnWidth, 900);
    column->show();
    return column;
}

// Building the column and painting it once.
void BM_ColumnFirstPaint(benchmark::State &state)
{
    bench::ThreeThousandPieceHome &h = bench::threeThousandPieceHome();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto column = shownColumn(h);
        benchmark::DoNotOptimize(column->grab());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["pieces"] = double(h.model.library().posts().size());
}
BENCHMARK(BM_ColumnFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A rescan whose result differs from the shown library in one title: the
// time the column takes on the main thread to lay the new list over the old.
void BM_ColumnRescanOneChanged(benchmark::State &state)
{
    bench::ThreeThousandPieceHome &h = bench::threeThousandPieceHome();
    const QList<Post> original = h.model.library().posts();
    QList<Post> changed = original;
    changed[1500].title += QStringLiteral(" (revised)");
    std::mutex mutex;
    QList<Post> next;
    const model::PostsLibrary::ScanLibrary realScan = h.model.library().scanLibrary;
    h.model.library().scanLibrary = [&](const QString &, const std::shared_ptr<library::PostScanCache> &) {
        const std::lock_guard lock(mutex);
        return next;
    };
    QElapsedTimer timer;
    // Connected before the column, so it runs first; the stop runs after.
    const auto start = QObject::connect(&h.model.library(), &model::PostsLibrary::postsChanged, [&] { timer.start(); });
    auto column = shownColumn(h);
    qint64 took = 0;
    const auto stop =
        QObject::connect(&h.model.library(), &model::PostsLibrary::postsChanged, [&] { took = timer.nsecsElapsed(); });
    qint64 changedRows = 0;
    QObject::connect(
        column->groupedModel(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &top, const QModelIndex &bottom) { changedRows += bottom.row() - top.row() + 1; });
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        {
            const std::lock_guard lock(mutex);
            next = flip ? changed : original;
        }
        QCoro::waitFor(h.model.rescan());
        state.SetIterationTime(double(took) / 1e9);
    }
    QObject::disconnect(start);
    QObject::disconnect(stop);
    h.model.library().scanLibrary = realScan;
    {
        const std::lock_guard lock(mutex);
        next = original;
    }
    QCoro::waitFor(h.model.rescan());
    state.counters["changed_rows_per_rescan"] = double(changedRows) / double(state.iterations());
}
BENCHMARK(BM_ColumnRescanOneChanged)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// One frame of scrolling the grouped list by 120 px.
void BM_ColumnScrollFrame(benchmark::State &state)
{
    bench::ThreeThousandPieceHome &h = bench::threeThousandPieceHome();
    auto column = shownColumn(h);
    QListView *view = column->groupedView();
    column->grab();
    QScrollBar *bar = view->verticalScrollBar();
    QList<double> frames;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
        view->viewport()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        frames.append(ms);
        state.SetIterationTime(ms / 1e3);
    }
    std::sort(frames.begin(), frames.end());
    state.counters["p95_ms"] = frames[qsizetype(double(frames.size() - 1) * 0.95)];
    state.counters["rows"] = double(column->groupedModel()->rowCount());
}
BENCHMARK(BM_ColumnScrollFrame)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

// Typing a query a key every 60 ms, then waiting for its results: the
// longest gap in the main thread's event loop, repainting the column all the
// while.
void typeAndWait(benchmark::State &state, const QString &query)
{
    bench::ThreeThousandPieceHome &h = bench::threeThousandPieceHome();
    auto column = shownColumn(h);
    QLineEdit *field = column->searchRow()->field();
    bench::StallMeter stalls;
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        field->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        stalls.start();
        for (const QChar key : query) {
            field->insert(QString(key));
            column->repaint();
            testsupport::spinUntil([] { return false; }, 60);
        }
        testsupport::spinUntil(
            [&] {
                const auto area = column->listArea();
                return area == PostsLibraryColumn::ListArea::results || area == PostsLibraryColumn::ListArea::noMatch;
            },
            120000);
        column->repaint();
        stalls.stop();
        found = column->search().snapshot() ? column->search().snapshot()->results.size() : 0;
    }
    state.counters["found"] = double(found);
    state.counters["max_main_stall_ms"] = stalls.longestMs();
}

void BM_TypeQueryManyHits(benchmark::State &state)
{
    typeAndWait(state, QStringLiteral("river"));
}
BENCHMARK(BM_TypeQueryManyHits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TypeQueryNoHit(benchmark::State &state)
{
    typeAndWait(state, QStringLiteral("quokka"));
}
BENCHMARK(BM_TypeQueryNoHit)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 archived pieces in 50 projects (one of 2,000, 49 sharing the rest)
// and as many live ones under the same names, published straight into one
// library model: the disk scan is not what is measured here.
struct ArchiveLibrary {
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/Home");
    model::PostsModel model;
    static constexpr int projects = 50;
    static constexpr int archived = 10000;
    static constexpr int bigGroup = 2000;

    ArchiveLibrary()
    {
        QList<Post> posts;
        posts.reserve(2 * archived);
        for (int i = 0; i < archived; ++i) {
            const int project = i < bigGroup ? 0 : 1 + (i - bigGroup) % (projects - 1);
            for (const bool isArchived : {true, false}) {
                Post post;
                post.id = QStringLiteral("%1-piece-%2").arg(isArchived ? "old" : "new").arg(i, 5, 10, QChar(u'0'));
                post.title = QStringLiteral("Piece %1").arg(i, 5, 10, QChar(u'0'));
                post.project = QStringLiteral("Project %1").arg(project);
                post.isArchived = isArchived;
                posts.append(post);
            }
        }
        std::sort(posts.begin(), posts.end(), [](const Post &a, const Post &b) { return a.title < b.title; });
        QDir().mkpath(path);
        model.library().startWatching(path);
        model.library().watcher().stop();
        model.library().scanLibrary = [posts](const QString &, const std::shared_ptr<library::PostScanCache> &) {
            return posts;
        };
        QCoro::waitFor(model.rescan());
    }
};

ArchiveLibrary &archiveLibrary()
{
    static ArchiveLibrary *library = new ArchiveLibrary;
    return *library;
}

template<typename View>
void firstRows(benchmark::State &state, const std::function<View *()> &make, QSize size)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<View> view(make());
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(size);
        view->show();
        benchmark::DoNotOptimize(view->grab());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// The library column's first paint over the live half of the library.
void BM_ArchiveLibraryColumnFirstRows(benchmark::State &state)
{
    ArchiveLibrary &library = archiveLibrary();
    firstRows<PostsLibraryColumn>(
        state, [&] { return new PostsLibraryColumn(library.path, &library.model); },
        QSize(PostsLibraryColumn::columnWidth, 900));
    state.counters["pieces"] = double(library.model.library().posts().size());
}
BENCHMARK(BM_ArchiveLibraryColumnFirstRows)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The archive pane's first paint over the archived half.
void BM_ArchivePaneFirstRows(benchmark::State &state)
{
    ArchiveLibrary &library = archiveLibrary();
    firstRows<ui::library::ArchivePaneView>(
        state, [&] { return new ui::library::ArchivePaneView(&library.model, [] {}); }, QSize(760, 900));
    state.counters["pieces"] = double(library.model.library().posts().size());
}
BENCHMARK(BM_ArchivePaneFirstRows)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Folding and opening the 2,000-piece group, each with the frame that
// follows; counters: the slowest, the list's items and the most items one
// frame painted (what is in view, not the group: the rows are virtual).
class CountingDelegate : public ui::library::ArchiveItemDelegate {
public:
    mutable int paints = 0;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++paints;
        ArchiveItemDelegate::paint(painter, option, index);
    }
};

void BM_ArchiveFoldBigGroup(benchmark::State &state)
{
    ArchiveLibrary &library = archiveLibrary();
    ui::library::ArchivePaneView pane(&library.model, [] {});
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    pane.resize(760, 900);
    pane.show();
    pane.grab();
    QListView *view = pane.listView();
    CountingDelegate counting;
    view->setItemDelegate(&counting);
    // Folded once the list has settled, as after the writer's first look.
    testsupport::spinUntil([] { return false; }, 300);
    const QString big = QStringLiteral("Project 0");
    const QPoint top(20, 20);
    QList<double> frames;
    int items = 0;
    int painted = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        counting.paints = 0;
        pane.toggleCollapsed(big);
        // The list lays its items out on the next turns of the event loop,
        // then paints what is in view.
        while (view->indexAt(top).row() < 0 && timer.elapsed() < 1000)
            QApplication::processEvents();
        benchmark::DoNotOptimize(view->viewport()->grab());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        frames.append(ms);
        items = std::max(items, pane.itemModel()->rowCount());
        painted = std::max(painted, counting.paints);
        state.SetIterationTime(ms / 1e3);
    }
    view->setItemDelegate(pane.delegate());
    // The first fold after the pane was built, apart: it touches fresh memory.
    state.counters["first_ms"] = frames.first();
    state.counters["slowest_after_first_ms"] = *std::max_element(frames.cbegin() + 1, frames.cend());
    state.counters["list_items"] = double(items);
    state.counters["painted_items"] = double(painted);
}
BENCHMARK(BM_ArchiveFoldBigGroup)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
