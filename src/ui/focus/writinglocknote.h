#pragma once

#include "ui/focus/writinglockcapsule.h"

#include <QWidget>

class QLabel;

namespace ui::focus {

// The note of a met goal, "● 250 words · 07:42".
class WritingLockNote : public WritingLockCapsule {
    Q_OBJECT
public:
    explicit WritingLockNote(QWidget *parent = nullptr);
    void setText(const QString &text);
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_text;
};

} // namespace ui::focus
