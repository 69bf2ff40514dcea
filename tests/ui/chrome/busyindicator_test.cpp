#include "ui/chrome/busyindicator.h"

#include "paintcounter.h"
#include "screenshot.h"
#include "testutil.h"

#include <QEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using ui::chrome::BusyIndicator;

namespace {

// A panel that paints a flat fill and counts its paints.
class Panel : public QWidget {
public:
    QColor fill = QColor(0xe8, 0xe0, 0xd0);
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), fill);
    }
};

QColor cornerOf(QWidget &window, const QWidget &spinner)
{
    return window.grab().toImage().pixelColor(spinner.geometry().topLeft());
}

} // namespace

// A turning spinner repaints itself alone: the panels beneath it are not
// painted again at every step, and what it shows around its arc is what
// they paint, picked up again when they change.
TEST(BusyIndicator, StepsRepaintTheArcAloneOverWhatLiesBeneath)
{
    Panel panel;
    panel.resize(120, 60);
    auto *spinner = new BusyIndicator(16, &panel);
    spinner->move(20, 20);
    testsupport::PaintCounter spinnerPaints;
    spinner->installEventFilter(&spinnerPaints);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(spinner->isSpinning());

    // The copy beneath is taken after a revolution of twelve steps.
    ASSERT_TRUE(testsupport::spinUntil([&] { return spinnerPaints.count >= 15; }));
    const int panelPaints = panel.paints;
    ASSERT_TRUE(testsupport::spinUntil([&] { return spinnerPaints.count >= 21; }));
    EXPECT_EQ(panel.paints, panelPaints);
    EXPECT_EQ(cornerOf(panel, *spinner), panel.fill);
    testsupport::saveScreenshot(panel.grab().toImage().scaled(480, 240), "busy-indicator-turning");

    // The panel changes beneath it: a few steps on, its corner shows the new
    // fill.
    panel.fill = QColor(0x30, 0x60, 0x90);
    panel.update();
    ASSERT_TRUE(testsupport::spinUntil([&] {
        QTest::qWait(1);
        return spinnerPaints.count >= 26 && cornerOf(panel, *spinner) == panel.fill;
    }));

    panel.hide();
    EXPECT_FALSE(spinner->isSpinning());
}
