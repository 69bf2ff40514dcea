#pragma once
// The Dedu Duvodo controls over the writing area in focus mode: the dot at
// the bottom-trailing corner that brings up the arm bar, and the seat at the
// bottom centre that shows the arm bar, the readout of a running block or
// the note of a met goal. They keep no lock state of their own: they follow
// the writing lock and set only its arm bar flag; a goal is armed through
// the caller's arm action.

#include "focus/writinglock.h"
#include "focus/writinglockstate.h"
#include "ui/focus/writinglockarmbar.h"
#include "ui/focus/writinglocknote.h"
#include "ui/focus/writinglockreadout.h"

#include <QPointer>
#include <QWidget>

namespace ui::focus {

// Lies over the bottom centre of its parent, 46 above its bottom edge, and
// shows at most one of the arm bar, the readout and the note, fading each
// in and out.
class WritingLockSeat : public QWidget {
    Q_OBJECT
public:
    WritingLockSeat(::focus::WritingLockState &lock, WritingLockArmBar::Arm arm, QWidget *area);

    ::focus::SeatShows showing() const { return m_showing; }
    // The view for what the seat shows; none while it shows nothing.
    QWidget *shown() const { return m_shown; }
    WritingLockArmBar *armBar() const;
    WritingLockReadout *readout() const;
    WritingLockNote *note() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void fadeIn(QWidget *view, int ms);
    void fadeOut(QWidget *view, int ms);
    // Back to where the keyboard was before the arm bar took it, or, when
    // it was nowhere, to what takes it beneath the seat.
    void giveBackKeyboard();
    QWidget *keyboardBeneath() const;

    QPointer<::focus::WritingLockState> m_lock;
    WritingLockArmBar::Arm m_arm;
    ::focus::SeatShows m_showing = ::focus::SeatShows::nothing;
    QPointer<QWidget> m_shown;
    QPointer<QWidget> m_keyboardBefore;
};

} // namespace ui::focus
