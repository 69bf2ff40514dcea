#pragma once
// Text broken into the lines a painted label shows.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ui::chrome {

// text wrapped at width in font, at word boundaries where it can and
// anywhere inside a word too wide for a line. With maxLines above 0, the
// last line holds the rest of the text, cut with "…" at its end.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines = 0);

} // namespace ui::chrome
