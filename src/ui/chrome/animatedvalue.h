#pragma once

#include "ui/chrome/motion.h"

#include <QObject>
#include <QPropertyAnimation>

namespace ui::chrome {

namespace Motion {

// A value that follows its target through an animation: the number a view
// draws with while its state has already changed.
class AnimatedValue : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal value READ value WRITE assign NOTIFY valueChanged)
public:
    explicit AnimatedValue(qreal value, QObject *parent = nullptr);
    qreal value() const { return m_value; }
    // Jumps, stopping any animation.
    void setValue(qreal value);
    // Where the value goes; equal to value() when at rest.
    qreal target() const { return m_target; }
    // Moves to target with the timing, from where the value is now.
    void animateTo(qreal target, const Timing &timing);
    // The running animation, or null at rest.
    QPropertyAnimation *animation() const;
    bool isAnimating() const { return animation() != nullptr; }

signals:
    void valueChanged(qreal value);
    // The value reached its target through an animation.
    void settled();

private:
    void assign(qreal value);

    qreal m_value;
    qreal m_target;
    // The one animation of value, a child kept for this object's life.
    QPropertyAnimation *const m_animation;
};

} // namespace Motion

} // namespace ui::chrome
