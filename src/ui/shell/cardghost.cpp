/*
 * A stand-alone picture of a card and its shadow, placed in the card's parent so that a card's
 * exit can be drawn after the card is gone. The constructor takes one snapshot. After that the
 * exit code only moves it with moveCardTo and fades it with setOpacity. It ignores mouse input and
 * focus.
 */
#include "ui/shell/cardghost.h"

#include "ui/shell/cardshadow.h"
#include "ui/shell/enginestatuscard.h"

#include <QPainter>

namespace ui::shell {

CardGhost::CardGhost(EngineStatusCard &card) : QWidget(card.parentWidget()), m_cardSize(card.size())
{
    setObjectName(QStringLiteral("EngineStatusCardGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The card is grabbed at full presence so the snapshot is fully drawn. Its presence is
    // restored afterwards and becomes the ghost's starting opacity.
    const qreal presence = card.presence();
    card.setPresence(1);
    const qreal ratio = card.devicePixelRatioF();
    const QRect bounds = QRect(QPoint(), m_cardSize).marginsAdded(CardShadow::margins);
    m_picture = QPixmap(bounds.size() * ratio);
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(Qt::transparent);
    {
        QPainter painter(&m_picture);
        painter.drawPixmap(0, 0, CardShadow::shadowPixmap(m_cardSize, ratio));
        // The card lands inset by the shadow's left and top margins, over the shadow made for that
        // card size.
        painter.drawPixmap(CardShadow::margins.left(), CardShadow::margins.top(), card.grab());
    }
    card.setPresence(presence);
    m_opacity = presence;
    // The card's geometry, grown by the shadow margins, puts the card picture exactly over where
    // the card was.
    setGeometry(card.geometry().marginsAdded(CardShadow::margins));
    show();
    raise();
}

void CardGhost::moveCardTo(QPoint topLeft)
{
    move(topLeft - QPoint(CardShadow::margins.left(), CardShadow::margins.top()));
}

QPoint CardGhost::cardPos() const
{
    return pos() + QPoint(CardShadow::margins.left(), CardShadow::margins.top());
}

void CardGhost::setOpacity(qreal opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    update();
}

void CardGhost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}

} // namespace ui::shell
