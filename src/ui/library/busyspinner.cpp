/*
 * Draws a small spinner of 12 spokes whose opacity rises around the circle. A 50 ms timer turns it
 * 30 degrees per tick and repaints, running only while the widget is shown.
 */
#include "ui/library/busyspinner.h"

#include "ui/chrome/palette.h"
#include "ui/library/libraryglyphs.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    // The size is fixed to the 28 by 28 hint.
    setFixedSize(sizeHint());
    m_tick.setInterval(50);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // Twelve ticks make a full turn, 600 ms per revolution; the modulo keeps the angle in 0 to
        // 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent *event)
{
    // The timer runs only while shown, so a hidden spinner costs no repaints.
    m_tick.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_tick.stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect().center());
    painter.rotate(m_angle);
    for (int i = 0; i < 12; ++i) {
        QColor colour = Palette::inkMuted();
        // Alpha climbs linearly from 0.15 on the first spoke to 1.0 on the twelfth; each spoke
        // spans radius 6 to 11, inside the 14 half-width.
        colour.setAlphaF(0.15 + 0.85 * i / 11.0);
        painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -6), QPointF(0, -11));
        painter.rotate(30);
    }
}

} // namespace ui::library
