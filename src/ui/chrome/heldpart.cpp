/*
 * Helpers for the held-part field: tests for paragraph breaks, a scan for an overlong line, and
 * the choice of the part around the caret, aligned to grapheme clusters.
 */
#include "ui/chrome/heldpart.h"

#include "foundation/text.h"

#include <QTextBoundaryFinder>

namespace ui::chrome {

bool isParagraphBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

bool hasLineLongerThan(QStringView text, qsizetype limit)
{
    // A text no longer than limit cannot hold a longer line, so the scan is skipped.
    if (text.size() <= limit)
        return false;
    qsizetype run = 0;
    for (const QChar c : text) {
        if (isParagraphBreak(c))
            run = 0;
        else if (++run > limit)
            return true;
    }
    return false;
}

std::pair<qsizetype, qsizetype> partAround(const QString &text, qsizetype caret, qsizetype window)
{
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    if (text.size() <= window)
        return {0, text.size()};
    // Centres the window on the caret, slid back inside the text: with 100000 units, window 50000
    // and caret 90000, start is 50000.
    qsizetype start = std::clamp<qsizetype>(caret - window / 2, 0, text.size() - window);
    // The start rounds up to a cluster's, the end down, so the part keeps
    // within the window; the caret always stays inside.
    if (const qsizetype floor = foundation::text::graphemeFloor(text, start); floor < start) {
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        clusters.setPosition(floor);
        start = std::min(caret, clusters.toNextBoundary());
    }
    const qsizetype end = std::max(caret, foundation::text::graphemeFloor(text, start + window));
    return {start, end};
}

} // namespace ui::chrome
