// The transcript view over the mentor on the in-memory engine: a reply
// streamed in chunks into an open view, and a replayed session of 2,000 rows
// until its last rows are painted, then scrolled through. And the pass bar's
// estimate of a Pass's prompt on a 100,000-word piece.

#include "ui/mentor/passbarview.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/mentor/transcriptrows.h"

#include "fakementor.h"
#include "faketransport.h"
#include "foundation/text.h"
#include "library/poststore.h"
#include "synthetichome.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench::FakeMentor;
using bench::kSession;
using bench::sessionUpdate;
using foundation::JSONValue;
using ui::mentor::SessionTranscriptView;

// Main-thread time per chunk: the model's step, the view's update, and the
// event loop's turn with the layout and the paints the view asks for (at most
// one a frame); and the time of one full repaint of the view at the end.
void BM_TranscriptStreamChunks(benchmark::State &state)
{
    const int kChunks = int(state.range(0));
    FakeMentor mentor;
    for (int i = 0; i < 20; ++i)
        mentor.model->turns().appendRow(
            engine::SessionRow::text(QStringLiteral("Earlier reply %1 with **some** words.").arg(i),
                                     engine::SessionRow::Speaker::agent, engine::SessionRow::NoticeKind::plain),
            kSession);
    SessionTranscriptView view(*mentor.model, false, std::nullopt, std::nullopt);
    view.resize(420, 800);
    view.show();
    QApplication::processEvents();
    std::vector<JSONValue> chunks;
    for (int i = 0; i < kChunks; ++i)
        chunks.push_back(sessionUpdate(QStringLiteral("agent_message_chunk"), QStringLiteral("word%1 ").arg(i)));
    const QString method = QStringLiteral("session/update");
    double slowestMs = 0;
    double fullRepaintMs = 0;
    for (auto _ : state) {
        QElapsedTimer chunkTimer;
        for (const JSONValue &chunk : chunks) {
            chunkTimer.start();
            mentor.model->turns().handleNotification(method, chunk);
            // The view's own updates: layout once a frame and the paints it asks for.
            QApplication::processEvents();
            slowestMs = std::max(slowestMs, double(chunkTimer.nsecsElapsed()) / 1e6);
        }
        QElapsedTimer paint;
        paint.start();
        view.repaint();
        fullRepaintMs = std::max(fullRepaintMs, double(paint.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        mentor.model->turns().finishTurn(kSession);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["ms_per_chunk"] = benchmark::Counter(double(state.iterations() * kChunks) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["slowest_chunk_ms"] = slowestMs;
    state.counters["full_repaint_ms"] = fullRepaintMs;
}
BENCHMARK(BM_TranscriptStreamChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(500)->Arg(5000);

// A session/load replaying 2,000 rows into the open view, until the view has
// painted its last rows; then every frame of a scroll from the end to the
// top, begun at once while the older rows still fill in above: the scroll,
// the event loop's turn (with a block of older rows while they fill in) and
// the view's repaint.
void BM_TranscriptReplay(benchmark::State &state)
{
    constexpr int kRows = 2000;
    FakeMentor mentor;
    SessionTranscriptView view(*mentor.model, false, std::nullopt, std::nullopt);
    view.resize(420, 800);
    view.show();
    QApplication::processEvents();
    std::vector<JSONValue> history;
    for (int i = 0; i < kRows; ++i)
        history.push_back(
            i % 2 ? sessionUpdate(QStringLiteral("agent_message_chunk"),
                                  QStringLiteral("A reply of some length, number %1, with *a few* words "
                                                 "and a `code span`, wrapping over a line or two.")
                                      .arg(i))
                  : sessionUpdate(QStringLiteral("user_message_chunk"), QStringLiteral("Question %1?").arg(i)));
    const auto built = [&] { return view.findChildren<ui::mentor::TranscriptRowWidget *>().size(); };
    double slowestFrameMs = 0;
    double slowestFillingFrameMs = 0;
    double totalFrameMs = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        const bool landed = mentor.replay(history);
        QApplication::processEvents();
        view.repaint();
        state.PauseTiming();
        if (!landed || mentor.model->turns().transcript(kSession)->rows.size() != kRows)
            state.SkipWithError("the replay did not land whole");
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        QElapsedTimer frame;
        for (bool filling = built() < kRows; (filling || bar->value() > 0) && frames < 100000;
             filling = built() < kRows) {
            frame.start();
            bar->setValue(bar->value() - 120);
            QApplication::processEvents();
            view.repaint();
            const double ms = double(frame.nsecsElapsed()) / 1e6;
            slowestFrameMs = std::max(slowestFrameMs, ms);
            if (filling)
                slowestFillingFrameMs = std::max(slowestFillingFrameMs, ms);
            totalFrameMs += ms;
            ++frames;
        }
        state.ResumeTiming();
    }
    state.counters["frames"] = double(frames);
    state.counters["mean_scroll_frame_ms"] = frames ? totalFrameMs / double(frames) : 0;
    state.counters["slowest_scroll_frame_ms"] = slowestFrameMs;
    state.counters["slowest_frame_while_filling_ms"] = slowestFillingFrameMs;
}
BENCHMARK(BM_TranscriptReplay)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pass bar's estimate on a piece of 100,000 words (about 600,000
// characters), open in the library model, each working-out whole: the
// research/ check, the instruction, the grapheme count and the label. Arg 0:
// the bar made on the open piece (its first, whole count); 1: a letter typed
// in the middle of the piece or taken back, then the estimate worked out
// again. Target: under 5 ms. The last estimate is checked against a count of
// the whole prompt from scratch.
void BM_PassBarEstimate(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("Home"));
    QDir().mkpath(home);
    const library::Post piece = library::PostStore::createPiece(
        QStringLiteral("# Estimate\n\n") + testsupport::syntheticProse(100000, 11), QStringLiteral("Essays"),
        library::Post::ContentType::post, library::Post::Origin::writer, home);
    model::PostsModel posts;
    posts.startWatching(home);
    QCoro::waitFor(posts.rescan());
    posts.selectPiece(piece.id);
    model::EditorSession *session = posts.session();
    if (!session) {
        state.SkipWithError("the piece did not open");
        return;
    }
    FakeMentor mentor;
    const QString text = session->text();
    const qsizetype middle = text.indexOf(u' ', text.size() / 2);
    const QString typed = text.left(middle) + u'a' + text.mid(middle);
    std::unique_ptr<ui::mentor::PassBarView> bar;
    const bool typing = state.range(0) == 1;
    if (typing)
        bar = std::make_unique<ui::mentor::PassBarView>(&posts, *mentor.model, nullptr);
    qint64 keys = 0;
    for (auto _ : state) {
        if (typing) {
            state.PauseTiming();
            session->textDidChange(++keys % 2 ? typed : text);
            state.ResumeTiming();
            bar->refresh();
        } else {
            bar = std::make_unique<ui::mentor::PassBarView>(&posts, *mentor.model, nullptr);
        }
    }
    const QString prompt = engine::PassBarRules::instructionFor(
        engine::PassKind::pass1,
        {session->folderPath(), QFileInfo::exists(session->folderPath() + QStringLiteral("/research"))});
    const qint64 tokens =
        engine::PassBarRules::tokenEstimate(foundation::text::graphemeCount(prompt + session->text()));
    if (bar->estimate()->text() != engine::PassBarRules::estimateLabel(engine::PassKind::pass1, tokens, QLocale()))
        state.SkipWithError("the estimate is not the whole prompt's");
    state.counters["characters"] = double(session->text().size());
    bar.reset();
    posts.settleBackgroundWork();
}
BENCHMARK(BM_PassBarEstimate)->ArgName("typing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
