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
// The running animation animateTo keeps for that property, or null.
QPropertyAnimation *runningAnimation(QObject *target, const QByteArray &property);

// Draws widget at that opacity. Below 1 an opacity effect on the widget
// alone does it (it renders only that widget's own subtree off screen, so it
// never goes on anything holding the text editor or a web view); at 1 the
// effect goes and the widget draws itself directly again.
void fade(QWidget *widget, qreal opacity);
// The opacity fade gives widget, 1 without an effect.
qreal fadeOf(const QWidget *widget);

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
};

// The endless fade of a dot: full to dim and back with an ease-in-out of
// halfMs each way, starting from full each time it starts.
class Pulse : public QObject {
    Q_OBJECT
public:
    static constexpr qreal dimOpacity = 0.35;
    static constexpr int halfMs = 550;

    explicit Pulse(QObject *parent = nullptr);
    qreal opacity() const { return m_opacity; }
    bool isRunning() const;
    // Starts from full opacity unless already running.
    void start();
    // Stops and returns to full opacity.
    void stop();
    QAbstractAnimation *animation() const;

signals:
    void opacityChanged(qreal opacity);

private:
    QSequentialAnimationGroup *m_group;
    qreal m_opacity = 1.0;
};

} // namespace Motion

} // namespace ui::chrome
