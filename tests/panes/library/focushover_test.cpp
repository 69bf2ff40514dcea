#include "panes/library/focushover.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>

namespace {

using panes::FocusPanelHover;
using Edge = panes::HoverZone::Edge;

struct StripCase {
    Edge edge;
    QSize area;
    QRect strip;
};

TEST(HoverZone, StripAlongTheEdge)
{
    const StripCase cases[] = {
        {Edge::leading, {800, 600}, {0, 0, 14, 600}},
        {Edge::trailing, {800, 600}, {786, 0, 14, 600}},
        // Narrower than the strip: the whole width, from x = 0.
        {Edge::trailing, {10, 300}, {0, 0, 10, 300}},
        {Edge::leading, {10, 300}, {0, 0, 10, 300}},
        {Edge::trailing, {14, 50}, {0, 0, 14, 50}},
        {Edge::trailing, {0, 50}, {0, 0, 0, 50}},
    };
    for (const StripCase &c : cases)
        EXPECT_EQ(panes::HoverZone::strip(c.edge, c.area), c.strip) << c.area.width() << " " << int(c.edge);
}

// Timers that run only when the test says so.
struct ManualTimers {
    struct Pending {
        int ms;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::deque<Pending> pending;

    FocusPanelHover::After after()
    {
        return [this](int ms, QObject *context, std::function<void()> action) {
            pending.push_back({ms, context, std::move(action)});
        };
    }
    // Runs every timer due so far, oldest first.
    void elapse()
    {
        std::deque<Pending> due;
        due.swap(pending);
        for (Pending &timer : due) {
            if (timer.context)
                timer.action();
        }
    }
};

TEST(FocusPanelHover, RevealsOnceAndHidesAfterTheGrace)
{
    ManualTimers timers;
    FocusPanelHover hover(timers.after());
    QSignalSpy changes(&hover, &FocusPanelHover::revealedChanged);

    hover.handleHover(true);
    hover.handleHover(true); // already shown: no second reveal
    EXPECT_TRUE(hover.revealed());
    EXPECT_EQ(changes.size(), 1);

    hover.handleHover(false);
    EXPECT_TRUE(hover.revealed());
    EXPECT_TRUE(hover.leaving());
    ASSERT_EQ(timers.pending.size(), 1u);
    EXPECT_EQ(timers.pending.front().ms, 140);
    timers.elapse();
    EXPECT_FALSE(hover.revealed());
    EXPECT_FALSE(hover.leaving());
    EXPECT_EQ(changes.size(), 2);
}

TEST(FocusPanelHover, AnEntryWithinTheGraceKeepsThePanel)
{
    ManualTimers timers;
    FocusPanelHover hover(timers.after());
    hover.handleHover(true);
    hover.handleHover(false); // left the strip...
    hover.handleHover(true);  // ...onto the panel
    // The sleep has ended but the hide had not run: the entry cancelled it.
    timers.elapse();
    EXPECT_TRUE(hover.revealed());
    EXPECT_FALSE(hover.leaving());
}

TEST(FocusPanelHover, OfRepeatedLeavesOnlyTheLastHides)
{
    ManualTimers timers;
    FocusPanelHover hover(timers.after());
    QSignalSpy changes(&hover, &FocusPanelHover::revealedChanged);
    hover.handleHover(true);
    hover.handleHover(false);
    hover.handleHover(false);
    hover.handleHover(false);
    ASSERT_EQ(timers.pending.size(), 3u);
    // The first two wake to find themselves replaced.
    for (int i = 0; i < 2; ++i) {
        ManualTimers::Pending timer = timers.pending.front();
        timers.pending.pop_front();
        timer.action();
        EXPECT_TRUE(hover.revealed()) << i;
    }
    timers.elapse();
    EXPECT_FALSE(hover.revealed());
    EXPECT_EQ(changes.size(), 2);
}

TEST(FocusPanelHover, AHideOutlivingItsPanelDoesNothing)
{
    // The hide is tied to the hover's life...
    ManualTimers timers;
    auto hover = std::make_unique<FocusPanelHover>(timers.after());
    hover->handleHover(true);
    hover->handleHover(false);
    ASSERT_EQ(timers.pending.size(), 1u);
    EXPECT_EQ(timers.pending.front().context, hover.get());
    hover.reset();
    EXPECT_TRUE(timers.pending.front().context.isNull());

    // ...and the system timer drops an action whose context is gone, while
    // one due after it still runs.
    const FocusPanelHover::After after = FocusPanelHover::systemTimer();
    auto context = std::make_unique<QObject>();
    QObject probe;
    bool dropped = true;
    bool later = false;
    after(1, context.get(), [&] { dropped = false; });
    after(20, &probe, [&] { later = true; });
    context.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 30000));
    EXPECT_TRUE(dropped);
}

// The pointer's path, step by step: where it is and what the panel does.
struct PointerStep {
    std::optional<QPointF> point;
    bool panelTakesPointer;
    bool revealed;
    bool leaving;
};

TEST(FocusPanelHover, PointerPathsOverStripAndPanel)
{
    const QRect strip = panes::HoverZone::strip(Edge::leading, {800, 600});
    const QRect panel(0, 0, 289, 600);
    const std::vector<std::vector<PointerStep>> paths{
        // Into the strip, over to the panel, back out to the text.
        {{QPointF(400, 300), false, false, false},
         {QPointF(13.5, 300), false, true, false},
         {QPointF(100, 300), true, true, false},
         {QPointF(500, 300), true, true, true}},
        // x = 14 is past the strip.
        {{QPointF(14, 300), false, false, false}, {QPointF(0, 599), false, true, false}},
        // Leaving the window from the strip starts the grace.
        {{QPointF(2, 10), false, true, false}, {std::nullopt, true, true, true}},
        // Back into the strip while leaving: shown again.
        {{QPointF(2, 10), false, true, false},
         {QPointF(500, 10), true, true, true},
         {QPointF(5, 10), true, true, false}},
    };
    for (size_t p = 0; p < paths.size(); ++p) {
        ManualTimers timers;
        FocusPanelHover hover(timers.after());
        for (size_t s = 0; s < paths[p].size(); ++s) {
            const PointerStep &step = paths[p][s];
            hover.pointerAt(step.point, strip, step.panelTakesPointer ? std::optional<QRect>(panel) : std::nullopt);
            EXPECT_EQ(hover.revealed(), step.revealed) << "path " << p << " step " << s;
            EXPECT_EQ(hover.leaving(), step.leaving) << "path " << p << " step " << s;
        }
        timers.elapse();
        EXPECT_EQ(hover.revealed(), !paths[p].back().leaving && paths[p].back().revealed) << "path " << p;
    }
}

} // namespace
