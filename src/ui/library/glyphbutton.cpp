/*
 * A tool button that paints a library glyph in one colour, inset 4 on each side, dimmed to 0.6
 * opacity while pressed.
 */
#include "ui/library/glyphbutton.h"

#include <QPainter>
#include <QRectF>

namespace ui::library {

GlyphButton::GlyphButton(LibraryGlyph glyph, int size, const QColor &colour, QWidget *parent)
    : QToolButton(parent), m_glyph(glyph), m_colour(colour)
{
    // A 4 pixel margin on every side: size 16 gives a 24 by 24 button.
    setFixedSize(size + 8, size + 8);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.6);
    paintLibraryGlyph(painter, m_glyph, QRectF(rect()).adjusted(4, 4, -4, -4), m_colour);
}

} // namespace ui::library
