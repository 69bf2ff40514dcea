/*
 * Breaks text into display lines with QTextLayout, creating one QTextLine per pass and copying out
 * the characters each line holds.
 */
#include "ui/chrome/textlines.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace ui::chrome {

QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        // With maxLines 3, the first two passes copy their lines as laid out; the third takes
        // everything from its own start to the end, elided to width, and stops the loop.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace ui::chrome
