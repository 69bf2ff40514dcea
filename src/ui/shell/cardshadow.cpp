/*
 * A widget under the card that draws the card's drop shadow from a cached pixmap at a chosen
 * opacity. shadowPixmap renders the shadow once, through a graphics effect in a private scene.
 * paintEvent reuses that pixmap until the card size or pixel ratio changes. setOpacity follows the
 * card's fade.
 */
#include "ui/shell/cardshadow.h"

#include "ui/chrome/palette.h"
#include "ui/shell/enginestatusviews_p.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>

namespace ui::shell {

CardShadow::CardShadow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EngineStatusCardShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

QPixmap CardShadow::shadowPixmap(QSize cardSize, qreal ratio)
{
    // The shadow a drop-shadow effect gives the card's shape, made once in a
    // scene of its own.
    const QRect bounds = QRect(QPoint(), cardSize).marginsAdded(margins);
    QGraphicsScene scene;
    // The shape sits at the origin, so the shadow area begins at minus the left and top margins.
    auto *shape = new QGraphicsPathItem(cardShape(QRectF(QPointF(), cardSize)));
    shape->setPen(Qt::NoPen);
    shape->setBrush(chrome::Palette::page());
    auto *effect = new QGraphicsDropShadowEffect;
    effect->setColor(QColor(0, 0, 0, 84));
    effect->setBlurRadius(blurRadius);
    effect->setOffset(0, offset);
    shape->setGraphicsEffect(effect);
    scene.addItem(shape);
    QPixmap pixmap(bounds.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The source rectangle starts at minus the margins. For a 200 by 100 card with margins 16, 12,
    // 16 and 20, the pixmap is 232 by 132 and the card sits at (16, 12).
    scene.render(&painter, QRectF(QPointF(), bounds.size()), QRectF(bounds));
    return pixmap;
}

void CardShadow::paintEvent(QPaintEvent *event)
{
    const QRect card = rect().marginsRemoved(margins);
    const QSize cardSize = card.size();
    const qreal ratio = devicePixelRatioF();
    // A widget no larger than its margins has no card to shadow, so nothing is drawn and no pixmap
    // is made.
    if (cardSize.isEmpty())
        return;
    // The cache is rebuilt on a size change and also on a pixel-ratio change, such as a move to
    // another screen.
    if (m_pixmap.isNull() || m_cardSize != cardSize || m_pixmap.devicePixelRatio() != ratio) {
        m_pixmap = shadowPixmap(cardSize, ratio);
        m_cardSize = cardSize;
    }
    QRegion area = event->region();
    // The card, once faded in, covers all but its rounded corners: what the
    // text beneath it repaints there is never seen.
    if (m_opacity >= 1) {
        // The two rectangles form a cross, each inset by the corner radius along one axis and by 1
        // pixel along the other. Only the rounded corners and the area outside the card are left
        // to repaint.
        area -= card.adjusted(kCardRadius, 1, -kCardRadius, -1);
        area -= card.adjusted(1, kCardRadius, -1, -kCardRadius);
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    drawPixmapIn(painter, area, m_pixmap);
}

void CardShadow::setOpacity(qreal opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    update();
}

} // namespace ui::shell
