#pragma once
// The rules behind the Dedu Duvodo controls, without a window: what the
// seat and the dot show, the arm bar's amount entry and the readout's
// progress.

#include "focus/writinglockstate.h"

#include <QString>

namespace focus {

// One unit of the arm bar: its default amount, its step, its bounds and the
// label beside the field.
struct ArmBarUnit {
    int fallback;
    int step;
    int lowest;
    int highest;
    const char *label;

    static const ArmBarUnit &of(bool minutes);
};

// What the arm bar holds while it is shown: the unit and the amount as
// typed. Each time the arm bar comes up it starts at words with "250".
class ArmBarEntry {
public:
    bool minutes() const { return m_minutes; }
    const QString &fieldText() const { return m_fieldText; }
    const ArmBarUnit &unit() const { return ArmBarUnit::of(m_minutes); }
    void setFieldText(const QString &text) { m_fieldText = text; }

    // The amount the field spells within the unit's bounds, else the
    // unit's default; the flag is true for minutes.
    std::pair<int, bool> parsedAmount() const;
    WritingGoal goal() const;
    // The unit buttons: the unit chosen and its default typed in, also when
    // that unit was chosen already.
    void selectUnit(bool minutes);
    // Return in the field: the field shows the amount that Start would arm.
    void normalizeField();
    // The steppers: one step from the parsed amount, held within 1 and the
    // unit's upper bound; no snapping to multiples of the step.
    void stepDown();
    void stepUp();

private:
    void step(int by);

    bool m_minutes = false;
    QString m_fieldText = QStringLiteral("250");
};

// The seat shows at most one of these.
enum class SeatShows { nothing, armBar, readout, note };
SeatShows seatShows(const WritingLockState &lock);

// The dot that opens the arm bar: only while no block runs, the arm bar is
// down and the open text shows as prose.
bool dotShown(bool isLocked, bool showsArmBar, bool showsProse);

// How far the run has come at that clock reading, from 0 to 1: time for a
// minutes goal, words written for a words goal (none below the baseline).
double readoutProgress(const WritingGoalRun &run, qint64 clockMs);
// The readout's value turns to the accent from four fifths of the way.
constexpr double readoutAccentFrom = 0.8;
inline bool readoutAccented(double progress)
{
    return progress >= readoutAccentFrom;
}

} // namespace focus
