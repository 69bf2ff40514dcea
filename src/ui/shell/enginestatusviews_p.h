#pragma once
// What the engine status views share: their labels and the card's outline.

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>

#include <algorithm>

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

inline constexpr int kCardRadius = 12;

// The card's outline: a rectangle with corners rounded by kCardRadius.
inline QPainterPath cardShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kCardRadius, kCardRadius);
    return path;
}

// Draws what area (in the painter's coordinates) covers of pixmap, drawn at
// the origin. The raster engine hands a blend of 96 rows or more to Qt's
// thread pool and waits for it, which costs more than the few thousand
// pixels a repaint around the card blends: taller rectangles go in bands.
inline void drawPixmapIn(QPainter &painter, const QRegion &area, const QPixmap &pixmap)
{
    constexpr int kBand = 64;
    const qreal ratio = pixmap.devicePixelRatio();
    for (const QRect &rect : area) {
        for (int top = rect.top(); top <= rect.bottom(); top += kBand) {
            const QRect band(rect.left(), top, rect.width(), std::min(kBand, rect.bottom() + 1 - top));
            painter.drawPixmap(band, pixmap, QRectF(QPointF(band.topLeft()) * ratio, QSizeF(band.size()) * ratio));
        }
    }
}

} // namespace ui::shell
