#pragma once
// The Dedu Duvodo controls over the writing area in focus mode: the dot at
// the bottom-trailing corner that brings up the arm bar, and the seat at the
// bottom centre that shows the arm bar, the readout of a running block or
// the note of a met goal. They keep no lock state of their own: they follow
// the writing lock and set only its arm bar flag; a goal is armed through
// the caller's arm action.

#include "focus/coldturkey.h"
#include "focus/writinglockstate.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/roundedpanel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace model {
class PostsModel;
}

namespace ui::focus {

// Paper on a rounded rectangle with a hairline border, the ground of the
// arm bar, the readout and the note.
class ColdTurkeyCapsule : public chrome::RoundedPanel {
    Q_OBJECT
public:
    explicit ColdTurkeyCapsule(QWidget *parent = nullptr);
};

// A plain button drawn as its text only (a unit choice, a stepper) or as
// the accent-filled Start.
class ColdTurkeyButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { unit, stepper, start };
    ColdTurkeyButton(const QString &title, Look look, QWidget *parent = nullptr);
    // A unit button's choice: ink with the accent line, else muted.
    void setChosen(bool chosen);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    bool m_chosen = false;
};

class ColdTurkeyArmBar : public ColdTurkeyCapsule {
    Q_OBJECT
public:
    using Arm = std::function<void(const ::focus::WritingGoal &goal)>;
    ColdTurkeyArmBar(Arm arm, std::function<void()> dismiss, QWidget *parent = nullptr);

    const ::focus::ArmBarEntry &entry() const { return m_entry; }
    QLineEdit *field() const { return m_field; }
    ColdTurkeyButton *unitButton(bool minutes) const { return minutes ? m_minutesButton : m_wordsButton; }
    ColdTurkeyButton *minusButton() const { return m_minus; }
    ColdTurkeyButton *plusButton() const { return m_plus; }
    ColdTurkeyButton *startButton() const { return m_start; }
    QLabel *unitLabel() const { return m_unitLabel; }

    void start();
    void dismiss();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void edit(const std::function<void(::focus::ArmBarEntry &)> &change);
    void showEntry();

    ::focus::ArmBarEntry m_entry;
    Arm m_arm;
    std::function<void()> m_dismiss;
    ColdTurkeyButton *m_wordsButton;
    ColdTurkeyButton *m_minutesButton;
    ColdTurkeyButton *m_minus;
    ColdTurkeyButton *m_plus;
    ColdTurkeyButton *m_start;
    QLineEdit *m_field;
    QLabel *m_unitLabel;
};

// The running goal: "120 / 250 words" or "12:34 left" over a thin bar.
class ColdTurkeyReadout : public ColdTurkeyCapsule {
    Q_OBJECT
public:
    explicit ColdTurkeyReadout(QWidget *parent = nullptr);
    void showRun(const ::focus::WritingGoalRun &run, qint64 nowMs);
    double progress() const { return m_progress; }
    QLabel *valueLabel() const { return m_value; }
    QLabel *unitLabel() const { return m_unit; }

private:
    class Bar;
    QLabel *m_value;
    QLabel *m_unit;
    Bar *m_bar;
    double m_progress = 0;
};

// The note of a met goal, "● 250 words · 07:42".
class ColdTurkeyNote : public ColdTurkeyCapsule {
    Q_OBJECT
public:
    explicit ColdTurkeyNote(QWidget *parent = nullptr);
    void setText(const QString &text);
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_text;
};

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

// Lies over the bottom-trailing corner of its parent: a small dot that
// opens the arm bar, named on hover.
class ColdTurkeyDot : public QAbstractButton {
    Q_OBJECT
public:
    ColdTurkeyDot(::focus::WritingLockState &lock, model::PostsModel &model, QWidget *area);
    bool isHovered() const { return m_hover; }
    // The name beside the dot: there while hovered or still fading out, at
    // this opacity.
    bool labelShown() const;
    qreal labelOpacity() const;
    QSize sizeHint() const override;
    void openArmBar();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();
    void place();
    void setHover(bool hover);

    QPointer<::focus::WritingLockState> m_lock;
    QPointer<model::PostsModel> m_model;
    bool m_hover = false;
    // The hover's colour and label, eased in and out.
    chrome::Motion::AnimatedValue *m_hoverShown;
};

} // namespace ui::focus
