/*
 * Pure functions over folds, parent hints and text, with no state of their own: each takes lists
 * and returns new ones. Folds and hints are matched by key, the start of the item's line. toggled
 * and refound make folds from hints, afterPlainEdit and unmet carry them through a change, and
 * visibleHints and chromeHints turn them into chevrons, which movedThrough shifts through an edit.
 * hides, caretOutside and afterArrow keep a caret position out of hidden lines, and afterArrow
 * ends in caretOutside.
 */
#include "editor/prose/prosefolds.h"

#include "foundation/text.h"

#include <algorithm>
#include <cstdlib>

namespace editor::ProseFolds {

namespace {

bool contains(Range range, qsizetype position)
{
    // Half-open: a range starting at 10 with length 5 holds 10 to 14, not 15.
    return position >= range.start && position < range.end();
}

const ParentHint *hintAt(const QList<ParentHint> &hints, qsizetype key)
{
    // Linear scan. It answers the first hint on that line, or null when none starts there.
    for (const ParentHint &hint : hints) {
        if (hint.markerLine.start == key)
            return &hint;
    }
    return nullptr;
}

} // namespace

QString trimmedLineText(const QString &text, Range range)
{
    // Clamping keeps a stale range inside the text, so a range past its end gives a shorter or
    // empty string rather than an out-of-range index.
    const qsizetype start = std::clamp<qsizetype>(range.start, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    // CR and LF both go, so "item\r\n" and "item\n" give the same text.
    while (end > start && (text[end - 1] == u'\n' || text[end - 1] == u'\r'))
        --end;
    return text.mid(start, end - start);
}

std::optional<Fold> foldAt(const QList<Fold> &folds, qsizetype key)
{
    for (const Fold &fold : folds) {
        if (fold.key == key)
            return fold;
    }
    return std::nullopt;
}

QList<Fold> toggled(const QList<Fold> &folds, const ParentHint &hint, const QString &text)
{
    QList<Fold> out = folds;
    // An existing fold on the item line means unfold. Otherwise the new fold keeps the line text
    // and the hint's scope as they are now.
    const auto it =
        std::find_if(out.begin(), out.end(), [&](const Fold &fold) { return fold.key == hint.markerLine.start; });
    if (it != out.end())
        out.erase(it);
    else
        out.append(Fold{hint.markerLine.start, trimmedLineText(text, hint.markerLine), hint.foldScope});
    return out;
}

QList<Fold> refound(const QList<Fold> &folds, const QList<ParentHint> &hints, const QString &text)
{
    // The line text of every hint, once.
    QList<QString> lineTexts;
    // Sliced once per hint, so the loop over folds compares strings without cutting the text
    // again.
    lineTexts.reserve(hints.size());
    for (const ParentHint &hint : hints)
        lineTexts.append(trimmedLineText(text, hint.markerLine));
    QList<Fold> out;
    for (const Fold &fold : folds) {
        const ParentHint *best = nullptr;
        qsizetype bestDistance = 0;
        for (qsizetype i = 0; i < hints.size(); ++i) {
            if (lineTexts[i] != fold.lineText)
                continue;
            // For example, a fold at 40 with same-text hints at 10 and 70 gets distances of 30 and
            // 30. The tie keeps the one earlier in the list.
            const qsizetype distance = std::abs(hints[i].markerLine.start - fold.key);
            // Strictly nearer only: on a tie the earlier hint stays.
            if (!best || distance < bestDistance) {
                best = &hints[i];
                bestDistance = distance;
            }
        }
        // No hint has the fold's line text, so the fold is dropped.
        if (!best)
            continue;
        // A later fold landing on a key already taken is dropped: the first in folds wins.
        const bool taken =
            std::any_of(out.cbegin(), out.cend(), [&](const Fold &kept) { return kept.key == best->markerLine.start; });
        if (!taken)
            out.append(Fold{best->markerLine.start, fold.lineText, best->foldScope});
    }
    return out;
}

bool meets(const Fold &fold, Range edited)
{
    // An empty scope hides nothing, so no edit meets it.
    if (fold.scope.length <= 0)
        return false;
    // An insertion meets the fold only strictly inside the scope. Since contains is half-open,
    // inserting at scope.end() does not.
    if (edited.length == 0)
        return contains(fold.scope, edited.start);
    // Overlap of two half-open ranges. With scope [20,30), an edit of [28,33) meets it and one of
    // [30,35) does not.
    return edited.start < fold.scope.end() && edited.end() > fold.scope.start;
}

QList<Fold> unmet(const QList<Fold> &folds, Range edited)
{
    QList<Fold> out;
    for (const Fold &fold : folds) {
        if (!meets(fold, edited))
            out.append(fold);
    }
    return out;
}

PlainEditResult afterPlainEdit(const QList<Fold> &folds, Range edited, qsizetype delta, qsizetype textLength)
{
    PlainEditResult out;
    const qsizetype location = edited.start;
    for (const Fold &fold : folds) {
        const qsizetype lineEnd = fold.lineEnd();
        // Key 10 with 5 characters of line text gives lineEnd 15. An insertion anywhere from 10 to
        // 15 touches the line, and so does a replacement overlapping [10,15).
        const bool touchesLine = (location < lineEnd && fold.key < edited.end())
                                 || (edited.length == 0 && fold.key <= location && location <= lineEnd);
        Range scope = fold.scope;
        // The scope shifts for an edit before it and grows or shrinks for one inside it, never
        // below zero length. An edit at or past its end leaves it.
        if (location < scope.start)
            scope.start += delta;
        else if (location < scope.end())
            scope.length = std::max<qsizetype>(0, scope.length + delta);
        // reveal gets the adjusted scope, so it is in the text after the change.
        if (textLength == 0 || touchesLine || meets(fold, edited)) {
            out.reveal.append(scope);
            continue;
        }
        // The key moves only for an edit starting before it. An edit at the key touches the line
        // and was dropped above.
        const qsizetype key = location < fold.key ? fold.key + delta : fold.key;
        out.folds.append(Fold{key, fold.lineText, scope});
    }
    return out;
}

QList<ParentHint> visibleHints(const QList<ParentHint> &hints, const QList<Fold> &folds)
{
    QList<Range> scopes;
    for (const Fold &fold : folds) {
        // Only folds whose key still matches a hint hide anything here.
        if (const ParentHint *hint = hintAt(hints, fold.key))
            scopes.append(hint->foldScope);
    }
    QList<ParentHint> out;
    for (const ParentHint &hint : hints) {
        // The folded item's own line lies before its scope, so it stays visible while its nested
        // items go.
        const bool hidden = std::any_of(scopes.cbegin(), scopes.cend(),
                                        [&](const Range &scope) { return contains(scope, hint.markerLine.start); });
        if (!hidden)
            out.append(hint);
    }
    return out;
}

TextEnd TextEnd::of(const QString &text)
{
    return TextEnd{text.size(), !text.isEmpty() && foundation::text::isLineBreak(text.back().unicode())};
}

bool hides(const Fold &fold, qsizetype position, TextEnd end)
{
    if (fold.scope.length <= 0)
        return false;
    if (contains(fold.scope, position))
        return true;
    // The last line of the text, hidden, has no line after it to stand on.
    return position == fold.scope.end() && position == end.length && !end.endsWithBreak;
}

qsizetype caretOutside(const QList<Fold> &folds, qsizetype from, qsizetype to, TextEnd end)
{
    // Nested folds: each step leaves one scope, at most once per fold.
    for (qsizetype step = 0; step <= folds.size(); ++step) {
        const auto it =
            std::find_if(folds.cbegin(), folds.cend(), [&](const Fold &fold) { return hides(fold, to, end); });
        if (it == folds.cend())
            return to;
        const qsizetype lineEnd = std::min(it->lineEnd(), end.length);
        // Coming from before the scope, the caret lands past it when a line follows. Coming from
        // inside or below, it lands at the item line's end.
        const bool forward = from < it->scope.start;
        // When the scope runs to an unbroken text end, its end position is itself hidden, so there
        // is nothing to land on below.
        const bool lineFollows = !hides(*it, it->scope.end(), end);
        to = forward && lineFollows ? it->scope.end() : lineEnd;
    }
    return to;
}

qsizetype afterArrow(const QList<Fold> &folds, qsizetype from, qsizetype to, TextEnd end)
{
    for (const Fold &fold : folds) {
        if (fold.scope.length <= 0)
            continue;
        const bool toLine = fold.key <= to && to <= fold.lineEnd();
        // Moving back from at or past the scope's end onto the item's line lands at that line's
        // end.
        if (to < from && toLine && fold.scope.end() <= from) {
            to = fold.lineEnd();
            break;
        }
        const bool fromLine = fold.key <= from && from <= fold.lineEnd();
        // Moving forward from the item's line to or past the scope's end lands at the scope's end,
        // provided that position is not hidden.
        if (to > from && fromLine && to >= fold.scope.end() && !hides(fold, fold.scope.end(), end)) {
            to = fold.scope.end();
            break;
        }
    }
    return caretOutside(folds, from, to, end);
}

QList<ChromeHint> chromeHints(const QList<ParentHint> &hints, const QList<Fold> &folds)
{
    QList<ChromeHint> out;
    for (const ParentHint &hint : visibleHints(hints, folds)) {
        out.append(ChromeHint{hint.markerLine.start, hint.markerEnd, foldAt(folds, hint.markerLine.start).has_value(),
                              hint.hiddenLineCount});
    }
    return out;
}

bool hitsChevronZone(const QRectF &firstCharacter, const QPointF &point)
{
    // One pixel of slack above and below. Nothing bounds x from the left, so clicks in the margin
    // count too.
    return point.y() >= firstCharacter.top() - 1 && point.y() <= firstCharacter.bottom() + 1
           && point.x() < firstCharacter.left() + 12;
}

QList<ChromeHint> movedThrough(const QList<ChromeHint> &hints, Range edited, qsizetype delta)
{
    QList<ChromeHint> out;
    out.reserve(hints.size());
    for (ChromeHint hint : hints) {
        const bool before = hint.markerEnd < edited.start;
        // Past the line's first character, up to its end: the line's end moves.
        const bool within = edited.start > hint.markerStart && edited.end() <= hint.markerEnd;
        // A chevron at or after the edit's end shifts whole. One inside its line moves only its
        // end, and one that neither stands before the edit nor lies within its line is left out.
        if (hint.markerStart >= edited.end()) {
            hint.markerStart += delta;
            hint.markerEnd += delta;
        } else if (within) {
            hint.markerEnd += delta;
        } else if (!before) {
            continue;
        }
        out.append(hint);
    }
    return out;
}

bool canSkipChromeLayout(const std::optional<QList<ChromeHint>> &drawn, const QList<ChromeHint> &now,
                         std::optional<Range> edited)
{
    // Any missing part (no named edit, nothing drawn) or any difference in the lists means the
    // chrome is laid out again.
    return edited && drawn && *drawn == now;
}

QString chevron(bool folded)
{
    return folded ? QStringLiteral("\u25B8") : QStringLiteral("\u25BE");
}

QString badge(int hiddenLineCount)
{
    // The glyph, a space, then the count.
    return QStringLiteral("\u22EF ") + QString::number(hiddenLineCount);
}

} // namespace editor::ProseFolds
