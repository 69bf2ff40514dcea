/*
 * Declares the readout capsule. It keeps the last progress it showed so that progress() can return
 * it, and its bar is a private nested widget.
 */
#pragma once

#include "focus/writinglockstate.h"
#include "ui/focus/writinglockcapsule.h"

#include <QWidget>

class QLabel;

namespace ui::focus {

// The running goal: "120 / 250 words" or "12:34 left" over a thin bar.
class WritingLockReadout : public WritingLockCapsule {
    Q_OBJECT
public:
    explicit WritingLockReadout(QWidget *parent = nullptr);
    void showRun(const ::focus::WritingGoalRun &run, qint64 nowMs);
    double progress() const { return m_progress; }
    QLabel *valueLabel() const { return m_value; }
    QLabel *unitLabel() const { return m_unit; }

private:
    class Bar;
    QLabel *m_value;
    QLabel *m_unit;
    Bar *m_bar;
    // The last progress set by showRun; zero before any run is shown.
    double m_progress = 0;
};

} // namespace ui::focus
