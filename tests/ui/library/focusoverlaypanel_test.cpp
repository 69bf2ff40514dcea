// Focus mode's edge panel offscreen: the pointer, followed on the window,
// reveals and hides it; clicks at the edge and on a hidden panel reach what
// lies beneath; the slide's timing and its interruption.

#include "ui/library/focusoverlaypanel.h"

#include "pointer.h"
#include "ui/chrome/palette.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>

namespace {

using ui::library::FocusOverlayPanel;
using Edge = panes::HoverZone::Edge;

// What lies under the panel, or in it: counts the presses that reach it,
// filled with colour when one is given.
class Beneath : public QWidget {
public:
    int presses = 0;
    QColor colour;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void paintEvent(QPaintEvent *) override
    {
        if (colour.isValid())
            QPainter(this).fillRect(rect(), colour);
    }
};

struct Area {
    std::deque<std::function<void()>> timers;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Beneath *beneath = new Beneath;
    Beneath *content = new Beneath;
    FocusOverlayPanel *panel = nullptr;

    Area(Edge edge, int width)
    {
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(800, 600);
        beneath->setParent(window.get());
        beneath->setGeometry(0, 0, 800, 600);
        content->setObjectName("content");
        panel = new FocusOverlayPanel(
            edge, width, content, window.get(),
            [this](int, QObject *, std::function<void()> action) { timers.push_back(std::move(action)); });
        window->show();
        QApplication::processEvents();
    }
    void elapse()
    {
        std::deque<std::function<void()>> due;
        due.swap(timers);
        for (auto &action : due)
            action();
    }
    void move(QPoint at) { testsupport::pointerMove(*window, at); }
    void click(QPoint at) { testsupport::pointerClick(*window, at); }
    // Runs the slide under way to its end.
    void settle()
    {
        if (QPropertyAnimation *slide = panel->shown().animation())
            slide->setCurrentTime(slide->duration());
    }
};

struct EdgeCase {
    Edge edge;
    int width;
    QPoint inStrip;
    QPoint onPanel;
    int shownX;
};

class PanelEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PanelEdges, PointerRevealsAndTheGraceHides)
{
    const EdgeCase c = GetParam();
    Area area(c.edge, c.width);
    FocusOverlayPanel &panel = *area.panel;
    // Hidden: in the tree, off screen beyond its edge, no clicks, silent.
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.x(), FocusOverlayPanel::xAt(c.edge, c.width, 800, 0));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&panel)->state().invisible);

    area.move({400, 300});
    EXPECT_FALSE(panel.isRevealed());
    area.move(c.inStrip);
    EXPECT_TRUE(panel.isRevealed());
    EXPECT_TRUE(panel.isVisible());
    area.settle();
    EXPECT_EQ(panel.geometry(), QRect(c.shownX, 0, c.width, 600));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&panel)->state().invisible);

    // Strip to panel within the grace: kept.
    area.move(c.onPanel);
    area.elapse();
    EXPECT_TRUE(panel.isRevealed());

    // Out over the text: leaving, then hidden after the grace.
    area.move({400, 300});
    EXPECT_TRUE(panel.isRevealed());
    EXPECT_TRUE(panel.hover().leaving());
    area.elapse();
    EXPECT_FALSE(panel.isRevealed());
    area.settle();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.x(), FocusOverlayPanel::xAt(c.edge, c.width, 800, 0));

    // Leaving the window counts as leaving.
    area.move(c.inStrip);
    testsupport::pointerLeavesWindow(*area.window);
    EXPECT_TRUE(panel.hover().leaving());
}

INSTANTIATE_TEST_SUITE_P(Edges, PanelEdges,
                         ::testing::Values(EdgeCase{Edge::leading, 289, {3, 200}, {200, 200}, 0},
                                           EdgeCase{Edge::trailing, 356, {790, 200}, {500, 200}, 444}));

TEST(FocusOverlayPanel, ClicksAtTheEdgeAndOnAHiddenPanelReachWhatIsBeneath)
{
    Area area(Edge::leading, 289);
    // Hidden, the strip and where the panel would be are the text's.
    area.click({5, 100});
    area.click({200, 100});
    EXPECT_EQ(area.beneath->presses, 2);
    EXPECT_FALSE(area.panel->isRevealed()); // a click moves no pointer into the strip

    area.move({5, 100});
    area.settle();
    area.click({200, 100});
    EXPECT_EQ(area.beneath->presses, 2); // the shown panel takes it

    // Hiding: no clicks taken from the moment it is told to go.
    area.move({500, 100});
    area.elapse();
    ASSERT_TRUE(area.panel->isVisible());
    area.click({200, 100});
    EXPECT_EQ(area.beneath->presses, 3);
}

// Leaves each start a grace; a hide that wakes to find a later leave waits
// on, and only the last one takes the panel away.
TEST(FocusOverlayPanel, OfRepeatedLeavesOnlyTheLastHides)
{
    Area area(Edge::leading, 289);
    area.move({3, 100});
    area.move({500, 100});
    area.move({3, 100});
    area.move({500, 100});
    ASSERT_EQ(area.timers.size(), 2u);
    area.timers.front()();
    area.timers.pop_front();
    EXPECT_TRUE(area.panel->isRevealed());
    area.elapse();
    EXPECT_FALSE(area.panel->isRevealed());
}

