#pragma once
// What the library's sheets share: their width and the callout type.

#include "ui/chrome/palette.h"
#include "ui/chrome/sheet.h"

#include <QFont>

namespace ui::library {

using chrome::Typeface;

constexpr chrome::Sheet::Look look{.width = 360};

inline QFont calloutFont()
{
    return Typeface::system(13);
}

} // namespace ui::library
