// The sessions pane over a roster of 1,000 sessions on the in-memory engine:
// the pane's first paint, from its construction until it has painted once,
// and every frame of a scroll through the roster from the top to the end.

#include "ui/mentor/sessionspaneview.h"

#include "faketransport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using engine::MentorRoster;
using engine::MentorSessionModel;
using engine::SessionEntry;
using foundation::JSONValue;
using ui::mentor::SessionsPaneView;

// Roster size written by roster() and checked in the first-paint benchmark before timing starts.
constexpr int kSessions = 1000;

// Names of every length the roster holds: Pass labels over long titles,
// brainstorms, forks and plain sessions.
QList<SessionEntry> roster()
{
    // Sixteen words, so (i + w * 3) % 16 cycles through them.
    static const QStringList words{"salt",   "roads",   "of",      "the",    "northern", "coast", "and",   "their",
                                   "winter", "traders", "harbour", "lights", "over",     "marsh", "towns", "ferry"};
    QList<SessionEntry> entries;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    for (int i = 0; i < kSessions; ++i) {
        QStringList title;
        // Titles run from 2 to 16 words: i = 1 gives 2 + 7 = 9 words, and i = 2 gives 2 + 14 = 16.
        for (int w = 0; w < 2 + (i * 7) % 15; ++w)
            title << words[(i + w * 3) % words.size()];
        // The piece a session belongs to is the title's first three words, or fewer when the title
        // has only two.
        const QString piece = title.mid(0, 3).join(u' ');
        QString name;
        // Every fourth session takes each name shape in turn, so long, short and fixed names are
        // mixed through the whole list.
        switch (i % 4) {
        case 0: name = QStringLiteral("Pass %1 \u00b7 %2").arg(1 + i % 2).arg(title.join(u' ')); break;
        case 1: name = QStringLiteral("Brainstorm"); break;
        case 2: name = title.join(u' ') + QStringLiteral(" (fork)"); break;
        default: name = QStringLiteral("New Session"); break;
        }
        // Sessions with i divisible by 3 have no piece, and the start times are one hour apart.
        entries << SessionEntry{QStringLiteral("s-%1").arg(i), name,
                                i % 3 ? std::optional<QString>(piece) : std::nullopt, start.addSecs(i * 3600)};
    }
    return entries;
}

struct Mentor {
    Mentor()
    {
        // The roster is saved to the folder before the model is built, so the model finds these
        // 1,000 entries there.
        MentorRoster::save(roster(), folder.path());
        auto host = std::make_unique<engine::EngineHost>();
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        // Each transport the host makes is a fake with scripted answers, and it is also kept in
        // the transport field.
        host->makeTransport = [this](const QString &profile) {
            testsupport::FakeTransport::Script script;
            script.answer =
                JSONValue(JSONValue::Object{{QStringLiteral("agentInfo"),
                                             JSONValue::Object{{QStringLiteral("version"), QStringLiteral("1.4.2")}}}});
            script.answers.insert(QStringLiteral("session/load"),
                                  JSONValue(JSONValue::Object{{QStringLiteral("sessionId"), QStringLiteral("s-0")}}));
            transport = std::make_shared<testsupport::FakeTransport>(profile, script);
            return transport;
        };
        model = std::make_unique<MentorSessionModel>(std::move(host), QStringLiteral("/bin/true"), folder.path());
        // Blocks until the chat engine has started, so the panes are built over a running engine.
        QCoro::waitFor(model->chatEngine().start());
    }
    QTemporaryDir folder;
    std::shared_ptr<testsupport::FakeTransport> transport;
    std::unique_ptr<MentorSessionModel> model;
};

// Construction, show, the event loop's turn and one full paint of a new pane.
void BM_SessionsPaneFirstPaint(benchmark::State &state)
{
    Mentor mentor;
    // Stops the run early when the saved roster did not come back with exactly kSessions entries.
    if (mentor.model->sessionRoster().entries().size() != kSessions)
        state.SkipWithError("the roster did not load");
    double slowestMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SessionsPaneView pane(*mentor.model, nullptr, nullptr, std::nullopt, nullptr);
        pane.resize(1000, 760);
        pane.show();
        // The event loop's turn handles the show, and repaint() then paints the pane straight away
        // rather than scheduling it.
        QApplication::processEvents();
        pane.repaint();
        slowestMs = std::max(slowestMs, double(timer.nsecsElapsed()) / 1e6);
        // Hiding is left out of the timing, so each iteration's pane starts fresh when the next
        // one is built.
        state.PauseTiming();
        pane.hide();
        state.ResumeTiming();
    }
    state.counters["slowest_first_paint_ms"] = slowestMs;
}
BENCHMARK(BM_SessionsPaneFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

// Every frame of a scroll through the whole roster, 60 points a frame: the
// scroll, the event loop's turn and the roster's repaint.
void BM_SessionsRosterScroll(benchmark::State &state)
{
    Mentor mentor;
    SessionsPaneView pane(*mentor.model, nullptr, nullptr, std::nullopt, nullptr);
    pane.resize(1000, 760);
    pane.show();
    QApplication::processEvents();
    QListView *list = pane.rosterList();
    QScrollBar *bar = list->verticalScrollBar();
    double slowestFrameMs = 0;
    double totalFrameMs = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        QElapsedTimer frame;
        // Steps by 60 and never past the maximum: with a maximum of 1,000 the frames land on 0,
        // 60, …, 960, which is 17 frames.
        for (int value = 0; value <= bar->maximum(); value += 60) {
            frame.start();
            bar->setValue(value);
            QApplication::processEvents();
            // A synchronous repaint, so the frame's time includes painting the rows now in view.
            list->viewport()->repaint();
            const double ms = double(frame.nsecsElapsed()) / 1e6;
            slowestFrameMs = std::max(slowestFrameMs, ms);
            totalFrameMs += ms;
            ++frames;
        }
        // The return to the top is untimed, so every iteration scrolls the same distance from the
        // start.
        state.PauseTiming();
        bar->setValue(0);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["frames"] = double(frames);
    // The guard keeps the mean at zero when the bar has no range to scroll.
    state.counters["mean_frame_ms"] = frames ? totalFrameMs / double(frames) : 0;
    state.counters["slowest_frame_ms"] = slowestFrameMs;
}
BENCHMARK(BM_SessionsRosterScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
