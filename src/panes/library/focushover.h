#pragma once
// The rules of focus mode's edge panels, without a window: the strip along
// an edge that reveals a panel, and the panel's reveal state with the short
// grace before it hides once the pointer has left both strip and panel.
// The strip is a rectangle the pointer is tested against, never a widget,
// so a click there still reaches whatever lies beneath.

#include <QObject>
#include <QPointF>
#include <QRect>

#include <functional>
#include <optional>

namespace panes {

namespace HoverZone {

enum class Edge { leading, trailing };

inline constexpr int stripWidth = 14;

// The watched strip of an area of that size: 14 wide at the edge, or the
// whole width of a narrower area.
QRect strip(Edge edge, QSize area);

} // namespace HoverZone

class FocusPanelHover : public QObject {
    Q_OBJECT
public:
    // Runs the action once after ms, unless the context is gone by then;
    // tests put in their own.
    using After = std::function<void(int ms, QObject *context, std::function<void()> action)>;
    static After systemTimer();
    static constexpr int transitGraceMs = 140;

    explicit FocusPanelHover(After after = systemTimer(), QObject *parent = nullptr);

    bool revealed() const { return m_revealed; }
    // A hide is waiting out the grace.
    bool leaving() const { return m_hideTask != 0; }

    // The pointer is now over the strip or the panel (true), or has left one
    // of them (false). Any call cancels the pending hide; a leave starts a
    // new one.
    void handleHover(bool hovering);

    // Follows the pointer: its place in the area (none once it has left the
    // window), the strip, and the panel's rectangle (none while it takes no
    // pointer). Entering or leaving either is told to handleHover, leaves
    // before entries, so a move from strip to panel keeps the panel.
    void pointerAt(const std::optional<QPointF> &point, const QRect &strip, const std::optional<QRect> &panel);

    // Hidden at once, nothing pending (the panel goes away or is put back).
    void reset();

signals:
    void revealedChanged(bool revealed);

private:
    void setRevealed(bool revealed);

    After m_after;
    bool m_revealed = false;
    // The pending hide's number; 0 when none. A hide that wakes to find
    // another number was cancelled.
    quint64 m_hideTask = 0;
    quint64 m_lastTask = 0;
    bool m_inStrip = false;
    bool m_inPanel = false;
};

} // namespace panes
