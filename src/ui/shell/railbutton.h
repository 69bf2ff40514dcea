/*
 * Declares the rail's pane button, which keeps its own copy of the rail entry and exposes its
 * pane, hover and selection.
 */
#pragma once

#include "ui/shell/workspaceview.h"

#include <QAbstractButton>

namespace ui::shell {

// A pane button of the rail: only its symbol, its label as tooltip.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    RailButton(const WorkspaceView::RailEntry &entry, QWidget *parent = nullptr);
    WorkspaceView::Pane pane() const { return m_entry.pane; }
    bool isHovered() const { return m_hover; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Matches the fixed size the constructor sets, so layouts reserve exactly 44 by 44.
    QSize sizeHint() const override { return QSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    WorkspaceView::RailEntry m_entry;
    bool m_selected = false;
    bool m_hover = false;
};

} // namespace ui::shell
