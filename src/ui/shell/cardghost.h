#pragma once

#include <QPixmap>
#include <QWidget>

namespace ui::shell {

class EngineStatusCard;

// What is left of a card on its way out: its picture, shadow included, in the
// card's parent, drawn at the opacity its exit has reached. The card itself is
// gone, so nothing on the way out takes a click.
class CardGhost : public QWidget {
    Q_OBJECT
public:
    explicit CardGhost(EngineStatusCard &card);
    // The card's own rectangle, without its shadow.
    QSize cardSize() const { return m_cardSize; }
    void moveCardTo(QPoint topLeft);
    QPoint cardPos() const;
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    QSize m_cardSize;
    qreal m_opacity = 1.0;
};

} // namespace ui::shell
