/*
 * Paints a rounded card: a 1 px ring in the rule colour around a page-coloured fill, both with the
 * radius given at construction.
 */
#include "ui/settings/roundedpanel.h"

#include "ui/chrome/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace ui::settings {

using chrome::Palette;

// RoundedPanel

RoundedPanel::RoundedPanel(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    QPainterPath outer;
    outer.addRoundedRect(shape, m_radius, m_radius);
    QPainterPath inner;
    // The inner radius is one less than the outer radius, so the ring stays 1 px thick around the
    // corners as well.
    inner.addRoundedRect(shape.adjusted(1, 1, -1, -1), m_radius - 1, m_radius - 1);
    painter.fillPath(outer.subtracted(inner), Palette::rule());
    painter.fillPath(inner, Palette::page());
}

} // namespace ui::settings
