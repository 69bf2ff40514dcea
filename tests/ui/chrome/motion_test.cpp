/*
 * Tests the motion helpers: named easing curves and their timings, a critically damped spring,
 * property animations kept one per object and property, an animated value, fades as graphics
 * effects and a looping pulse. Most tests move an animation by setting its current time by hand
 * instead of waiting on the event loop, so each value they check is exact and not tied to frame
 * timing. Dial gives animateTo a plain QObject property to read a start value from and write steps
 * into.
 */
#include "ui/chrome/animatedvalue.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/pulse.h"

#include <QGraphicsEffect>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ui::chrome;

namespace {

// A QObject with one animatable number.
class Dial : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal level READ level WRITE setLevel)
public:
    qreal level() const { return m_level; }
    void setLevel(qreal level) { m_level = level; }

private:
    // Starting at 0 matters: the interruption test animates from here without setting a start, and
    // expects the midway value to lie strictly between 0 and 100.
    qreal m_level = 0;
};

} // namespace

// Only the ends are held exact; the quarter and half points are held within 0.01 of the expected
// cubic values.
TEST(MotionTest, NamedCurvesAreTheStandardCubics)
{
    struct Case {
        const char *name;
        QEasingCurve curve;
        qreal atQuarter; // what the standard cubic gives at a quarter of the time
        qreal atHalf;
    };
    const Case cases[] = {
        {"ease-in-out", Motion::easeInOutCurve(), 0.129, 0.5},
        {"ease-out", Motion::easeOutCurve(), 0.378, 0.685},
        {"ease-in", Motion::easeInCurve(), 0.093, 0.315},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.curve.valueForProgress(0), 0);
        EXPECT_NEAR(c.curve.valueForProgress(0.25), c.atQuarter, 0.01);
        EXPECT_NEAR(c.curve.valueForProgress(0.5), c.atHalf, 0.01);
        EXPECT_DOUBLE_EQ(c.curve.valueForProgress(1), 1);
    }
    EXPECT_EQ(Motion::easeIn(150).durationMs, 150);
    // A change that names no curve moves with the platform's default.
    EXPECT_EQ(Motion::standard().durationMs, 350);
    EXPECT_EQ(Motion::standard().curve, Motion::easeInOutCurve());
}

TEST(MotionTest, CriticallyDampedSpringSettlesWithoutOvershoot)
{
    // Response 0.3 s: w = 2 pi / 0.3; within a thousandth of the end after
    // about 0.44 s.
    const Motion::Timing timing = Motion::spring(0.3);
    EXPECT_NEAR(timing.durationMs, 441, 1);
    // The settle time scales with the response, because the threshold fixes wt: (1 + wt) e^-wt =
    // 0.001 gives wt near 9.23, so 0.3 s gives about 441 ms and 0.6 s about 882 ms.
    EXPECT_NEAR(Motion::springSettleMs(0.6), 2 * timing.durationMs, 1);
    qreal previous = 0;
    // A hundred samples that never fall and never pass 1 show the curve has no overshoot or
    // wobble.
    for (int i = 1; i <= 100; ++i) {
        const qreal value = timing.curve.valueForProgress(i / 100.0);
        EXPECT_GE(value, previous) << i;
        EXPECT_LE(value, 1.0) << i;
        previous = value;
    }
    EXPECT_DOUBLE_EQ(timing.curve.valueForProgress(1), 1);
    // After one response period the spring x(t) = 1 - (1 + wt) e^-wt has
    // covered 1 - (1 + 2 pi) e^-2pi of the way.
    const qreal oneResponse = 300.0 / timing.durationMs;
    // Here 300 / 441 is about 0.68 of the progress, and 1 - (1 + 2 pi) e^-2pi is about 1 - 7.28 x
    // 0.00187, so about 0.986.
    EXPECT_NEAR(timing.curve.valueForProgress(oneResponse), 1 - (1 + 2 * M_PI) * std::exp(-2 * M_PI), 0.002);
}

TEST(MotionTest, AnimateToRunsFromTheCurrentValueWithItsTiming)
{
    Dial dial;
    dial.setLevel(10);
    // The start value is read from the property when the call is made, so the run goes from 10 to
    // 20.
    QPropertyAnimation *animation = Motion::animateTo(&dial, "level", 20.0, Motion::easeOut(200));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->startValue().toDouble(), 10);
    EXPECT_EQ(animation->endValue().toDouble(), 20);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(animation->easingCurve(), Motion::easeOutCurve());
    animation->setCurrentTime(100);
    // At 100 of 200 ms the progress is 0.5, so the level is 10 plus 10 times the ease-out value
    // there, about 16.85.
    EXPECT_NEAR(dial.level(), 10 + 10 * Motion::easeOutCurve().valueForProgress(0.5), 1e-9);
    animation->setCurrentTime(200);
    EXPECT_EQ(dial.level(), 20);
    // Ended, and kept for the next run.
    EXPECT_EQ(Motion::keptAnimation(&dial, "level"), animation);
    EXPECT_NE(animation->state(), QAbstractAnimation::Running);

    // A zero duration sets the value at once.
    EXPECT_EQ(Motion::animateTo(&dial, "level", 3.0, Motion::easeOut(0)), nullptr);
    EXPECT_EQ(dial.level(), 3);
}

