/*
 * Defines the writing lock arm bar's actions and the writing lock seat's constructor. Start passes
 * the entry's goal to the arm action and dismiss calls the dismiss action; either does nothing
 * when its action is empty. A bare Escape that no shortcut took also dismisses. Edits go through
 * edit, which changes the entry and then redraws the field, unit label and unit buttons from it.
 */
#include "ui/focus/writinglockarmbar.h"

#include "ui/chrome/motion.h"
#include "ui/focus/writinglockseat.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace ui::focus {

void WritingLockArmBar::start()
{
    if (m_arm)
        m_arm(m_entry.goal());
}

void WritingLockArmBar::dismiss()
{
    if (m_dismiss)
        m_dismiss();
}

void WritingLockArmBar::keyPressEvent(QKeyEvent *event)
{
    // Reached only when no window shortcut took the key (the window is not
    // the active one).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    WritingLockCapsule::keyPressEvent(event);
}

void WritingLockArmBar::edit(const std::function<void(::focus::ArmBarEntry &)> &change)
{
    change(m_entry);
    showEntry();
}

void WritingLockArmBar::showEntry()
{
    // The text is written only when it differs, so the caret and selection are left alone.
    if (m_field->text() != m_entry.fieldText())
        m_field->setText(m_entry.fieldText());
    m_unitLabel->setText(QString::fromLatin1(m_entry.unit().label));
    m_wordsButton->setChosen(!m_entry.minutes());
    m_minutesButton->setChosen(m_entry.minutes());
}

WritingLockSeat::WritingLockSeat(::focus::WritingLockState &lock, WritingLockArmBar::Arm arm, QWidget *area)
    : QWidget(area), m_lock(&lock), m_arm(std::move(arm))
{
    // Watching the area lets the seat follow it, and each lock signal below reruns refresh.
    area->installEventFilter(this);
    for (auto signal : {&::focus::WritingLockState::isLockedChanged, &::focus::WritingLockState::showsArmBarChanged,
                        &::focus::WritingLockState::runChanged, &::focus::WritingLockState::nowChanged,
                        &::focus::WritingLockState::completionNoteChanged})
        connect(&lock, signal, this, &WritingLockSeat::refresh);
    refresh();
}

} // namespace ui::focus
