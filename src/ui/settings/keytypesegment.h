#pragma once

#include "profiles/settingstypes.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/settings/settingswidgets.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>

namespace profiles {

class SettingsModel;

} // namespace profiles

namespace ui::settings {

// The two-way choice of z.ai's key type. Every press reaches choose, also a
// press on the type already chosen.
class KeyTypeSegment : public chrome::RoundedPanel {
    Q_OBJECT
public:
    explicit KeyTypeSegment(std::shared_ptr<profiles::SettingsModel> model, QWidget *parent = nullptr);

    QAbstractButton *button(profiles::ZaiKeyType type) const;
    // SettingsModel::setZaiKeyType unless replaced.
    std::function<void(profiles::ZaiKeyType)> choose;

private:
    void refresh();

    std::shared_ptr<profiles::SettingsModel> m_model;
    QList<QAbstractButton *> m_buttons;
};

} // namespace ui::settings