TEST(MotionTest, InterruptionContinuesFromWhereTheValueIsNeverJumpsBack)
{
    Dial dial;
    QPropertyAnimation *first = Motion::animateTo(&dial, "level", 100.0, Motion::easeInOut(200));
    first->setCurrentTime(100);
    const qreal midway = dial.level();
    ASSERT_GT(midway, 0);
    ASSERT_LT(midway, 100);

    // Back towards 0: starts where it is, one animation for the property.
    QPropertyAnimation *second = Motion::animateTo(&dial, "level", 0.0, Motion::easeInOut(200));
    // The running animation is reused rather than replaced: its start becomes the value reached,
    // and its time goes back to 0.
    EXPECT_EQ(second, first);
    EXPECT_EQ(dial.level(), midway);
    EXPECT_EQ(second->startValue().toDouble(), midway);
    EXPECT_EQ(second->currentTime(), 0);
    second->setCurrentTime(1);
    EXPECT_LE(dial.level(), midway);
    EXPECT_GT(dial.level(), 0);
    second->setCurrentTime(200);
    EXPECT_EQ(dial.level(), 0);

    // The same end again while running keeps the animation going as it is.
    QPropertyAnimation *third = Motion::animateTo(&dial, "level", 50.0, Motion::easeInOut(200));
    third->setCurrentTime(120);
    const int elapsed = third->currentTime();
    // Asking for the end it already runs to, with the same timing, returns the same animation with
    // its elapsed 120 ms untouched.
    EXPECT_EQ(Motion::animateTo(&dial, "level", 50.0, Motion::easeInOut(200))->currentTime(), elapsed);
}

TEST(MotionTest, AnimatedValueFollowsItsTargetAndSettles)
{
    Motion::AnimatedValue value(0);
    QSignalSpy settled(&value, &Motion::AnimatedValue::settled);
    value.animateTo(1, Motion::easeInOut(200));
    EXPECT_EQ(value.target(), 1);
    EXPECT_EQ(value.value(), 0);
    ASSERT_TRUE(value.isAnimating());
    value.animation()->setCurrentTime(100);
    // An ease-in-out curve gives exactly 0.5 at half progress, so the value halfway is exactly
    // 0.5.
    EXPECT_DOUBLE_EQ(value.value(), 0.5);
    // Turned back halfway: from 0.5 down to 0.
    value.animateTo(0, Motion::easeInOut(200));
    EXPECT_DOUBLE_EQ(value.value(), 0.5);
    value.animation()->setCurrentTime(200);
    EXPECT_EQ(value.value(), 0);
    EXPECT_FALSE(value.isAnimating());
    // The first run, turned back before it ended, emits no settled signal; only reaching the final
    // target does.
    EXPECT_EQ(settled.count(), 1);

    // At rest on its target nothing starts; a jump stops a running animation.
    value.animateTo(0, Motion::easeInOut(200));
    EXPECT_FALSE(value.isAnimating());
    value.animateTo(1, Motion::easeInOut(200));
    value.setValue(0.25);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_EQ(value.value(), 0.25);
    EXPECT_EQ(value.target(), 0.25);
}

TEST(MotionTest, AFadeBelowFullIsAnEffectOnTheWidgetAloneAndGoesAtFull)
{
    QWidget parent;
    auto *child = new QWidget(&parent);
    Motion::fade(child, 0.4);
    ASSERT_NE(child->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(Motion::fadeOf(child), 0.4);
    QGraphicsEffect *effect = child->graphicsEffect();
    Motion::fade(child, 0.7);
    // A second fade below full changes the opacity of the effect already there instead of
    // installing a new one.
    EXPECT_EQ(child->graphicsEffect(), effect);
    EXPECT_DOUBLE_EQ(Motion::fadeOf(child), 0.7);
    EXPECT_EQ(parent.graphicsEffect(), nullptr);
    Motion::fade(child, 1);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
    EXPECT_EQ(Motion::fadeOf(child), 1);
}

TEST(MotionTest, PulseFadesToDimAndBackForever)
{
    Motion::Pulse pulse;
    EXPECT_FALSE(pulse.isRunning());
    EXPECT_EQ(pulse.opacity(), 1);
    pulse.start();
    ASSERT_TRUE(pulse.isRunning());
    QAbstractAnimation *cycle = pulse.animation();
    EXPECT_EQ(cycle->duration(), 2 * Motion::Pulse::halfMs);
    // A loop count of -1 makes a Qt animation repeat until it is stopped.
    EXPECT_EQ(cycle->loopCount(), -1);
    const QEasingCurve curve = Motion::easeInOutCurve();
    struct Point {
        int ms;
        qreal opacity;
    };
    // The points imply a half of 550 ms, fading from full to dim and then back, each half eased;
    // 275 ms is halfway through the first half, and 1650 ms lands on the dim point again in the
    // second loop.
    const Point points[] = {
        {0, 1.0},
        {275, 1 - (1 - Motion::Pulse::dimOpacity) * curve.valueForProgress(0.5)},
        {550, Motion::Pulse::dimOpacity},
        {825, Motion::Pulse::dimOpacity + (1 - Motion::Pulse::dimOpacity) * curve.valueForProgress(0.5)},
        {1100 + 550, Motion::Pulse::dimOpacity}, // the second cycle
    };
    for (const Point &point : points) {
        cycle->setCurrentTime(point.ms);
        EXPECT_NEAR(pulse.opacity(), point.opacity, 1e-6) << point.ms;
    }
    // Stopped, it shows full again, and a new start begins at full.
    pulse.stop();
    EXPECT_FALSE(pulse.isRunning());
    EXPECT_EQ(pulse.opacity(), 1);
    pulse.start();
    EXPECT_EQ(pulse.opacity(), 1);
    // A restart rewinds the same animation object, so the pointer taken before stop stays valid.
    EXPECT_EQ(cycle->currentTime(), 0);
}

#include "motion_test.moc"
