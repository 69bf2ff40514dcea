/*
 * Lays out session names for the roster and the header, taking widths from a measuring function
 * the caller supplies. fitSessionTitle packs the measured words greedily through
 * sessionTitleLineCount. When the title needs more than maxLines, it keeps a head of words, an
 * ellipsis and as many trailing words as still fit. sessionSubtitle joins the piece title and the
 * creation date with the middle-dot separator, and sessionHeaderTitle splits off a leading "Pass
 * <digits> · " label.
 */
#include "engine/sessiontitle.h"

#include "review/fixcardstore.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace engine {

namespace {

const QString kSeparator = u" \u00b7 "_s;
const QString kEllipsis = u"\u2026"_s;

} // namespace

int sessionTitleLineCount(const QList<qreal> &wordWidths, qreal width, qreal spaceWidth)
{
    int lines = 1;
    qreal running = 0;
    for (const qreal w : wordWidths) {
        // A zero running width marks the start of a line, so its first word always goes on it,
        // however wide. Example: widths 40, 40, 40 at width 100 with space 10 give 40, then 90,
        // then 140 > 100, so 2 lines.
        if (running == 0) {
            running = w;
        } else if (running + spaceWidth + w <= width) {
            running += spaceWidth + w;
        } else {
            ++lines;
            running = w;
        }
    }
    return lines;
}

QString fitSessionTitle(const QString &title, int maxLines, qreal width, const TitleMeasure &measure)
{
    // Skipping empty parts collapses runs of spaces for measuring; a title that fits is still
    // returned with its own spacing.
    const QStringList words = title.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return title;
    const qreal space = measure(u" "_s);
    QList<qreal> widths;
    widths.reserve(words.size());
    for (const QString &word : words)
        widths << measure(word);
    if (sessionTitleLineCount(widths, width, space) <= maxLines)
        return title;

    // When the third word is a lone middle dot ("Pass 1 ·"), the head starts with those three
    // words, so the label is never split.
    qsizetype head = words.size() >= 3 && words[2] == u"\u00b7"_s ? 3 : 1;
    // A head of about three fifths of the room leaves the rest for the ending.
    const qreal budget = width * maxLines * 0.6;
    // The head grows one word at a time while it stays within the budget and leaves at least one
    // word for the ending. Example: width 200 and 2 lines give a budget of 240.
    while (head < words.size() - 1) {
        const QString grown = QStringList(words.mid(0, head + 1)).join(u' ');
        if (measure(grown) > budget)
            break;
        ++head;
    }
    const QString headText = QStringList(words.mid(0, head)).join(u' ');
    const qsizetype tail = words.size() - head;
    const qreal ellipsis = measure(kEllipsis);
    // Tries the longest ending first and drops one word from its front each time, so the first fit
    // keeps the most trailing words.
    for (qsizetype k = tail; k >= 1; --k) {
        QList<qreal> candidate = widths.mid(0, head);
        candidate << ellipsis;
        candidate << widths.mid(words.size() - k);
        if (sessionTitleLineCount(candidate, width, space) <= maxLines)
            return headText + u" "_s + kEllipsis + u" "_s + QStringList(words.mid(words.size() - k)).join(u' ');
    }
    // Not even the last word fits after the ellipsis: the head is followed by the ellipsis with no
    // space.
    return headText + kEllipsis;
}

QString sessionSubtitle(const SessionEntry &entry)
{
    QStringList parts;
    if (entry.pieceTitle && !entry.name.contains(*entry.pieceTitle))
        parts << *entry.pieceTitle;
    parts << review::FixCardStore::dateString(entry.createdAt, u"yyyy-MM-dd HH:mm"_s);
    return parts.join(kSeparator);
}

SessionHeaderTitle sessionHeaderTitle(const QString &name)
{
    const qsizetype at = name.indexOf(kSeparator);
    if (at >= 0) {
        const QString prefix = name.left(at);
        // The characters after "Pass "; they must be non-empty and all digits.
        const QString number = prefix.mid(5);
        const bool isPassLabel = prefix.startsWith(u"Pass "_s) && !number.isEmpty()
                                 && std::all_of(number.begin(), number.end(), [](QChar c) { return c.isNumber(); });
        if (isPassLabel) {
            const qsizetype end = at + kSeparator.size();
            // The muted part keeps the separator, so muted + rest gives back the whole name.
            return {name.left(end), name.mid(end)};
        }
    }
    return {QString(), name};
}

} // namespace engine
