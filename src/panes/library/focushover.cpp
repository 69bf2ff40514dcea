/*
 * Reveals a panel while the pointer enters an edge strip or the panel itself. Once it leaves one,
 * the panel is hidden after a grace delay unless an entry comes first. Each pending hide carries a
 * number, and a later event voids it.
 */
#include "panes/library/focushover.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace panes {

QRect HoverZone::strip(Edge edge, QSize area)
{
    const int w = std::max(0, area.width());
    const int width = std::min(w, stripWidth);
    // On the trailing edge the strip hugs the right side; an area narrower than stripWidth is
    // covered whole from x 0.
    const int x = edge == Edge::leading ? 0 : std::max(w - stripWidth, 0);
    return QRect(x, 0, width, std::max(0, area.height()));
}

FocusPanelHover::After FocusPanelHover::systemTimer()
{
    return [](int ms, QObject *context, std::function<void()> action) {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(action));
    };
}

FocusPanelHover::FocusPanelHover(After after, QObject *parent) : QObject(parent), m_after(std::move(after)) {}

void FocusPanelHover::handleHover(bool hovering)
{
    // Any event voids a pending hide: when it fires, its number no longer matches and it returns.
    m_hideTask = 0;
    if (hovering) {
        setRevealed(true);
        return;
    }
    // Example: hide 1 is scheduled, the pointer comes back (0), then leaves again (hide 2). When 1
    // fires it sees 2 and does nothing.
    const quint64 task = ++m_lastTask;
    m_hideTask = task;
    m_after(transitGraceMs, this, [this, task] {
        if (m_hideTask != task)
            return;
        m_hideTask = 0;
        setRevealed(false);
    });
}

void FocusPanelHover::pointerAt(const std::optional<QPointF> &point, const QRect &strip,
                                const std::optional<QRect> &panel)
{
    // Half open, as pixels are: x = 13.5 lies in a strip 14 wide, 14 not.
    const auto inside = [&](const QRect &rect) {
        return point && point->x() >= rect.x() && point->x() < rect.x() + rect.width() && point->y() >= rect.y()
               && point->y() < rect.y() + rect.height();
    };
    const bool inStrip = inside(strip);
    const bool inPanel = panel && inside(*panel);
    const bool leftStrip = m_inStrip && !inStrip;
    const bool leftPanel = m_inPanel && !inPanel;
    const bool enteredStrip = !m_inStrip && inStrip;
    const bool enteredPanel = !m_inPanel && inPanel;
    m_inStrip = inStrip;
    m_inPanel = inPanel;
    // Leaves go before entries, so moving from strip into panel in one call ends with the hide
    // cancelled.
    if (leftStrip)
        handleHover(false);
    if (leftPanel)
        handleHover(false);
    if (enteredStrip)
        handleHover(true);
    if (enteredPanel)
        handleHover(true);
}

void FocusPanelHover::reset()
{
    m_hideTask = 0;
    m_inStrip = false;
    m_inPanel = false;
    setRevealed(false);
}

void FocusPanelHover::setRevealed(bool revealed)
{
    // revealedChanged is emitted only on a real change.
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    emit revealedChanged(revealed);
}

} // namespace panes
