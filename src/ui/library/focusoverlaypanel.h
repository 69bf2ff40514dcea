#pragma once
// A panel of focus mode laid over an area (its parent) at one edge: hidden
// until the pointer reaches the 14 wide strip along that edge, then slid in,
// and slid out again a moment after the pointer has left both strip and
// panel. The strip is no widget: the pointer is followed on the window, so
// clicks at the edge reach what lies beneath. A hidden panel stays in the
// tree but takes no clicks and is invisible to accessibility.
//
// While it slides the panel draws a picture of its content taken as the
// slide starts, at the slide's opacity: no graphics effect renders the
// content afresh every frame, and the live content, moved out of sight
// meanwhile, is back in place the moment the panel is fully in.

#include "panes/library/focushover.h"
#include "ui/chrome/animatedvalue.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace ui::library {

class FocusOverlayPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int revealMs = 200;
    static constexpr int hideMs = 150;
    // How far beyond its edge the hidden panel sits, past its own width.
    static constexpr int hiddenGap = 8;
    static constexpr int shadowRadius = 12;

    // The content is framed to panelWidth and fills the area's height.
    FocusOverlayPanel(panes::HoverZone::Edge edge, int panelWidth, QWidget *content, QWidget *area,
                      panes::FocusPanelHover::After after = panes::FocusPanelHover::systemTimer());
    ~FocusOverlayPanel() override;

    panes::HoverZone::Edge edge() const { return m_edge; }
    int panelWidth() const { return m_panelWidth; }
    QWidget *content() const { return m_content; }
    bool isRevealed() const { return m_hover.revealed(); }
    panes::FocusPanelHover &hover() { return m_hover; }
    // How far the panel is in: 0 hidden, 1 shown; animated between.
    chrome::Motion::AnimatedValue &shown() { return m_shown; }
    QWidget *shadow() const { return m_shadow; }
    // The opacity the panel draws at: the slide's progress while it moves.
    qreal opacity() const { return m_opacity; }

    // The panel's left edge in the area at a progress (0 hidden, 1 shown).
    static int xAt(panes::HoverZone::Edge edge, int panelWidth, int areaWidth, qreal progress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void revealedChanged(bool revealed);
    void pointerAt(const std::optional<QPointF> &point);
    void placeBody();

    panes::HoverZone::Edge m_edge;
    int m_panelWidth;
    QPointer<QWidget> m_area;
    QWidget *m_content;
    // Holds the content, fills the panel at rest.
    QWidget *m_body;
    // The content as the slide under way started; null at rest.
    QPixmap m_picture;
    qreal m_opacity = 1;
    QPointer<QWidget> m_shadow;
    panes::FocusPanelHover m_hover;
    chrome::Motion::AnimatedValue m_shown{0};
};

} // namespace ui::library
