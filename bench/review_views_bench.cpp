// The review panes: the learnings pane over a Home of 5,000 Learnings, from
// creation to its first painted rows (target: under 200 ms) with the longest
// time the main thread went without its event loop meanwhile (target: under
// 50 ms, the folder being read on a worker); and the trends pane over 2,000
// captured pieces, built with its four charts and painted once (target:
// under 300 ms).
#include "model/postsmodel.h"
#include "stallmeter.h"
#include "testutil.h"
#include "ui/review/learningspaneview.h"
#include "ui/review/trendspaneview.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using library::Post;

constexpr int learningCount = 5000;
constexpr int captureCount = 2000;

// 5,000 Learnings over three types, about half with a problem, some promoted
// and some dismissed.
const QString &learningsHome()
{
    static QTemporaryDir dir;
    static const QString home = [] {
        const QString path = dir.path() + "/Home";
        const QStringList types = {"posts", "outlines", "notes"};
        testsupport::writeFile(path + "/learnings/pass-counts.json", R"({"outlines":3,"posts":4})");
        for (int i = 0; i < learningCount; ++i) {
            QString frontmatter = QString("pattern: Pattern number %1 about the writing\n").arg(i);
            if (i % 2 == 0)
                frontmatter += "problem: The sentence circles the point several times before it lands, and the "
                               "reader loses the thread along the way.\n";
            if (i % 3 == 0)
                frontmatter += "promoted: 2026-11-20\n";
            if (i % 7 == 0)
                frontmatter += "dismissed_at_pass: 2\ndismiss_count: 1\n";
            const QString name = QString("2026%1%2-pattern-%3.md")
                                     .arg(1 + i % 12, 2, 10, QChar('0'))
                                     .arg(1 + i % 28, 2, 10, QChar('0'))
                                     .arg(i);
            testsupport::writeFile(path + "/learnings/" + types[i % 3] + "/" + name,
                                   ("---\n" + frontmatter + "---\n\nBody.\n").toUtf8());
        }
        return path;
    }();
    return home;
}

// Counts the paints of the list once it holds rows.
class FirstRowsPaint : public QObject {
public:
    explicit FirstRowsPaint(ui::review::LearningsPaneView &pane) : m_pane(pane)
    {
        pane.listView()->viewport()->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_pane.listView()->model()->rowCount() > 0)
            painted = true;
        return false;
    }

private:
    ui::review::LearningsPaneView &m_pane;
};

// One pane from creation to its first painted rows; answers the time and the
// longest stall of the main thread.
std::pair<double, double> learningsFirstPaint(const QString &home, double *rows = nullptr)
{
    bench::StallMeter stalls;
    stalls.start();
    QElapsedTimer timer;
    timer.start();
    ui::review::LearningsPaneView pane(home);
    FirstRowsPaint paints(pane);
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    pane.resize(900, 900);
    pane.show();
    testsupport::spinUntil([&] { return paints.painted; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    stalls.stop();
    if (rows)
        *rows = pane.listView()->model()->rowCount();
    return {seconds, stalls.longestMs()};
}

// The first pane of the process apart: it also pays for the fonts and the
// style, which the application has set up long before a pane is opened.
void BM_LearningsFirstPaint(benchmark::State &state)
{
    const QString &home = learningsHome();
    const double coldStall = learningsFirstPaint(home).second;
    double longest = 0;
    double rows = 0;
    for (auto _ : state) {
        const auto [seconds, stall] = learningsFirstPaint(home, &rows);
        state.SetIterationTime(seconds);
        longest = std::max(longest, stall);
    }
    state.counters["learnings"] = learningCount;
    state.counters["list_lines"] = rows;
    state.counters["max_main_stall_ms"] = longest;
    state.counters["first_pane_stall_ms"] = coldStall;
}
BENCHMARK(BM_LearningsFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The library model over 2,000 captured pieces, their dates spread over two
// years and some sharing a moment.
struct CapturedLibrary {
    QTemporaryDir dir;
    model::PostsModel model;
    QList<Post> posts;
    CapturedLibrary()
    {
        const QString home = dir.path() + "/Home";
        const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
        for (int i = 0; i < captureCount; ++i) {
            Post post;
            post.id = QString("piece-%1").arg(i);
            post.title = QString("Essay %1").arg(captureCount - i);
            const double phase = i / 100.0;
            post.firstDraftStats =
                Post::FirstDraftStats{start.addSecs(qint64(i / 2) * 9 * 3600),
                                      {std::sin(phase) * 0.5, 0.4 + 0.2 * std::cos(phase),
                                       0.5 + 0.3 * std::sin(phase / 3), 0.05 + 0.05 * std::cos(phase / 2)}};
            posts.append(post);
        }
        model.library().scanLibrary = [this](const QString &, const std::shared_ptr<library::PostScanCache> &) {
            return posts;
        };
        QDir().mkpath(home);
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
};

void BM_TrendsBuildAndPaint(benchmark::State &state)
{
    static CapturedLibrary library;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ui::review::TrendsPaneView pane(library.model.library());
        pane.resize(1200, 900);
        benchmark::DoNotOptimize(pane.grab());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["captures"] = double(library.model.library().posts().size());
}
BENCHMARK(BM_TrendsBuildAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
