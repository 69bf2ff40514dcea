/*
 * Builds the pulse as a looping sequence of two eased halves, full to dim and then dim to full.
 * Each half reports its current value as the opacity through one shared signal. Start and stop
 * both reset the opacity to full.
 */
#include "ui/chrome/pulse.h"

#include "ui/chrome/motion.h"

#include <QSequentialAnimationGroup>
#include <QVariant>
#include <QVariantAnimation>
#include <utility>

namespace ui::chrome::Motion {

// --- Pulse -----------------------------------------------------------------------

Pulse::Pulse(QObject *parent) : QObject(parent), m_group(new QSequentialAnimationGroup(this))
{
    for (const auto &[from, to] : {std::pair{1.0, dimOpacity}, std::pair{dimOpacity, 1.0}}) {
        auto *half = new QVariantAnimation(m_group);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(halfMs);
        half->setEasingCurve(easeInOutCurve());
        connect(half, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = value.toDouble();
            emit opacityChanged(m_opacity);
        });
        m_group->addAnimation(half);
    }
    // A loop count of -1 repeats the pair until stop is called.
    m_group->setLoopCount(-1);
}

bool Pulse::isRunning() const
{
    return m_group->state() == QAbstractAnimation::Running;
}

void Pulse::start()
{
    if (isRunning())
        return;
    m_opacity = 1.0;
    m_group->start();
}

void Pulse::stop()
{
    m_group->stop();
    // Emits only when the opacity actually moved, so stopping a pulse that already sits at full
    // sends no signal.
    if (m_opacity != 1.0) {
        m_opacity = 1.0;
        emit opacityChanged(m_opacity);
    }
}

QAbstractAnimation *Pulse::animation() const
{
    return m_group;
}

} // namespace ui::chrome::Motion
