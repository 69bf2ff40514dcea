#pragma once
// What the engine status views share: their labels and the card's outline.

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QApplication>
#include <QLabel>
#include <QPainterPath>

namespace ui::shell {

inline QLabel *textLabel(const QString &text, int pixelSize, const QColor &colour, bool mono = false, bool wraps = true)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    QLabel *label =
        chrome::plainLabel(text, mono ? chrome::Typeface::font(chrome::Typeface::mono(), pixelSize) : font, colour);
    label->setWordWrap(wraps);
    return label;
}

// The card's outline: a rectangle with corners rounded by 12.
inline QPainterPath cardShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 12, 12);
    return path;
}

} // namespace ui::shell
