/*
 * Builds the shared timings: cubic Bézier curves ending at (1,1), and a spring curve that maps
 * progress through a critically damped response scaled to land on exactly 1. animateTo drives one
 * kept animation per target and property, obtained through findAnimation and animationFor and
 * reused, so a new end restarts from the current value. fade adds, updates or removes an opacity
 * effect on the widget.
 */
#include "ui/chrome/motion.h"

#include "ui/chrome/motion_p.h"

#include <QGraphicsOpacityEffect>
#include <QPointF>
#include <QPropertyAnimation>
#include <QWidget>
#include <cmath>
#include <numbers>
#include <utility>

namespace ui::chrome::Motion {

namespace {

// The spring's curve is the same shape for every response once its time is
// measured in settle times: x(t) = 1 - (1 + wt) e^(-wt) reaches 0.999 at
// wt = settleOmegaT, whatever w is.
constexpr double settleOmegaT = 9.23341;

double criticallyDamped(double omegaT)
{
    return 1.0 - (1.0 + omegaT) * std::exp(-omegaT);
}

qreal springProgress(qreal progress)
{
    // At or past the end it returns exactly 1 instead of the curve's value.
    if (progress >= 1.0)
        return 1.0;
    // Dividing by the response at the settle point (0.999) makes the curve end at exactly 1.
    return criticallyDamped(settleOmegaT * progress) / criticallyDamped(settleOmegaT);
}

QEasingCurve cubic(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The start is implied at (0,0); the last point pins the end at (1,1).
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

} // namespace

QEasingCurve easeInOutCurve()
{
    return cubic(QPointF(0.42, 0), QPointF(0.58, 1));
}

QEasingCurve easeOutCurve()
{
    return cubic(QPointF(0, 0), QPointF(0.58, 1));
}

QEasingCurve easeInCurve()
{
    return cubic(QPointF(0.42, 0), QPointF(1, 1));
}

Timing easeInOut(int durationMs)
{
    return {durationMs, easeInOutCurve()};
}

Timing easeOut(int durationMs)
{
    return {durationMs, easeOutCurve()};
}

Timing easeIn(int durationMs)
{
    return {durationMs, easeInCurve()};
}

Timing standard()
{
    return easeInOut(standardMs);
}

QEasingCurve springCurve()
{
    QEasingCurve curve;
    curve.setCustomType(springProgress);
    return curve;
}

int springSettleMs(double responseSeconds)
{
    // Angular frequency from the response: 0.5 s gives w = 4π ≈ 12.57 rad/s.
    const double omega = 2 * std::numbers::pi / responseSeconds;
    // 9.23341 / 12.57 ≈ 0.735 s, so a 0.5 s response settles in 735 ms.
    return int(std::lround(settleOmegaT / omega * 1000));
}

Timing spring(double responseSeconds)
{
    return {springSettleMs(responseSeconds), springCurve()};
}

QPropertyAnimation *animateTo(QObject *target, const QByteArray &property, const QVariant &end, const Timing &timing)
{
    QPropertyAnimation *animation = findAnimation(target, property);
    const bool running = animation && animation->state() == QAbstractAnimation::Running;
    // A running animation already headed to this end is left alone, so repeated calls do not
    // restart it.
    if (running && animation->endValue() == end)
        return animation;
    if (animation)
        animation->stop();
    // A zero or negative duration sets the value at once, after the stop above so no running
    // animation overwrites it.
    if (timing.durationMs <= 0) {
        target->setProperty(property.constData(), end);
        return nullptr;
    }
    animation = animationFor(target, property);
    // Starts from the property's present value, so a half-run animation is retargeted without a
    // jump.
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(end);
    animation->setDuration(timing.durationMs);
    animation->setEasingCurve(timing.curve);
    animation->start();
    return animation;
}

void fade(QWidget *widget, qreal opacity)
{
    if (opacity >= 1) {
        // setGraphicsEffect(nullptr) deletes the widget's effect, so fadeOf then reads 1.
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        // The widget takes ownership of the effect when it is set.
        effect = new QGraphicsOpacityEffect;
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

qreal fadeOf(const QWidget *widget)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QPropertyAnimation *keptAnimation(QObject *target, const QByteArray &property)
{
    return findAnimation(target, property);
}

} // namespace ui::chrome::Motion
