/*
 * Implements the writing goal and lock: parsing a typed amount, a run's time left and readout, and
 * the lock's life cycle. arm records the text's word count and the boot-clock reading, locks,
 * hides the arm bar, and may request the kiosk and start the ticker. The ticker is a chain of
 * one-second waits that calls tick, which completes a met goal. complete unlocks, leaves the kiosk
 * and shows a note that fades after noteFadeMs. Generation counters make stale waits do nothing.
 */
#include "focus/writinglockstate.h"

#include "foundation/notify.h"
#include "library/draftstats.h"

#include <QRegularExpression>
#include <QTimer>
#include <cmath>
#include <ctime>

namespace focus {
namespace {

qint64 bootClockMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // CLOCK_BOOTTIME keeps counting through suspend and ignores wall-clock changes. The reading is
    // in whole milliseconds, with nanoseconds truncated.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Halves away from zero; what is not a finite number is 0.
qint64 roundedSeconds(double seconds)
{
    // Example: 2.5 gives 3, -2.5 gives -3, NaN gives 0.
    return std::isfinite(seconds) ? std::llround(seconds) : 0;
}

} // namespace

int WritingGoal::clampedAmount(const QString &text, int fallback, int lowest, int highest)
{
    // Anchored, not ^…$: $ also matches before a final line feed.
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    // The fallback is clamped too. Examples with fallback 250 and bounds 1 to 1000: "+12" gives
    // 12, " 12" fails the pattern and gives 250, "5000" gives 1000. Twenty nines match the pattern
    // but overflow toLongLong, which leaves 250. Clamping in qint64 before narrowing keeps the int
    // from overflowing.
    qint64 value = fallback;
    if (number.match(text).hasMatch()) {
        bool ok = false;
        const qint64 read = text.toLongLong(&ok);
        if (ok)
            value = read;
    }
    return int(std::clamp<qint64>(value, lowest, highest));
}

std::optional<qint64> WritingGoalRun::secondsLeft(qint64 clockMs) const
{
    if (goal.kind != WritingGoal::Kind::minutes)
        return std::nullopt;
    // Example: armed at 10000 ms for one minute, clock at 15400 ms: (70000 - 15400) / 1000 = 54.6,
    // rounded to 55.
    const double left = (armedClockMs + qint64(goal.count) * 60'000 - clockMs) / 1000.0;
    return std::max<qint64>(0, roundedSeconds(left));
}

std::pair<QString, QString> WritingGoalRun::progressLabel(qint64 clockMs) const
{
    if (goal.kind == WritingGoal::Kind::minutes)
        return {WritingLockState::clockText(secondsLeft(clockMs).value_or(0)), QStringLiteral("left")};
    // wordsWritten can be negative, which reads, for example, "-3 / 250".
    return {QStringLiteral("%1 / %2").arg(wordsWritten()).arg(goal.count), QStringLiteral("words")};
}

WritingLockState::Clock WritingLockState::systemClock()
{
    return {&bootClockMs, [](int ms, QObject *context, std::function<void()> action) {
                // Given a context, singleShot drops the action if the context is destroyed before
                // the wait ends.
                QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(action));
            }};
}

WritingLockState::WritingLockState(QObject *parent) : WritingLockState(systemClock(), parent) {}

WritingLockState::WritingLockState(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock))
{
    m_nowMs = m_clock.elapsedMs();
}

WritingLockState::~WritingLockState() = default;

void WritingLockState::setShowsArmBar(bool shows)
{
    foundation::storeAndNotify(*this, m_showsArmBar, shows, &WritingLockState::showsArmBarChanged);
}

void WritingLockState::setLocked(bool locked)
{
    foundation::storeAndNotify(*this, m_isLocked, locked, &WritingLockState::isLockedChanged);
}

void WritingLockState::arm(const WritingGoal &goal, const QString &text, const QDateTime &armedAt, bool startTicker)
{
    if (m_isLocked)
        return;
    // Baseline and current start at the same count, so wordsWritten starts at 0 however much the
    // text already holds.
    const qint64 words = library::DraftStats::wordCount(text);
    m_nowMs = m_clock.elapsedMs();
    m_run = WritingGoalRun{goal, armedAt, m_nowMs, words, words};
    emit runChanged();
    emit nowChanged();
    // The run is stored and announced before the lock flips, so a listener to isLockedChanged
    // already finds it.
    setLocked(true);
    setShowsArmBar(false);
    if (m_entersKiosk) {
        m_inKiosk = true;
        emit kioskRequested();
    }
    if (startTicker)
        this->startTicker();
}

