#pragma once

#include <QMargins>
#include <QPixmap>
#include <QWidget>

namespace ui::shell {

// The card's drop shadow, drawn from a pixmap made once per card size by a
// widget of its own just beneath the card. A graphics effect on the card
// would render the card and blur it again on every repaint of what lies
// under it (each keystroke in the editor), and fails to repaint its area
// when the card goes.
class CardShadow : public QWidget {
    Q_OBJECT
public:
    static constexpr int blurRadius = 16;
    static constexpr int offset = 4; // downwards
    // Around the card: where the shadow reaches.
    static constexpr QMargins margins{blurRadius, blurRadius - offset, blurRadius, blurRadius + offset};

    explicit CardShadow(QWidget *parent);
    // The shadow of a card of that size, for a device of that pixel ratio.
    static QPixmap shadowPixmap(QSize cardSize, qreal ratio);
    // Follows the card's fade.
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    QSize m_cardSize;
    qreal m_opacity = 1.0;
};

} // namespace ui::shell
