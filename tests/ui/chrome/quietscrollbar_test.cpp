#include "ui/chrome/quietscrollbar.h"

#include "paintcounter.h"
#include "testutil.h"

#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

using ui::chrome::QuietScrollBar;

namespace {

// Whether the window shows what a paint of the bar from scratch draws.
bool showsWhatAWholePaintDraws(QWidget &bar)
{
    return testsupport::spinUntil(
        [&] {
            const QImage shown = bar.screen()->grabWindow(bar.window()->winId()).toImage();
            const QImage whole = bar.grab().toImage();
            return shown.copy(QRect(bar.mapTo(bar.window(), QPoint()), bar.size())).convertToFormat(QImage::Format_RGB32)
                   == whole.convertToFormat(QImage::Format_RGB32);
        },
        5000);
}

} // namespace

// A value or a range that leaves the slider on the same pixels paints
// nothing; one that moves it, or brings it to an end, is painted.
TEST(QuietScrollBar, PaintsOnlyWhenTheSliderMovesOnScreen)
{
    QWidget window;
    window.resize(40, 600);
    auto *bar = new QuietScrollBar(Qt::Vertical, &window);
    bar->setGeometry(10, 0, 14, 600);
    bar->setRange(0, 1000000);
    bar->setPageStep(600);
    // Where the slider stands: a value a few units on from which, or under
    // a maximum a little larger, leaves it on the same pixels.
    const auto slider = [&](int value, int maximum) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.maximum = maximum;
        option.pageStep = bar->pageStep();
        option.sliderPosition = option.sliderValue = value;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    };
    int start = 500000;
    while (slider(start, 1000000) != slider(start + 5, 1000000) || slider(start, 1000000) != slider(start + 5, 1000030))
        start += 97;
    bar->setValue(start);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testsupport::drainPosted();
    testsupport::PaintCounter paints;
    bar->installEventFilter(&paints);

    struct Step {
        const char *what;
        std::function<void()> change;
        bool painted;
    };
    const QList<Step> steps{
        {"a few pixels of a long text", [&] { bar->setValue(start + 5); }, false},
        {"a line more of a long text", [&] { bar->setMaximum(1000030); }, false},
        {"a screen further", [&] { bar->setValue(bar->value() + 60000); }, true},
        {"to the end", [&] { bar->setValue(bar->maximum()); }, true},
        {"a few pixels back from the end", [&] { bar->setValue(bar->maximum() - 5); }, true},
        {"a text as short as the view", [&] { bar->setMaximum(0); }, true},
    };
    for (const Step &step : steps) {
        testsupport::drainPosted();
        paints.count = 0;
        step.change();
        testsupport::drainPosted();
        EXPECT_EQ(paints.count > 0, step.painted) << step.what;
        EXPECT_TRUE(showsWhatAWholePaintDraws(*bar)) << step.what;
    }
}
