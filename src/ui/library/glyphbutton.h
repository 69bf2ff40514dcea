#pragma once

#include "ui/library/libraryglyphs.h"

#include <QColor>
#include <QToolButton>
#include <QWidget>

namespace ui::library {

// A plain, borderless button showing a glyph; it never takes the focus.
class GlyphButton : public QToolButton {
    Q_OBJECT
public:
    GlyphButton(LibraryGlyph glyph, int size, const QColor &colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LibraryGlyph m_glyph;
    QColor m_colour;
};

} // namespace ui::library
