#pragma once
// The small monospaced button of the mentor pane and the pass bar: a rounded
// label filled and bordered by its style.

#include <QAbstractButton>

namespace ui::mentor {

class MonoButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { solid, secondary, outline };

    MonoButton(const QString &title, Style style, QWidget *parent = nullptr);
    Style style() const { return m_style; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // How a disabled button fades: the whole button, or (secondary) its title.
    static constexpr qreal disabledOpacity = 0.75;
    static constexpr qreal disabledTitleOpacity = 0.65;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
};

} // namespace ui::mentor