// An enter notice without a position moves nothing. (The window itself
// would read one from it, so here it is taken before it gets there.)
TEST(FocusOverlayPanel, AnEnterWithoutAPositionIsIgnored)
{
    struct Swallow : QObject {
        bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Enter; }
    } swallow;
    Area area(Edge::leading, 289);
    QWindow *window = area.window->windowHandle();
    window->installEventFilter(&swallow);
    QEvent enter(QEvent::Enter);
    QCursor::setPos(area.window->mapToGlobal(QPoint(3, 100)));
    QApplication::sendEvent(window, &enter);
    EXPECT_FALSE(area.panel->isRevealed());
    area.move({3, 100});
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(area.panel->isRevealed());
    EXPECT_FALSE(area.panel->hover().leaving());
}

TEST(FocusOverlayPanel, TheSlideTimingAndItsInterruption)
{
    Area area(Edge::trailing, 356);
    FocusOverlayPanel &panel = *area.panel;
    area.move({795, 10});
    QPropertyAnimation *slide = panel.shown().animation();
    ASSERT_NE(slide, nullptr);
    slide->pause();
    EXPECT_EQ(slide->duration(), 200);
    EXPECT_EQ(slide->easingCurve(), ui::chrome::Motion::easeOutCurve());
    EXPECT_EQ(slide->startValue().toDouble(), 0);
    EXPECT_EQ(slide->endValue().toDouble(), 1);
    slide->setCurrentTime(100);
    const qreal middle = panel.shown().value();
    EXPECT_GT(middle, 0.5); // ease-out: past half at half time
    EXPECT_LT(middle, 1);
    EXPECT_EQ(panel.x(), FocusOverlayPanel::xAt(Edge::trailing, 356, 800, middle));
    EXPECT_GT(panel.x(), 444);
    EXPECT_LT(panel.x(), 800);
    // It fades with the slide, without a graphics effect.
    EXPECT_DOUBLE_EQ(panel.opacity(), middle);
    EXPECT_EQ(panel.graphicsEffect(), nullptr);

    // Told to hide mid-slide: from where it is, never from fully shown.
    area.move({400, 10});
    area.elapse();
    QPropertyAnimation *back = panel.shown().animation();
    ASSERT_NE(back, nullptr);
    back->pause();
    EXPECT_EQ(back->duration(), 150);
    EXPECT_EQ(back->easingCurve(), ui::chrome::Motion::easeInCurve());
    EXPECT_DOUBLE_EQ(back->startValue().toDouble(), middle);
    EXPECT_EQ(back->endValue().toDouble(), 0);
    back->setCurrentTime(1);
    EXPECT_LE(panel.shown().value(), middle);
    back->setCurrentTime(150);
    EXPECT_FALSE(panel.isVisible());
}

// Mid-slide the panel shows over what lies beneath at the slide's opacity;
// fully in, its live content takes a click at once.
TEST(FocusOverlayPanel, MidSlideItFadesOverWhatIsBeneathAndFullyInTakesClicks)
{
    Area area(Edge::leading, 289);
    area.beneath->colour = Qt::black;
    area.move({3, 100});
    QPropertyAnimation *slide = area.panel->shown().animation();
    ASSERT_NE(slide, nullptr);
    slide->pause();
    slide->setCurrentTime(60);
    const qreal progress = area.panel->shown().value();
    ASSERT_GT(progress, 0.3);
    ASSERT_LT(progress, 0.9);
    const QPoint inPanel(area.panel->geometry().right() - 10, 300);
    const QColor seen = area.window->grab().toImage().pixelColor(inPanel);
    const QColor page = ui::chrome::Palette::page();
    EXPECT_NEAR(seen.red(), page.red() * progress, 3);
    EXPECT_NEAR(seen.green(), page.green() * progress, 3);
    EXPECT_NEAR(seen.blue(), page.blue() * progress, 3);

    slide->setCurrentTime(200);
    EXPECT_EQ(area.window->grab().toImage().pixelColor(QPoint(100, 300)), page);
    area.click({100, 300});
    EXPECT_EQ(area.content->presses, 1);
    EXPECT_EQ(area.beneath->presses, 0);
}

// The pointer back at the edge while the panel slides out: it slides in
// again from where it is, with the reveal's curve and time.
TEST(FocusOverlayPanel, ABackMidHideSlidesInFromWhereItIs)
{
    Area area(Edge::leading, 289);
    area.move({3, 100});
    area.settle();
    area.move({500, 100});
    area.elapse();
    QPropertyAnimation *out = area.panel->shown().animation();
    ASSERT_NE(out, nullptr);
    out->pause();
    EXPECT_EQ(out->startValue().toDouble(), 1);
    out->setCurrentTime(75);
    const qreal halfway = area.panel->shown().value();
    EXPECT_LT(halfway, 1);
    EXPECT_GT(halfway, 0.5); // ease-in: slow to leave

    area.move({3, 100});
    EXPECT_TRUE(area.panel->isRevealed());
    QPropertyAnimation *in = area.panel->shown().animation();
    ASSERT_NE(in, nullptr);
    in->pause();
    EXPECT_DOUBLE_EQ(in->startValue().toDouble(), halfway);
    EXPECT_EQ(in->endValue().toDouble(), 1);
    EXPECT_EQ(in->duration(), 200);
    EXPECT_EQ(in->easingCurve(), ui::chrome::Motion::easeOutCurve());
    in->setCurrentTime(200);
    EXPECT_EQ(area.panel->geometry(), QRect(0, 0, 289, 600));
    EXPECT_DOUBLE_EQ(area.panel->opacity(), 1);
}

} // namespace
