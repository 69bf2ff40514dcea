/*
 * A rounded capsule for arming a writing goal: a words or minutes choice, an amount field between
 * minus and plus steppers, and a Start button. Button clicks and field edits feed the ArmBarEntry
 * value held here. The accessors hand out the child widgets so the seat can put keyboard focus in
 * the field and select its text.
 */
#pragma once

#include "focus/writinglock.h"
#include "focus/writinglockstate.h"
#include "ui/focus/writinglockbutton.h"
#include "ui/focus/writinglockcapsule.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace ui::focus {

class WritingLockArmBar : public WritingLockCapsule {
    Q_OBJECT
public:
    using Arm = std::function<void(const ::focus::WritingGoal &goal)>;
    WritingLockArmBar(Arm arm, std::function<void()> dismiss, QWidget *parent = nullptr);

    const ::focus::ArmBarEntry &entry() const { return m_entry; }
    QLineEdit *field() const { return m_field; }
    // Passing true gives the Minutes button and false the Words button.
    WritingLockButton *unitButton(bool minutes) const { return minutes ? m_minutesButton : m_wordsButton; }
    WritingLockButton *minusButton() const { return m_minus; }
    WritingLockButton *plusButton() const { return m_plus; }
    WritingLockButton *startButton() const { return m_start; }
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
    WritingLockButton *m_wordsButton;
    WritingLockButton *m_minutesButton;
    WritingLockButton *m_minus;
    WritingLockButton *m_plus;
    WritingLockButton *m_start;
    QLineEdit *m_field;
    QLabel *m_unitLabel;
};

} // namespace ui::focus
