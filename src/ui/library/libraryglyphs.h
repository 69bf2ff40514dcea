#pragma once
// The library panes' small line glyphs, drawn with the painter (the offscreen
// platform has no icon theme and the build no SVG reader): plus, chevron,
// magnifying glass, a filled clear mark, the pencil on a page and a bullet
// list.

#include <QColor>
#include <QRectF>
#include <QToolButton>
#include <QWidget>

class QPainter;

namespace ui::library {

enum class LibraryGlyph { plus, chevronDown, magnifyingGlass, clearMark, squareAndPencil, listBullet };

// Draws glyph centred in box, its strokes in colour.
void paintLibraryGlyph(QPainter &painter, LibraryGlyph glyph, const QRectF &box, const QColor &colour);

} // namespace ui::library
