#include "ui/settings/settingspicker.h"

#include <QWheelEvent>

namespace ui::settings {

// SettingsPicker

void SettingsPicker::wheelEvent(QWheelEvent *event)
{
    // Left to the page behind, which may scroll.
    event->ignore();
}

} // namespace ui::settings
