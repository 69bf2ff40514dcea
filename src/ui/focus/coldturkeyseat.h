#pragma once
// The Dedu Duvodo controls over the writing area in focus mode: the dot at
// the bottom-trailing corner that brings up the arm bar, and the seat at the
// bottom centre that shows the arm bar, the readout of a running block or
// the note of a met goal. They keep no lock state of their own: they follow
// the writing lock and set only its arm bar flag; a goal is armed through
// the caller's arm action.

#include "focus/coldturkey.h"
#include "focus/writinglockstate.h"
#include "ui/focus/coldturkeyarmbar.h"
#include "ui/focus/coldturkeynote.h"
#include "ui/focus/coldturkeyreadout.h"

#include <QPointer>
#include <QWidget>

namespace ui::focus {

// Lies over the bottom centre of its parent, 46 above its bottom edge, and
// shows at most one of the arm bar, the readout and the note, fading each
// in and out.
class ColdTurkeySeat : public QWidget {
    Q_OBJECT
public:
    ColdTurkeySeat(::focus::WritingLockState &lock, ColdTurkeyArmBar::Arm arm, QWidget *area);

    ::focus::SeatShows showing() const { return m_showing; }
    // The view for what the seat shows; none while it shows nothing.
    QWidget *shown() const { return m_shown; }
    ColdTurkeyArmBar *armBar() const;
    ColdTurkeyReadout *readout() const;
    ColdTurkeyNote *note() const;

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
    ColdTurkeyArmBar::Arm m_arm;
    ::focus::SeatShows m_showing = ::focus::SeatShows::nothing;
    QPointer<QWidget> m_shown;
    QPointer<QWidget> m_keyboardBefore;
};

} // namespace ui::focus
