// The transcript view over the mentor on the in-memory engine: a reply
// streamed in chunks into an open view, and a replayed session of 2,000 rows
// until its last rows are painted, then scrolled through; each beside a plain
// Qt baseline doing the same. And the pass bar's estimate of a Pass's prompt
// on a 100,000-word piece. And a paste of 10 MB into the New Post from
// Session sheet and into the composer, and Create Post with it.

#include "ui/mentor/newpostfromsessionsheet.h"
#include "ui/mentor/passbarview.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/mentor/transcriptrows.h"

#include "fakementor.h"
#include "faketransport.h"
#include "foundation/text.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "stallmeter.h"
#include "synthetichome.h"
#include "testutil.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using bench::FakeMentor;
using bench::kSession;
using bench::sessionUpdate;
using foundation::JSONValue;
using ui::mentor::SessionTranscriptView;

// The time at or under which the share p of the samples fall.
double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
}

// Main-thread time per chunk: the model's step, the view's update, and the
// event loop's turn with the layout and the paints the view asks for (at most
// one a frame); and the time of one full repaint of the view at the end.
// The baseline streams the same chunks through the model with no view open:
// what the view adds is the difference.
void streamChunks(benchmark::State &state, bool baseline)
{
    const int kChunks = int(state.range(0));
    FakeMentor mentor;
    for (int i = 0; i < 20; ++i)
        mentor.model->turns().appendRow(
            engine::SessionRow::text(QStringLiteral("Earlier reply %1 with **some** words.").arg(i),
                                     engine::SessionRow::Speaker::agent, engine::SessionRow::NoticeKind::plain),
            kSession);
    std::unique_ptr<QWidget> shown;
    if (baseline)
        shown = std::make_unique<QWidget>();
    else
        shown = std::make_unique<SessionTranscriptView>(*mentor.model, false, std::nullopt, std::nullopt);
    shown->resize(420, 800);
    shown->show();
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
        shown->repaint();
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
void BM_TranscriptStreamChunks(benchmark::State &state)
{
    streamChunks(state, false);
}
void BM_TranscriptStreamChunksBaseline(benchmark::State &state)
{
    streamChunks(state, true);
}
BENCHMARK(BM_TranscriptStreamChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(500)->Arg(5000);
BENCHMARK(BM_TranscriptStreamChunksBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(500)->Arg(5000);

// A session/load replaying 2,000 rows into the open view, until the view has
// painted its last rows; then every frame of a scroll from the end to the
// top, begun at once: the scroll, the event loop's turn (with the rows coming
// into sight built) and the view's repaint. The baseline replays the same
// session with no view and shows the rows' texts in a plain word-wrapping
// list view once it has landed.
void replay(benchmark::State &state, bool baseline)
{
    constexpr int kRows = 2000;
    FakeMentor mentor;
    std::unique_ptr<QWidget> shown;
    QStringListModel texts;
    if (baseline) {
        auto *list = new QListView;
        list->setWordWrap(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setModel(&texts);
        shown.reset(list);
    } else {
        shown = std::make_unique<SessionTranscriptView>(*mentor.model, false, std::nullopt, std::nullopt);
    }
    shown->resize(420, 800);
    shown->show();
    QApplication::processEvents();
    QScrollBar *bar = baseline ? static_cast<QListView *>(shown.get())->verticalScrollBar()
                               : static_cast<SessionTranscriptView *>(shown.get())->scrollArea()->verticalScrollBar();
    std::vector<JSONValue> history;
    for (int i = 0; i < kRows; ++i)
        history.push_back(
            i % 2 ? sessionUpdate(QStringLiteral("agent_message_chunk"),
                                  QStringLiteral("A reply of some length, number %1, with *a few* words "
                                                 "and a `code span`, wrapping over a line or two.")
                                      .arg(i))
                  : sessionUpdate(QStringLiteral("user_message_chunk"), QStringLiteral("Question %1?").arg(i)));
    std::vector<double> frameMs;
    for (auto _ : state) {
        const bool landed = mentor.replay(history);
        if (baseline) {
            QStringList shownTexts;
            for (const engine::SessionRow &row : mentor.model->turns().transcript(kSession)->rows)
                if (const auto *text = std::get_if<engine::SessionRow::Text>(&row.content))
                    shownTexts << text->text;
            texts.setStringList(shownTexts);
            static_cast<QListView *>(shown.get())->scrollToBottom();
        }
        QApplication::processEvents();
        shown->repaint();
        state.PauseTiming();
        if (!landed || mentor.model->turns().transcript(kSession)->rows.size() != kRows)
            state.SkipWithError("the replay did not land whole");
        QElapsedTimer frame;
        while (bar->value() > 0) {
            frame.start();
            bar->setValue(bar->value() - 120);
            QApplication::processEvents();
            shown->repaint();
            frameMs.push_back(double(frame.nsecsElapsed()) / 1e6);
        }
        state.ResumeTiming();
    }
    double total = 0;
    for (const double ms : frameMs)
        total += ms;
    state.counters["frames"] = double(frameMs.size());
    state.counters["mean_scroll_frame_ms"] = frameMs.empty() ? 0 : total / double(frameMs.size());
    state.counters["p99_scroll_frame_ms"] = percentile(frameMs, 0.99);
    state.counters["slowest_scroll_frame_ms"] = percentile(frameMs, 1.0);
}
void BM_TranscriptReplay(benchmark::State &state)
{
    replay(state, false);
}
void BM_TranscriptReplayBaseline(benchmark::State &state)
{
    replay(state, true);
}
BENCHMARK(BM_TranscriptReplay)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TranscriptReplayBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    posts.library().startWatching(home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(piece.id);
    model::EditorSession *session = posts.piece().session();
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
    posts.library().settleBackgroundWork();
}
BENCHMARK(BM_PassBarEstimate)->ArgName("typing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10 MB of prose in paragraphs. Arg step 0: Ctrl+V of it into the New Post
// from Session sheet's empty draft; 1: Create Post with it as the draft,
// into an empty Home (the piece written and selected and the sheet closed,
// as the sessions pane does); 2: Ctrl+V of it into the mentor's composer;
// 3: Create Post with the 10 MB on one line (its title then the whole
// text); 4 and 5: Ctrl+V of the 10 MB on one line into the sheet's empty
// draft and into the composer; 6: Return in the composer holding the 10 MB
// on one line, which sends it. The time is from the key or the click until
// the window answers (a timer posted behind it has run) and the field has
// painted. Counters medianMs, minMs and maxMs over the iterations;
// afterGapMs, the longest the loop then went unturned in the next second;
// whole, 1 when the draft, the composer, the new post.md or the sent
// prompt holds every pasted character.
void BM_TenMegabytesIntoTheMentorFields(benchmark::State &state)
{
    using namespace Qt::StringLiterals;
    const int step = int(state.range(0));
    QString text = testsupport::syntheticProseOfSize(10'000'000, 7);
    if (step >= 3)
        text.replace(u'\n', u' ');
    const bool creating = step == 1 || step == 3;
    const bool composer = step == 2 || step == 5 || step == 6;
    bench::AnswerTimes times;
    bool whole = true;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString home = dir.filePath(u"Home"_s);
        QDir().mkpath(home + u"/projects/Essays"_s);
        model::PostsModel posts;
        posts.library().startWatching(home);
        QCoro::waitFor(posts.rescan());
        std::unique_ptr<FakeMentor> mentor;
        std::unique_ptr<QWidget> shown;
        ui::chrome::HeldPlainTextField *field = nullptr;
        QPushButton *create = nullptr;
        if (composer) {
            mentor = std::make_unique<FakeMentor>();
            auto transcript =
                std::make_unique<SessionTranscriptView>(*mentor->model, false, std::nullopt, std::nullopt);
            field = transcript->composerField();
            shown = std::move(transcript);
        } else {
            auto sheet = std::make_unique<ui::mentor::NewPostFromSessionSheet>(
                creating ? text : QString(), [](const QString &) {},
                [&posts, &text, &shown]() -> std::optional<QString> {
                    if (!posts.piece().createAIPiece(text))
                        return u"not written"_s;
                    // Made: the sheet closes, as the sessions pane closes it.
                    shown->hide();
                    return std::nullopt;
                });
            field = sheet->editor();
            create = sheet->createButton();
            shown = std::move(sheet);
        }
        shown->resize(420, 600);
        shown->show();
        QApplication::processEvents();
        shown->repaint();
        if (!creating)
            QApplication::clipboard()->setText(text);
        field->setFocus();
        if (step == 6) {
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(field, &paste);
            bench::untilAnswered();
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (creating) {
            create->click();
        } else if (step == 6) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(field, &press);
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(field, &press);
        }
        bench::untilAnswered();
        shown->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.answers.append(seconds * 1000);
        state.PauseTiming();
        times.gaps.append(bench::longestGapOver(1000));
        if (creating) {
            const std::optional<QString> id = posts.piece().selectedPostID();
            whole =
                whole && id && testsupport::readText(home + u"/projects/posts/"_s + *id + u"/post.md"_s).endsWith(text);
        } else if (step == 6) {
            // The transcript keeps the whole prompt; its row shows a part.
            const engine::MentorTranscript *sent = mentor->model->turns().activeTranscript();
            whole = whole && sent && !sent->rows.isEmpty()
                    && std::get<engine::SessionRow::Text>(sent->rows.first().content).text == text;
        } else {
            whole = whole && field->wholeText() == text;
        }
        shown.reset();
        mentor.reset();
        posts.library().settleBackgroundWork();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    times.report(state);
    state.counters["whole"] = whole;
}
BENCHMARK(BM_TenMegabytesIntoTheMentorFields)
    ->ArgName("step")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
