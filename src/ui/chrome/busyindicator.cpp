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
    // The twelve arcs are drawn once: a step then costs one small copy, not
    // an antialiased stroke, for as long as the wait lasts.
    const qreal ratio = devicePixelRatioF();
    if (m_frames.isEmpty() || m_framesRatio != ratio || m_frames.first().deviceIndependentSize() != QSizeF(size()))
        drawFrames(ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_frames.at(m_step));
}

void BusyIndicator::drawFrames(qreal ratio)
{
    m_frames.clear();
    m_framesRatio = ratio;
    const qreal pen = std::max(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    for (int step = 0; step < steps; ++step) {
        QPixmap frame(size() * ratio);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::inkMuted(), pen, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -step * (360 / steps) * 16, 270 * 16);
        m_frames.append(frame);
    }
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
