/*
 * Paints the panel as one antialiased path of four arcs, filling and stroking it only for valid
 * colours. Each setter stores its value and asks for a repaint.
 */
#include "ui/chrome/roundedpanel.h"

#include <QPainter>
#include <QPainterPath>

namespace ui::chrome {

RoundedPanel::RoundedPanel(int radius, QColor fill, QColor border, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_bottomRight(radius), m_fill(std::move(fill)), m_border(std::move(border))
{}

void RoundedPanel::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void RoundedPanel::setBorder(const QColor &border)
{
    m_border = border;
    update();
}

void RoundedPanel::setSharpBottomRight(int radius)
{
    m_bottomRight = radius;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so a one-pixel edge falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // a is the radius of three corners and b that of the bottom-right. Each arc's box is a square
    // twice its radius, so with a at 8 the top-right arc sits in a 16 by 16 box against the right
    // edge. With b at 0, that corner's box collapses to the corner point.
    const qreal a = m_radius, b = m_bottomRight;
    path.moveTo(r.left() + a, r.top());
    path.arcTo(QRectF(r.right() - 2 * a, r.top(), 2 * a, 2 * a), 90, -90);
    path.arcTo(QRectF(r.right() - 2 * b, r.bottom() - 2 * b, 2 * b, 2 * b), 0, -90);
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * a, 2 * a, 2 * a), 270, -90);
    path.arcTo(QRectF(r.left(), r.top(), 2 * a, 2 * a), 180, -90);
    path.closeSubpath();
    if (m_fill.isValid())
        p.fillPath(path, m_fill);
    if (m_border.isValid()) {
        p.setPen(QPen(m_border, 1));
        p.drawPath(path);
    }
}

} // namespace ui::chrome
