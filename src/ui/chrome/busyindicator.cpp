/*
 * Spins each shown BusyIndicator from one process-wide SpinTicker: showing an indicator adds it to
 * the ticker's list, and hiding or destroying it removes it. The timer runs only while that list
 * is non-empty. Each tick advances a shared step and hands it to every listed indicator, which
 * stores it and repaints from twelve cached frames, kept per size and pixel ratio. After a full
 * revolution the window's paint beneath the widget is copied into the frames so the widget can
 * paint opaquely. Moves, resizes, palette or style changes and any paint that is not a step's own
 * drop that copy.
 */
#include "ui/chrome/busyindicator.h"

#include "ui/chrome/palette.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace ui::chrome {

namespace {
constexpr int steps = 12;
}

// The one timer of every indicator on screen.
class SpinTicker : public QObject {
public:
    static SpinTicker &instance()
    {
        // Heap-allocated and never deleted, so a late ~BusyIndicator still finds its timer and
        // list.
        static auto *const ticker = new SpinTicker;
        return *ticker;
    }
    void add(BusyIndicator *indicator)
    {
        // Showing twice does not list an indicator twice, so it is stepped once per tick.
        if (!m_turning.contains(indicator))
            m_turning.append(indicator);
        if (!m_timer.isActive())
            m_timer.start();
    }
    void remove(BusyIndicator *indicator)
    {
        // removeAll accepts an indicator that was never added or is already gone, as a destructor
        // after a hide calls this again.
        m_turning.removeAll(indicator);
        if (m_turning.isEmpty())
            m_timer.stop();
    }
    bool turns(const BusyIndicator *indicator) const
    {
        // The const_cast only matches the list's element type for contains; the list is not
        // changed.
        return m_timer.isActive() && m_turning.contains(const_cast<BusyIndicator *>(indicator));
    }

private:
    // Interval 900 / 12 = 75 ms, so twelve ticks make one revolution.
    SpinTicker()
    {
        // One revolution in 0.9 s.
        m_timer.setInterval(900 / steps);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Wraps 11 to 0; every indicator gets the same step, so all show the same angle.
            m_step = (m_step + 1) % steps;
            for (BusyIndicator *indicator : std::as_const(m_turning))
                indicator->step(m_step);
        });
    }
    QTimer m_timer;
    QList<BusyIndicator *> m_turning;
    int m_step = 0;
};

BusyIndicator::BusyIndicator(int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
}

BusyIndicator::~BusyIndicator()
{
    SpinTicker::instance().remove(this);
}

bool BusyIndicator::isSpinning() const
{
    return SpinTicker::instance().turns(this);
}

void BusyIndicator::step(int step)
{
    m_step = step;
    // Only a wait that lasts a revolution takes the copy: most spinners are
    // gone before, and a copy renders the window beneath once.
    if (m_beneath.isNull() && ++m_stepsWithout >= steps)
        takeBackground();
    // Marks the paint that update() schedules as this step's own, so paintEvent keeps the copy.
    m_stepping = true;
    update();
}

void BusyIndicator::takeBackground()
{
    QWidget *top = window();
    // A top-level indicator has nothing beneath it to copy, and a hidden one renders nothing.
    if (top == this || !isVisible())
        return;
    const qreal ratio = devicePixelRatioF();
    QPixmap beneath(size() * ratio);
    beneath.setDevicePixelRatio(ratio);
    beneath.fill(Qt::transparent);
    // render also paints this widget as a child of top; m_capturing makes that paint draw nothing,
    // so the copy holds only what lies beneath.
    m_capturing = true;
    top->render(&beneath, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    m_capturing = false;
    m_beneath = beneath;
    // The cached frames were drawn without the copy; clearing them makes the next paint bake it
    // in.
    m_frames.clear();
    // From now on the frames cover every pixel, so Qt need not paint what lies beneath first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void BusyIndicator::forgetBackground()
{
    // Restarts the count, so a new copy is taken only after another full revolution.
    m_stepsWithout = 0;
    m_beneath = QPixmap();
    m_frames.clear();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    if (m_capturing)
        return;
    // A paint that is not a step's own comes from something beneath having
    // changed: this frame shows the copy of before, and the next step takes
    // a new one.
    if (!m_stepping && !m_beneath.isNull())
        QTimer::singleShot(0, this, [this] { forgetBackground(); });
    m_stepping = false;
    // The twelve frames are drawn once: a step then costs one small copy,
    // not an antialiased stroke, for as long as the wait lasts.
    const qreal ratio = devicePixelRatioF();
    // Redrawn when the pixel ratio or the widget size differs from the frames'.
    if (m_frames.isEmpty() || m_framesRatio != ratio || m_frames.first().deviceIndependentSize() != QSizeF(size()))
        drawFrames(ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_frames.at(m_step));
}

void BusyIndicator::drawFrames(qreal ratio)
{
    m_frames.clear();
    m_framesRatio = ratio;
    const bool overBeneath = !m_beneath.isNull() && m_beneath.devicePixelRatio() == ratio
                             && m_beneath.deviceIndependentSize() == QSizeF(size());
    // The pen scales with size but never goes under 1.5: a 16 px indicator gets 2, an 8 px one
    // 1.5.
    const qreal pen = std::max(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    for (int step = 0; step < steps; ++step) {
        QPixmap frame(size() * ratio);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        if (overBeneath)
            painter.drawPixmap(0, 0, m_beneath);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::inkMuted(), pen, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and negative turns clockwise, so each step moves
        // the 270° arc 30°; step 3 starts at -90°.
        painter.drawArc(ring, -step * (360 / steps) * 16, 270 * 16);
        m_frames.append(frame);
    }
    // A copy that no longer matches is dropped, which also turns opaque painting off.
    if (!overBeneath && !m_beneath.isNull())
        forgetBackground();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    SpinTicker::instance().add(this);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    SpinTicker::instance().remove(this);
    forgetBackground();
}

void BusyIndicator::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    forgetBackground();
}

void BusyIndicator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    forgetBackground();
}

void BusyIndicator::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        forgetBackground();
}

} // namespace ui::chrome
