#pragma once

#include "profiles/settingspages.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

namespace ui::chrome {

class SelectedRowStrip;

} // namespace ui::chrome

namespace ui::settings {

// One row of the sidebar: the page's label, its tag, a tint when selected
// or hovered and the accent strip when selected.
class SettingsSidebarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSidebarButton(profiles::SettingsPage page, QWidget *parent = nullptr);

    profiles::SettingsPage page() const { return m_page; }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    bool isHovered() const { return m_hover; }
    chrome::SelectedRowStrip *strip() const { return m_strip; }
    // The tint behind the row now: ink at 0.10 selected, 0.06 hovered.
    std::optional<QColor> fill() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override {}

private:
    profiles::SettingsPage m_page;
    bool m_hover = false;
    chrome::SelectedRowStrip *m_strip;
};

} // namespace ui::settings
