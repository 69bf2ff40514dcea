/*
 * Turns the writing lock's state into what its controls show. The arm bar's field text is parsed
 * per unit into an amount and a goal, and the unit buttons and steppers rewrite that text. The
 * seat, the dot and the readout's progress are read from a WritingLockState or a run.
 */
#include "focus/writinglock.h"

#include <algorithm>

namespace focus {

// These are static locals, so the returned reference stays valid. Words: default 250, step 50,
// within 1 to 1000. Minutes: default 5, step 5, within 1 to 60.
const ArmBarUnit &ArmBarUnit::of(bool minutes)
{
    static const ArmBarUnit words{250, 50, 1, 1000, "WORDS"};
    static const ArmBarUnit mins{5, 5, 1, 60, "MIN"};
    return minutes ? mins : words;
}

std::pair<int, bool> ArmBarEntry::parsedAmount() const
{
    const ArmBarUnit &u = unit();
    return {WritingGoal::clampedAmount(m_fieldText, u.fallback, u.lowest, u.highest), m_minutes};
}

WritingGoal ArmBarEntry::goal() const
{
    const auto [amount, minutes] = parsedAmount();
    return {minutes ? WritingGoal::Kind::minutes : WritingGoal::Kind::words, amount};
}

void ArmBarEntry::selectUnit(bool minutes)
{
    m_minutes = minutes;
    m_fieldText = QString::number(unit().fallback);
}

void ArmBarEntry::normalizeField()
{
    m_fieldText = QString::number(parsedAmount().first);
}

void ArmBarEntry::stepDown()
{
    step(-unit().step);
}

void ArmBarEntry::stepUp()
{
    step(unit().step);
}

void ArmBarEntry::step(int by)
{
    // Example: minutes at "3" stepping down gives 1, not -2; words at "980" stepping up gives
    // 1000.
    const int value = std::min(std::max(parsedAmount().first + by, 1), unit().highest);
    m_fieldText = QString::number(value);
}

SeatShows seatShows(const WritingLockState &lock)
{
    // The checks run in this order, so the arm bar wins only while unlocked, and a lingering note
    // shows only when neither the arm bar nor a locked run does.
    if (lock.showsArmBar() && !lock.isLocked())
        return SeatShows::armBar;
    if (lock.isLocked() && lock.run())
        return SeatShows::readout;
    if (lock.completionNote())
        return SeatShows::note;
    return SeatShows::nothing;
}

bool dotShown(bool isLocked, bool showsArmBar, bool showsProse)
{
    return !isLocked && !showsArmBar && showsProse;
}

double readoutProgress(const WritingGoalRun &run, qint64 clockMs)
{
    if (run.goal.kind == WritingGoal::Kind::minutes) {
        const double elapsed = std::max<qint64>(0, clockMs - run.armedClockMs) / 1000.0;
        // Example: a 25-minute goal after 750 s gives 750 / 1500 = 0.5.
        const double fraction = elapsed / (run.goal.count * 60.0);
        return fraction < 1 ? fraction : 1;
    }
    // Text deleted since arming counts as 0 written, not as negative progress.
    const double written = double(std::max<qint64>(0, run.wordsWritten()));
    return std::min(written / run.goal.count, 1.0);
}

} // namespace focus
