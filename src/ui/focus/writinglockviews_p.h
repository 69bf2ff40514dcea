#pragma once
// What the writing lock's widgets share: their monospaced type and how the
// overlays follow their area.

#include "ui/chrome/palette.h"
#include <QChildEvent>
#include <QEvent>
#include <QFont>
#include <QWidget>
#include <functional>

namespace ui::focus {

using chrome::Typeface;

// Every text of the controls is monospaced; some are set in capitals.
inline QFont monoFont(int pixelSize, double kerning, bool capitals = false)
{
    QFont font = Typeface::font(Typeface::mono(), pixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    if (capitals)
        font.setCapitalization(QFont::AllUppercase);
    return font;
}

// The seat and the dot lie over their area: placed again when it resizes,
// and kept above what it takes in later (the editor, the mentor's panel).
inline void followArea(QWidget &overlay, QObject *watched, QEvent *event, const std::function<void()> &place)
{
    if (watched != overlay.parentWidget())
        return;
    if (event->type() == QEvent::Resize)
        place();
    else if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child() != &overlay
             && overlay.isVisible())
        overlay.raise();
}

} // namespace ui::focus
