/*
 * Declares the arm bar, a capsule where the writer picks words or minutes, sets an amount in the
 * field or with the steppers, and starts or dismisses. The bar holds an ArmBarEntry that its
 * controls change. Start hands the entry's goal to the arm action given at construction, and
 * Escape calls the dismiss action. The accessors expose the entry and the child widgets.
 */
#pragma once

#include "focus/coldturkey.h"
#include "focus/writinglockstate.h"
#include "ui/focus/coldturkeybutton.h"
#include "ui/focus/coldturkeycapsule.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace ui::focus {

class ColdTurkeyArmBar : public ColdTurkeyCapsule {
    Q_OBJECT
public:
    using Arm = std::function<void(const ::focus::WritingGoal &goal)>;
    // Either action may be empty, and then start or dismiss does nothing.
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
    // Applies change to the entry, then redraws the field, unit label and unit buttons from it.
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

} // namespace ui::focus
