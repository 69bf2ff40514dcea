#pragma once

#include "ui/chrome/roundedpanel.h"

#include <QWidget>

namespace ui::focus {

// Paper on a rounded rectangle with a hairline border, the ground of the
// arm bar, the readout and the note.
class WritingLockCapsule : public chrome::RoundedPanel {
    Q_OBJECT
public:
    explicit WritingLockCapsule(QWidget *parent = nullptr);
};

} // namespace ui::focus
