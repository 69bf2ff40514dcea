/*
 * Supplies the fix-cards window's text styles and colours from the shared typeface and palette.
 * blockFill fades the muted ink to 0.09, so rows and blocks take only a faint tint.
 */
#include "ui/review/cardsheets.h"

#include "review/cardtexts.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"

using namespace Qt::StringLiterals;

namespace ui::review {

using chrome::Palette;
using chrome::Typeface;

QFont headlineFont()
{
    return Typeface::system(14, QFont::DemiBold);
}

QFont calloutFont(QFont::Weight weight)
{
    return Typeface::system(13, weight);
}

QFont monoFont(int pixelSize)
{
    return Typeface::font(Typeface::mono(), pixelSize);
}

QColor orange()
{
    return Palette::systemOrange();
}

QColor blockFill()
{
    return Palette::faded(Palette::inkMuted(), 0.09);
}

} // namespace ui::review