void WritingLockState::updateGoalWords(const QString &text)
{
    // The countsWords check also guarantees that m_run holds a value before it is dereferenced.
    if (!countsWords())
        return;
    m_run->currentWords = library::DraftStats::wordCount(text);
    emit runChanged();
}

void WritingLockState::startTicker()
{
    // A chain of one-second waits; a new generation ends the old chain.
    const quint64 generation = ++m_tickerGeneration;
    m_ticking = true;
    std::function<void()> step;
    step = [this, generation] {
        if (generation != m_tickerGeneration)
            return;
        if (!m_isLocked) {
            m_ticking = false;
            return;
        }
        tick();
        if (generation == m_tickerGeneration && m_isLocked)
            startTicker();
    };
    m_clock.after(tickMs, this, std::move(step));
}

void WritingLockState::tick()
{
    if (!m_isLocked || !m_run)
        return;
    m_nowMs = m_clock.elapsedMs();
    emit nowChanged();
    const WritingGoal &goal = m_run->goal;
    // Example: a 25-minute goal is met once 1,500,000 ms have passed since arming; a 250-word goal
    // once 250 words were added.
    const bool met = goal.kind == WritingGoal::Kind::minutes
                         ? m_nowMs - m_run->armedClockMs >= qint64(goal.count) * 60'000
                         : m_run->wordsWritten() >= goal.count;
    if (met)
        complete();
}

void WritingLockState::complete()
{
    if (!m_run)
        return;
    // The run is copied before the reset so the note can still read its goal and arming time.
    const WritingGoalRun done = *m_run;
    ++m_tickerGeneration;
    m_ticking = false;
    // This leave asks for the earlier window state back; walkAway asks for no restore.
    if (std::exchange(m_inKiosk, false))
        emit kioskLeaveRequested(true);
    setLocked(false);
    m_run.reset();
    emit runChanged();
    // Elapsed time comes from the last tick's reading, not a fresh one. Example: armed at 0 and
    // completed at a tick reading 462400 gives 462.4 s, shown as "07:42".
    setNote(noteText(done.goal, (m_nowMs - done.armedClockMs) / 1000.0));
    // A newer note has its full time: the earlier fade no longer clears.
    const quint64 generation = ++m_fadeGeneration;
    m_clock.after(noteFadeMs, this, [this, generation] {
        if (generation == m_fadeGeneration)
            setNote(std::nullopt);
    });
}

void WritingLockState::walkAway()
{
    // exchange makes a second call do nothing.
    if (std::exchange(m_inKiosk, false))
        emit kioskLeaveRequested(false);
}

void WritingLockState::setNote(const std::optional<QString> &note)
{
    foundation::storeAndNotify(*this, m_completionNote, note, &WritingLockState::completionNoteChanged);
}

bool WritingLockState::isBlockedShortcut(int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    // Only these four modifiers are kept, and they must match exactly, so Ctrl+Shift+W passes and
    // the keypad flag never counts. Lowering the text makes Caps Lock irrelevant.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString c = text.toLower();
    if (held == (Qt::ControlModifier | Qt::MetaModifier))
        return key == Qt::Key_F || c == u"f";
    if (held == Qt::ControlModifier)
        return key == Qt::Key_W || c == u"w" || key == Qt::Key_N || c == u"n";
    return false;
}

bool WritingLockState::shouldSwallow(int key, const QString &text, Qt::KeyboardModifiers modifiers) const
{
    return isLocked() && isBlockedShortcut(key, text, modifiers);
}

QString WritingLockState::clockText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return two(s / 60) + u':' + two(s % 60);
    // Example: 125 gives "02:05" and 3725 gives "1:02:05"; the hours are not padded.
    return QString::number(s / 3600) + u':' + two(s % 3600 / 60) + u':' + two(s % 60);
}

QString WritingLockState::noteText(const WritingGoal &goal, double elapsedSeconds)
{
    const QString unit =
        goal.kind == WritingGoal::Kind::minutes ? QStringLiteral(" min · ") : QStringLiteral(" words · ");
    return QString::number(goal.count) + unit + clockText(roundedSeconds(elapsedSeconds));
}

} // namespace focus
