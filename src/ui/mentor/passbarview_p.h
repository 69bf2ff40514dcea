#pragma once
// What the pass bar and its tabs share: their spaced monospaced type.

#include "ui/chrome/palette.h"

#include <QFont>

namespace ui::mentor {

inline QFont spacedMono(int size)
{
    QFont font = chrome::Typeface::font(chrome::Typeface::mono(), size);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

} // namespace ui::mentor
