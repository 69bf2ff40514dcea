/*
 * Draws a fixed 44-pixel rail button by hand: a faint rounded tint on hover, a stronger tint with
 * a thin border ring when selected, and the entry's symbol centred at 16 pixels. Hover and
 * selection live in two flags, and each change repaints.
 */
#include "ui/shell/railbutton.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace ui::shell {

RailButton::RailButton(const WorkspaceView::RailEntry &entry, QWidget *parent) : QAbstractButton(parent), m_entry(entry)
{
    setObjectName(entry.label);
    setFixedSize(44, 44);
    setToolTip(entry.label);
    setAccessibleName(entry.label);
    setAttribute(Qt::WA_Hover);
    // With no focus policy the button never takes keyboard focus, even when clicked.
    setFocusPolicy(Qt::NoFocus);
}

void RailButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void RailButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void RailButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

void RailButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    QColor fill = chrome::Palette::ink();
    if (m_selected) {
        fill.setAlphaF(0.08);
        painter.fillPath(shape, fill);
        QColor border = chrome::Palette::inkMuted();
        border.setAlphaF(0.4);
        QPainterPath inner;
        inner.addRoundedRect(frame.adjusted(1, 1, -1, -1), 9, 9);
        // The border is the outer rounded shape minus one inset by a pixel, so only a 1-pixel ring
        // at 40% of the muted ink is filled.
        painter.fillPath(shape.subtracted(inner), border);
    } else if (m_hover) {
        fill.setAlphaF(0.06);
        painter.fillPath(shape, fill);
    }
    // A 16x16 box centred on the frame; on the 44x44 button it spans 14 to 30 on both axes.
    const QRectF symbol(frame.center() - QPointF(8, 8), QSizeF(16, 16));
    chrome::Symbols::paint(painter, m_entry.systemImage, symbol,
                           m_selected ? chrome::Palette::ink() : chrome::Palette::inkMuted(),
                           WorkspaceView::symbolWeight(m_entry.weight, m_selected));
}

} // namespace ui::shell
