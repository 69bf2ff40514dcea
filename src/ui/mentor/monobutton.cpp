/*
 * Paints the mentor's small monospaced button by hand instead of through a widget style. The size
 * hint pads the title, and each paint picks fill, border and title colour from the Style, darkens
 * a pressed fill and fades a disabled button.
 */
#include "ui/mentor/monobutton.h"

#include "ui/chrome/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace ui::mentor {

namespace {

QFont monoFont()
{
    return chrome::Typeface::font(chrome::Typeface::mono(), 11);
}

} // namespace

MonoButton::MonoButton(const QString &title, Style style, QWidget *parent) : QAbstractButton(parent), m_style(style)
{
    setText(title);
    setFont(monoFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize MonoButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Width is the title's advance plus 26 pixels of padding; height is the text height plus 10,
    // never under 28, so a 15-pixel font still gives 28, not 25.
    return QSize(metrics.horizontalAdvance(text()) + 26, std::max(28, metrics.height() + 10));
}

void MonoButton::paintEvent(QPaintEvent *)
{
    using chrome::Palette;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool faded = !isEnabled();
    // Secondary fades only its title further down, so it skips the whole-button opacity.
    if (faded && m_style != Style::secondary)
        painter.setOpacity(disabledOpacity);

    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    QColor title;
    switch (m_style) {
    case Style::solid:
        fill = Palette::accent();
        title = Palette::page();
        break;
    case Style::secondary:
        fill = Palette::page();
        border = Palette::ink();
        border.setAlphaF(0.17f);
        title = Palette::inkMuted();
        if (faded)
            title.setAlphaF(float(disabledTitleOpacity));
        break;
    case Style::outline:
        border = Palette::accent();
        title = Palette::accent();
        break;
    }
    // Only a fill that can be seen darkens when pressed; outline's fill is transparent, so a press
    // shows no change.
    if (isDown() && fill.alpha() > 0)
        fill = fill.darker(110);
    // The border lies inside the shape.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 6, 6);
    painter.fillPath(path, fill);
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
    painter.setPen(title);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace ui::mentor
