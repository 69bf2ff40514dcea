#include "ui/chrome/busyindicator.h"

#include "ui/chrome/palette.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace ui::chrome {

namespace {
constexpr int steps = 12;
}

BusyIndicator::BusyIndicator(int size, QWidget *parent) : QWidget(parent), m_spin(new QTimer(this))
{
    setFixedSize(size, size);
    // One revolution in 0.9 s.
    m_spin->setInterval(900 / steps);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % steps;
        update();
    });
}

bool BusyIndicator::isSpinning() const
{
    return m_spin->isActive();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, width() / 8.0);
    painter.setPen(QPen(Palette::inkMuted(), pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    const int start = -m_step * (360 / steps) * 16;
    painter.drawArc(ring, start, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

} // namespace ui::chrome
