#include "ui/library/focusoverlaypanel.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace ui::library {

using Edge = panes::HoverZone::Edge;

namespace {

// The panel's shadow on the side of the text: black at 10 % fading out. A
// widget of its own beside the panel (no graphics effect over the area),
// taking no clicks.
class PanelShadow : public QWidget {
public:
    PanelShadow(Edge edge, QWidget *parent) : QWidget(parent), m_edge(edge)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Towards the text the shadow fades: from the panel's side outwards.
        const qreal from = m_edge == Edge::leading ? 0 : width();
        QLinearGradient fade(from, 0, width() - from, 0);
        fade.setColorAt(0, QColor(0, 0, 0, 26));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), fade);
    }

private:
    Edge m_edge;
};

} // namespace

FocusOverlayPanel::FocusOverlayPanel(Edge edge, int panelWidth, QWidget *content, QWidget *area,
                                     panes::FocusPanelHover::After after)
    : QWidget(area), m_edge(edge), m_panelWidth(panelWidth), m_area(area), m_content(content), m_hover(std::move(after))
{
    setObjectName(QStringLiteral("FocusOverlayPanel"));
    m_body = new QWidget(this);
    chrome::fillBackground(m_body, chrome::Palette::page());
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content, 1);
    setFixedWidth(panelWidth);
    m_shadow = new PanelShadow(edge, area);

    connect(&m_hover, &panes::FocusPanelHover::revealedChanged, this, &FocusOverlayPanel::revealedChanged);
    connect(&m_shown, &chrome::Motion::AnimatedValue::valueChanged, this, &FocusOverlayPanel::place);
    area->installEventFilter(this);
    // The pointer is followed on the window itself: move events reach it
    // whatever widget lies under the pointer, with or without tracking.
    qApp->installEventFilter(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    place();
}

FocusOverlayPanel::~FocusOverlayPanel()
{
    qApp->removeEventFilter(this);
    delete m_shadow.data();
}

int FocusOverlayPanel::xAt(Edge edge, int panelWidth, int areaWidth, qreal progress)
{
    const int out = int(std::lround((1 - progress) * (panelWidth + hiddenGap)));
    return edge == Edge::leading ? -out : areaWidth - panelWidth + out;
}

void FocusOverlayPanel::revealedChanged(bool revealed)
{
    // Hit testing follows the state at once; only the drawing catches up.
    setAttribute(Qt::WA_TransparentForMouseEvents, !revealed);
    place();
    if (revealed)
        m_shown.animateTo(1, chrome::Motion::easeOut(revealMs));
    else
        m_shown.animateTo(0, chrome::Motion::easeIn(hideMs));
}

void FocusOverlayPanel::place()
{
    if (!m_area)
        return;
    const qreal progress = m_shown.value();
    const int height = m_area->height();
    const int x = xAt(m_edge, m_panelWidth, m_area->width(), progress);
    setGeometry(x, 0, m_panelWidth, height);
    const int shadowX = m_edge == Edge::leading ? x + m_panelWidth : x - shadowRadius;
    m_shadow->setGeometry(shadowX, 0, shadowRadius, height);

    // On screen from the moment it is told to come until it is fully out.
    const bool visible = progress > 0 || isRevealed();
    if (visible != isVisibleTo(m_area)) {
        setVisible(visible);
        m_shadow->setVisible(visible);
    }
    // Over everything else in the area, the panel above its shadow. Raising
    // repaints the whole panel, so only when that order is not already so.
    const QObjectList &siblings = m_area->children();
    if (visible && (siblings.last() != this || siblings.value(siblings.size() - 2) != m_shadow)) {
        m_shadow->raise();
        raise();
    }

    // Moving it draws the picture, fading with the slide; at rest (and out
    // of sight) the live content.
    const bool moving = progress > 0 && progress < 1;
    if (moving && (m_picture.isNull() || m_picture.deviceIndependentSize() != QSizeF(size())))
        m_picture = m_body->grab();
    else if (!moving)
        m_picture = QPixmap();
    m_opacity = moving ? progress : 1;
    placeBody();
    if (moving)
        update();
}

void FocusOverlayPanel::placeBody()
{
    // Out of sight, beyond the panel's far side, while the picture stands in.
    m_body->setGeometry(m_picture.isNull() ? 0 : width(), 0, width(), height());
}

void FocusOverlayPanel::resizeEvent(QResizeEvent *)
{
    placeBody();
}

void FocusOverlayPanel::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}

void FocusOverlayPanel::pointerAt(const std::optional<QPointF> &point)
{
    const bool takesPointer = isRevealed() && isVisibleTo(m_area);
    m_hover.pointerAt(point, panes::HoverZone::strip(m_edge, m_area->size()),
                      takesPointer ? std::optional<QRect>(geometry()) : std::nullopt);
}

bool FocusOverlayPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area) {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }
    // Every object's events pass here, those of other libraries' objects
    // too: nothing is asked of one before it is known to be the window.
    const QEvent::Type type = event->type();
    if (!m_area || (type != QEvent::MouseMove && type != QEvent::Leave && type != QEvent::Enter))
        return false;
    QWidget *top = m_area->window();
    if (!top || watched != top->windowHandle())
        return false;
    if (!m_area->isVisible()) {
        pointerAt(std::nullopt);
        return false;
    }
    if (type == QEvent::Leave) {
        pointerAt(std::nullopt);
    } else if (event->isSinglePointEvent()) {
        const QPointF global = static_cast<QSinglePointEvent *>(event)->globalPosition();
        pointerAt(m_area->mapFromGlobal(global));
    }
    return false;
}

} // namespace ui::library
