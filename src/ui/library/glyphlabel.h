#pragma once

#include "ui/library/libraryglyphs.h"

#include <QColor>
#include <QWidget>

namespace ui::library {

// A fixed-size glyph, for labels and empty states.
class GlyphLabel : public QWidget {
    Q_OBJECT
public:
    GlyphLabel(LibraryGlyph glyph, int size, const QColor &colour, QWidget *parent = nullptr);
    LibraryGlyph glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LibraryGlyph m_glyph;
    QColor m_colour;
};

} // namespace ui::library
