#pragma once

#include "ui/chrome/workspacechrome.h"

#include <QLabel>
#include <QWidget>

namespace ui::settings {

// The caption above a field: mono 11, spaced, upper case, muted.
class SettingsFieldLabel : public QLabel {
    Q_OBJECT
public:
    explicit SettingsFieldLabel(const QString &text, QWidget *parent = nullptr);
};

} // namespace ui::settings
