// A keystroke in the prose editor of the workspace, offscreen, with the engine
// status card over the lower-leading corner and without it, side by side:
// a letter typed and taken back, each followed by the repaint it causes. The
// card shows for everyone without the engine, so it must not make typing
// dearer (target: within 1.2x of the card hidden). And in focus mode, with
// the leading panel sliding and without, and with the rail's pill pulsing
// and standing still; with the mentor's pass bar shown and not. And opening
// a piece with the mentor's column shown and without it. And the CPU a key
// costs on a long piece, against a plain QPlainTextEdit window.
#include "app/state/appgatestate.h"
#include "fakementor.h"
#include "library/homelocation.h"
#include "library/poststore.h"
#include "paintcounter.h"
#include "panes/library/postspanecontent.h"
#include "synthetichome.h"
#include "testutil.h"
#include "ui/editor/posteditorview.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/library/focusoverlaypanel.h"
#include "ui/library/postspaneview.h"
#include "ui/mentor/passbarview.h"
#include "ui/shell/enginestatuspill.h"
#include "ui/shell/panemounts.h"
#include "ui/shell/workspaceview.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

using testsupport::spinUntil;

using testsupport::PaintCounter;

// One workspace for the whole run, with a 1,500-word piece open and the
// engine check failed.
struct TypingWorkspace {
    TypingWorkspace()
    {
        // Nothing of the run may reach the real home folder.
        qputenv("HOME", dir.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("home/.config").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("home/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", dir.filePath("home/.cache").toUtf8());
        const QString home = dir.filePath("Home");
        QDir().mkpath(home + "/projects");
        const library::Post piece =
            library::PostStore::createPiece("# Keystrokes\n\n" + testsupport::syntheticProse(1500, 7), "Essays",
                                            library::Post::ContentType::post, library::Post::Origin::writer, home);
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue("pennoraHome", library::HomeLocation::settingsText(home));
        pieceID = piece.id;
        longPieceID =
            library::PostStore::createPiece("# Long\n\n" + testsupport::syntheticProse(100000, 11), "Essays",
                                            library::Post::ContentType::post, library::Post::Origin::writer, home)
                .id;
        gate.settleHome(settings);
        view = std::make_unique<ui::shell::WorkspaceView>(gate, ui::shell::mountPanes());
        view->resize(1100, 720);
        view->show();
        spinUntil([&] { return gate.posts().library().posts().size() == 2; });
        QCoro::waitFor(gate.gateModel().check({dir.filePath("missing/hermes")}, false, dir.filePath("state"),
                                              std::chrono::seconds(5)));
        openPiece(pieceID);
    }
    ~TypingWorkspace()
    {
        view.reset();
        gate.posts().library().settleBackgroundWork();
    }
    ui::editor::ProseListTextView *textView() const
    {
        auto *pane = qobject_cast<ui::library::PostsPaneView *>(view->paneContent());
        auto *editor = pane ? qobject_cast<ui::editor::PostEditorView *>(pane->editor()) : nullptr;
        return editor ? editor->proseTextView()->textView() : nullptr;
    }
    // Opens the piece with the caret at the end of a paragraph in the lower
    // half of the text, where the card lies over the editor.
    void openPiece(const QString &id)
    {
        gate.posts().piece().selectPiece(id);
        spinUntil([&] {
            const model::EditorSession *session = gate.posts().piece().session();
            return session && session->target().id() == id && textView() != nullptr;
        });
        text = textView();
        text->setFocus();
        QTextCursor cursor = text->cursorForPosition(QPoint(text->viewport()->width() / 2, 500));
        cursor.movePosition(QTextCursor::EndOfBlock);
        text->setTextCursor(cursor);
        spinUntil([] { return false; }, 300);
    }
    // The mentor up on an in-memory engine, so its column shows the pass bar.
    bool startMentor()
    {
        engine::MentorSessionModel &mentor = gate.mentor();
        if (mentor.chatEngine().phase().which() == engine::MentorPhase::Case::idle) {
            bench::useInMemoryEngines(mentor.chatEngine().host(), engineTransport);
            mentor.chatEngine().setBinaryPath(QStringLiteral("/bin/true"));
            QCoro::waitFor(mentor.chatEngine().start());
            spinUntil([] { return false; }, 300);
        }
        return passBar() != nullptr;
    }
    ui::mentor::PassBarView *passBar() const { return view->findChild<ui::mentor::PassBarView *>(); }
    void key(int key, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(this->text, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(this->text, &release);
        // The repaint the keystroke asked for.
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    app::AppGateState gate;
    std::unique_ptr<ui::shell::WorkspaceView> view;
    ui::editor::ProseListTextView *text = nullptr;
    // 1,500 words, open between the benchmarks; and 100,000 words.
    QString pieceID;
    QString longPieceID;
    std::shared_ptr<testsupport::FakeTransport> engineTransport;
};

TypingWorkspace &typingWorkspace()
{
    static auto *workspace = new TypingWorkspace;
    return *workspace;
}

// Two keystrokes per iteration: a letter, then Backspace.
void BM_KeystrokeInTheEditor(benchmark::State &state)
{
    TypingWorkspace &w = typingWorkspace();
    const bool cardShown = state.range(0) != 0;
    w.view->setStatusCardExpanded(cardShown);
    spinUntil([] { return false; }, 200);
    if ((w.view->card() != nullptr) != cardShown) {
        state.SkipWithError("the card is not as asked");
        return;
    }
    PaintCounter cardPaints;
    PaintCounter editorPaints;
    if (w.view->card())
        w.view->card()->installEventFilter(&cardPaints);
    w.text->viewport()->installEventFilter(&editorPaints);
    for (auto _ : state) {
        w.key(Qt::Key_A, QStringLiteral("a"));
        w.key(Qt::Key_Backspace, QString());
    }
    w.text->viewport()->removeEventFilter(&editorPaints);
    if (w.view->card())
        w.view->card()->removeEventFilter(&cardPaints);
    state.counters["card_paints_per_key"] = double(cardPaints.count) / double(2 * state.iterations());
    state.counters["editor_paints_per_key"] = double(editorPaints.count) / double(2 * state.iterations());
}
BENCHMARK(BM_KeystrokeInTheEditor)->ArgName("card")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// True while a timed keystroke and its repaint run.
bool inTimedKeystroke = false;

// The two keystrokes, each timed to its repaint, at a writer's pace: whatever
// moves paints its frames between the keys. beforeEach runs at the start of
// every iteration. Reports the median and the 95th percentile.
void timeKeystrokesAtAWritersPace(benchmark::State &state, TypingWorkspace &w,
                                  const std::function<void()> &beforeEach = {})
{
    QList<double> samples;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (beforeEach)
            beforeEach();
        for (const auto &[key, text] :
             {std::pair{int(Qt::Key_A), QStringLiteral("a")}, std::pair{int(Qt::Key_Backspace), QString()}}) {
            timer.start();
            inTimedKeystroke = true;
            w.key(key, text);
            inTimedKeystroke = false;
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            samples.append(seconds * 1000);
            state.SetIterationTime(seconds);
            const qint64 pause = QDateTime::currentMSecsSinceEpoch() + 16;
            while (QDateTime::currentMSecsSinceEpoch() < pause)
                QApplication::processEvents(QEventLoop::AllEvents, 4);
        }
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p95ms"] = samples.isEmpty() ? 0 : samples[qsizetype(double(samples.size() - 1) * 0.95)];
    state.counters["p50ms"] = samples.isEmpty() ? 0 : samples[samples.size() / 2];
}

// The same two keystrokes in focus mode. Arg sliding 1: the leading focus
// panel slides in and out the whole time (its 0.2 s reveal, then its 0.15 s
// hide); 0: nothing moves, the panel hidden (shown 0) or standing fully in
// (shown 1). A keystroke costs more with the panel on screen at all, moving
// or not (its line is painted under the panel too), so sliding is weighed
// against both. Target: p95 of sliding within 1.2x of nothing moving. The
// counter frames_in_keys counts the slide's frames that fell inside a timed
// keystroke (the rest are painted between the keys).
void BM_KeystrokeWhileAPanelSlides(benchmark::State &state)
{
    TypingWorkspace &w = typingWorkspace();
    w.gate.setIsFocused(true);
    spinUntil([] { return false; }, 200);
    auto *panel = qobject_cast<ui::library::FocusOverlayPanel *>(w.view->focusPanel());
    if (!panel) {
        state.SkipWithError("no focus panel");
        w.gate.setIsFocused(false);
        return;
    }
    w.text->setFocus();
    const bool sliding = state.range(0) != 0;
    if (state.range(1) != 0) {
        panel->shown().setValue(1);
        spinUntil([] { return false; }, 100);
    }
    int slides = 0;
    int framesInKeys = 0;
    const QMetaObject::Connection frames =
        QObject::connect(&panel->shown(), &ui::chrome::Motion::AnimatedValue::valueChanged,
                         [&] { framesInKeys += int(inTimedKeystroke); });
    timeKeystrokesAtAWritersPace(state, w, [&] {
        if (sliding && !panel->shown().isAnimating()) {
            const bool in = panel->shown().value() < 0.5;
            panel->shown().animateTo(in ? 1 : 0,
                                     in ? ui::chrome::Motion::easeOut(ui::library::FocusOverlayPanel::revealMs)
                                        : ui::chrome::Motion::easeIn(ui::library::FocusOverlayPanel::hideMs));
            ++slides;
        }
    });
    QObject::disconnect(frames);
    state.counters["slides"] = slides;
    state.counters["frames_in_keys"] = framesInKeys;
    panel->shown().setValue(0);
    w.gate.setIsFocused(false);
    spinUntil([] { return false; }, 100);
}
BENCHMARK(BM_KeystrokeWhileAPanelSlides)
    ->ArgNames({"sliding", "shown"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->UseManualTime()
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

// The same two keystrokes with the rail's pill pulsing, as while the engine
// is checked at start-up (arg 1), against the pill standing still in its
// failed look (arg 0). Target: p95 of 1 within 1.2x of 0.
void BM_KeystrokeWhileThePillPulses(benchmark::State &state)
{
    TypingWorkspace &w = typingWorkspace();
    w.view->setStatusCardExpanded(false);
    const bool pulsing = state.range(0) != 0;
    ui::shell::EngineStatusPill *pill = w.view->pill();
    pill->setVisibility(pulsing ? app::EngineStatusSurface::Visibility::pulsing
                                : app::EngineStatusSurface::Visibility::failed);
    // Past the change of look.
    spinUntil([] { return false; }, 300);
    if (pill->isPulsing() != pulsing || !pill->isVisible()) {
        state.SkipWithError("the pill is not as asked");
        return;
    }
    w.text->setFocus();
    PaintCounter pillPaints;
    pill->installEventFilter(&pillPaints);
    timeKeystrokesAtAWritersPace(state, w);
    pill->removeEventFilter(&pillPaints);
    state.counters["pill_paints_per_key"] = double(pillPaints.count) / double(2 * state.iterations());
    // The engine check of the run failed.
    pill->setVisibility(app::EngineStatusSurface::Visibility::failed);
}
BENCHMARK(BM_KeystrokeWhileThePillPulses)
    ->ArgName("pulsing")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

// The two keystrokes on the 1,500-word piece and on one of 100,000 words,
// with the mentor's column showing the pass bar, whose estimate follows every
// change of the text (arg passBar 1; the mentor up on an in-memory engine),
// against the column's engine-missing notice (0). Target: p95 of 1 within
// noise of 0.
void BM_KeystrokeWithThePassBar(benchmark::State &state)
{
    TypingWorkspace &w = typingWorkspace();
    w.view->setStatusCardExpanded(false);
    const bool passBar = state.range(1) != 0;
    if (passBar ? !w.startMentor() : w.passBar() != nullptr) {
        state.SkipWithError("the pass bar is not as asked");
        return;
    }
    const bool longPiece = state.range(0) > 1500;
    if (longPiece)
        w.openPiece(w.longPieceID);
    w.text->setFocus();
    QLabel *estimate = passBar ? w.passBar()->estimate() : nullptr;
    const QString estimateBefore = estimate ? estimate->text() : QString();
    timeKeystrokesAtAWritersPace(state, w);
    // The estimate follows the text: five more characters make at least one
    // more token.
    if (estimate) {
        for (int i = 0; i < 5; ++i)
            w.key(Qt::Key_A, QStringLiteral("a"));
        if (estimate->text() == estimateBefore)
            state.SkipWithError("the estimate did not follow the text");
        for (int i = 0; i < 5; ++i)
            w.key(Qt::Key_Backspace, QString());
    }
    if (longPiece)
        w.openPiece(w.pieceID);
}
BENCHMARK(BM_KeystrokeWithThePassBar)
    ->ArgNames({"words", "passBar"})
    ->ArgsProduct({{1500, 100000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

// Notes the first paint of an editor's text whose document is longer than
// minCharacters.
class EditorPaintWatch : public QObject {
public:
    explicit EditorPaintWatch(int minCharacters) : m_minCharacters(minCharacters) {}
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted)
            if (auto *text = qobject_cast<ui::editor::ProseListTextView *>(watched->parent()))
                painted = watched == text->viewport() && text->document()->characterCount() > m_minCharacters;
        return false;
    }

private:
    int m_minCharacters;
};

// Opening the 100,000-word piece (from the 1,500-word one) until its editor
// has first painted, with the mentor's column shown and ready with the pass
// bar (arg mentor 1) and without the column (0); the window is 357 narrower
// without it, so the editor is as wide either way (counter editorWidth). The
// counter p50ms is the median. Target: 1 adds under 20 ms to 0.
void BM_OpenPieceWithTheMentorColumn(benchmark::State &state)
{
    TypingWorkspace &w = typingWorkspace();
    w.view->setStatusCardExpanded(false);
    if (!w.startMentor()) {
        state.SkipWithError("the mentor did not come up");
        return;
    }
    const bool mentorShown = state.range(0) != 0;
    const int pane = int(panes::PostsPaneLayout::mentorThreshold) + 86;
    const int editorWidth = pane - panes::PostsPaneLayout::mentorWidth - 1;
    w.view->resize(ui::shell::WorkspaceLayout::railWidth + (mentorShown ? pane : editorWidth), 720);
    spinUntil([] { return false; }, 300);
    auto *posts = qobject_cast<ui::library::PostsPaneView *>(w.view->paneContent());
    if (!posts || posts->columns() != panes::PostsPaneColumns{false, mentorShown}
        || (w.passBar() != nullptr) != mentorShown) {
        state.SkipWithError("the columns are not as asked");
        return;
    }
    EditorPaintWatch watch(100000);
    qApp->installEventFilter(&watch);
    QList<double> samples;
    QElapsedTimer timer;
    for (auto _ : state) {
        watch.painted = false;
        timer.start();
        w.gate.posts().piece().selectPiece(w.longPieceID);
        while (!watch.painted && timer.elapsed() < 10000)
            QApplication::processEvents();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        samples.append(seconds * 1000);
        state.SetIterationTime(seconds);
        state.counters["editorWidth"] = w.textView()->width();
        w.openPiece(w.pieceID);
    }
    qApp->removeEventFilter(&watch);
    std::sort(samples.begin(), samples.end());
    state.counters["p50ms"] = samples.isEmpty() ? 0 : samples[samples.size() / 2];
    w.view->resize(1100, 720);
    spinUntil([] { return false; }, 300);
    w.openPiece(w.pieceID);
}
BENCHMARK(BM_OpenPieceWithTheMentorColumn)
    ->ArgName("mentor")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The process's CPU per key on the 100,000-word piece, at a writer's pace: a
// letter and Backspace, each followed by what it posts and 16 ms of an idle
// event loop (waiting, not spinning), so the timers and the posted work a
// change starts count with it. Arg editor 1: the workspace's editor, with
// everything that follows a change of the text; 0: a plain QPlainTextEdit
// window of the editor's size on the same text, the baseline. The time (and
// the counter cpuMsPerKey) is CPU per key. Target: 1 within 2x of 0.
void BM_CpuPerKeyOnALongPiece(benchmark::State &state)
{
    TypingWorkspace &w = typingWorkspace();
    w.view->setStatusCardExpanded(false);
    w.openPiece(w.longPieceID);
    std::unique_ptr<QPlainTextEdit> plain;
    QWidget *target = w.text;
    if (state.range(0) == 0) {
        plain = std::make_unique<QPlainTextEdit>();
        plain->setPlainText(w.text->rawText());
        plain->resize(w.text->size());
        plain->show();
        spinUntil([] { return false; }, 300);
        QTextCursor cursor = plain->cursorForPosition(QPoint(plain->viewport()->width() / 2, 500));
        cursor.movePosition(QTextCursor::EndOfBlock);
        plain->setTextCursor(cursor);
        plain->activateWindow();
        plain->setFocus();
        target = plain.get();
    }
    const auto idle = [] {
        QEventLoop loop;
        QTimer::singleShot(16, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto key = [&](int key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
        idle();
    };
    double spent = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        key(Qt::Key_A, QStringLiteral("a"));
        key(Qt::Key_Backspace, QString());
        const double seconds = processCpuSeconds() - before;
        spent += seconds;
        state.SetIterationTime(seconds / 2);
    }
    state.counters["cpuMsPerKey"] = spent * 1000 / double(2 * state.iterations());
    plain.reset();
    w.openPiece(w.pieceID);
}
BENCHMARK(BM_CpuPerKeyOnALongPiece)
    ->ArgName("editor")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

} // namespace
