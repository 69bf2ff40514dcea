#pragma once
// The motion every view shares: the named curves, a critically damped
// spring, and property animations that start or retarget from where the
// value is now. Motion never holds up work: the state a view shows changes
// at once and only its drawing catches up.

#include <QByteArray>
#include <QEasingCurve>
#include <QObject>
#include <QPropertyAnimation>
#include <QVariant>

class QSequentialAnimationGroup;
class QVariantAnimation;
class QWidget;

namespace ui::chrome {

namespace Motion {

// A duration and a curve.
struct Timing {
    int durationMs;
    QEasingCurve curve;
};

// The standard cubic curves.
QEasingCurve easeInOutCurve();
QEasingCurve easeOutCurve();
QEasingCurve easeInCurve();

Timing easeInOut(int durationMs);
Timing easeOut(int durationMs);
Timing easeIn(int durationMs);

// The platform's default motion, for a change that names no curve of its
// own: an ease-in-out of standardMs.
inline constexpr int standardMs = 350;
Timing standard();

// A critically damped spring (damping fraction 1: it never overshoots) from
// 0 to 1, as a curve over the time it takes to settle. Its shape is the same
// for every response; only the settle time (springSettleMs) differs.
QEasingCurve springCurve();
// When a spring of that response is within a thousandth of its end.
int springSettleMs(double responseSeconds);
Timing spring(double responseSeconds);

// Animates target's property to end. An animation of the same property
// started here and still running is retargeted: it goes on from the value
// the property has now, never from its old start. The animation belongs to
// the target and is returned (it may be driven by tests); a duration of 0
// sets the value at once and returns null.
QPropertyAnimation *animateTo(QObject *target, const QByteArray &property, const QVariant &end, const Timing &timing);
// The animation animateTo keeps for that property, running or not, or null
// before its first run; it lives as long as the target.
QPropertyAnimation *keptAnimation(QObject *target, const QByteArray &property);

// Draws widget at that opacity. Below 1 an opacity effect on the widget
// alone does it (it renders only that widget's own subtree off screen, so it
// never goes on anything holding the text editor or a web view); at 1 the
// effect goes and the widget draws itself directly again.
void fade(QWidget *widget, qreal opacity);
// The opacity fade gives widget, 1 without an effect.
qreal fadeOf(const QWidget *widget);

} // namespace Motion

} // namespace ui::chrome
