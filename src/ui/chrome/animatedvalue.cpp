#include "ui/chrome/animatedvalue.h"

#include "ui/chrome/motion_p.h"

namespace ui::chrome::Motion {

// --- AnimatedValue ---------------------------------------------------------------

AnimatedValue::AnimatedValue(qreal value, QObject *parent)
    : QObject(parent), m_value(value), m_target(value), m_animation(animationFor(this, "value"))
{
    connect(m_animation, &QAbstractAnimation::finished, this, &AnimatedValue::settled);
}

void AnimatedValue::setValue(qreal value)
{
    if (auto *running = animation())
        running->stop();
    m_target = value;
    assign(value);
}

void AnimatedValue::assign(qreal value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged(value);
}

void AnimatedValue::animateTo(qreal target, const Timing &timing)
{
    if (target == m_target && (isAnimating() || m_value == target))
        return;
    m_target = target;
    if (!Motion::animateTo(this, "value", target, timing))
        emit settled();
}

QPropertyAnimation *AnimatedValue::animation() const
{
    // Asked at every keystroke by some: held, not looked up among children.
    return m_animation->state() == QAbstractAnimation::Running ? m_animation : nullptr;
}

} // namespace ui::chrome::Motion
