#pragma once

#include <QComboBox>

namespace ui::settings {

// A menu picker that a turn of the wheel passes over: every change of it is
// written to the engine, so only a click or a key may make one.
class SettingsPicker : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace ui::settings
