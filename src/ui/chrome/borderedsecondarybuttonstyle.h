#pragma once

#include <QObject>

class QAbstractButton;

namespace ui::chrome {

// Draws one button in the bordered secondary look: mono label, page fill,
// rule border, at 0.7 opacity while pressed. Apply it to a single button; it
// lives as the button's child.
class BorderedSecondaryButtonStyle : public QObject {
    Q_OBJECT
public:
    static constexpr qreal pressedOpacity = 0.7;

    static BorderedSecondaryButtonStyle *apply(QAbstractButton *button, int minHeight);
    int minHeight() const { return m_minHeight; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BorderedSecondaryButtonStyle(QAbstractButton *button, int minHeight);
    void updateSize();
    void paint();

    QAbstractButton *m_button;
    int m_minHeight;
};

} // namespace ui::chrome
