/*
 * Draws one glyph across the whole of a fixed square widget, in its colour.
 */
#include "ui/library/glyphlabel.h"

#include <QPainter>

namespace ui::library {

GlyphLabel::GlyphLabel(LibraryGlyph glyph, int size, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_colour(colour)
{
    setFixedSize(size, size);
    // Mouse events pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintLibraryGlyph(painter, m_glyph, rect(), m_colour);
}

} // namespace ui::library
