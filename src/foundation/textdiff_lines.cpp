/*
 * Cuts text into lines with a key for each, and turns text into numbered grapheme clusters that it
 * diffs, for the text diff. LF, CR and CR LF each count as one break, and a place between a CR and
 * its LF belongs to the line they end. linesOf first counts breaks with breaksIn, so the work
 * budget is charged before any span is stored. numberClusters gives each cluster a number, and
 * diffClusters numbers both stretches and runs diffRuns on those numbers.
 */
#include "foundation/textdiff_lines_p.h"

namespace foundation::text::detail {

namespace {

// Text below U+0300 holds no combining mark: every unit but a CR before an
// LF is a cluster of its own.
bool unitsAreClusters(QStringView text)
{
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x300 || (previous == u'\r' && unit == u'\n'))
            return false;
        previous = unit;
    }
    return true;
}

} // namespace

qsizetype lineStartOf(const QString &text, qsizetype at)
{
    qsizetype k = std::clamp<qsizetype>(at, 0, text.size());
    // Stepping back off the LF of a CR LF keeps the pair whole: in "a\r\nb", at = 2 becomes 1, and
    // the scan back then returns 0.
    if (k > 0 && k < text.size() && text.at(k - 1) == u'\r' && text.at(k) == u'\n')
        --k;
    while (k > 0 && !isBreak(text.at(k - 1)))
        --k;
    return k;
}

bool startsLine(const QString &text, qsizetype at)
{
    // A place between a CR and its LF starts no line: in "a\r\nb", 2 gives false and 3 gives true.
    return at == 0
           || (isBreak(text.at(at - 1)) && !(at < text.size() && text.at(at - 1) == u'\r' && text.at(at) == u'\n'));
}

bool endsLine(const QString &text, qsizetype at)
{
    return at >= text.size() || isBreak(text.at(at));
}

qsizetype breaksIn(const QString &text, qsizetype from, qsizetype to, qsizetype most)
{
    const QChar *const data = text.constData();
    qsizetype count = 0;
    // The loop stops once count passes most, so the result is at most most + 1. The ++at steps
    // past the break just found.
    for (qsizetype at = from; at < to && count <= most; ++at) {
        at = lineEndFrom(text, at, to);
        if (at >= to)
            break;
        const char16_t unit = data[at].unicode();
        // A CR followed by an LF is not counted; the LF is counted on the next pass, so the pair
        // counts once.
        if (unit == u'\n' || (unit == u'\r' && (at + 1 >= text.size() || data[at + 1] != u'\n')))
            ++count;
    }
    return count;
}

qsizetype lineStartAfter(const QString &text, qsizetype from, qsizetype count)
{
    const QChar *const data = text.constData();
    for (qsizetype at = from; at < text.size() && count > 0; ++at) {
        at = lineEndFrom(text, at);
        if (at >= text.size())
            break;
        const char16_t unit = data[at].unicode();
        if (unit == u'\n' || (unit == u'\r' && (at + 1 >= text.size() || data[at + 1] != u'\n'))) {
            if (--count == 0)
                return at + 1;
        }
    }
    // With fewer breaks than count, the result is the text's end; a count of zero or less returns
    // from unchanged.
    return count > 0 ? text.size() : from;
}

qsizetype breakBefore(const QString &text, qsizetype lineStart)
{
    return lineStart >= 2 && text.at(lineStart - 2) == u'\r' && text.at(lineStart - 1) == u'\n' ? lineStart - 2
                                                                                                : lineStart - 1;
}

bool linesOf(const QString &text, qsizetype from, qsizetype to, LineSpans &spans, Work &work)
{
    const bool atEnd = to == text.size();
    // Counted first (a scan far cheaper than cutting), so that lines past
    // the bound are never kept; lines are cut and keyed four units at a time.
    const qsizetype scan = (to - from) / (2 * kCharsPerUnit);
    if (scan > work.left())
        return work.spend(scan);
    // How many lines the rest of the budget pays for. With 100 left and scan 20, most is 10, and
    // fifty breaks count as only 11, so the charge, 8 × 12 + 20, is more than was left.
    const qsizetype most = std::max<qint64>(work.left() - scan, 0) / kLineCost;
    const qsizetype count = 1 + breaksIn(text, from, to, most);
    if (!work.spend(kLineCost * count + scan))
        return false;
    spans.starts.reserve(size_t(count) + 1);
    spans.ends.reserve(size_t(count));
    spans.keys.reserve(size_t(count));
    qsizetype at = from;
    // At the text's end, the loop goes on to the line that reaches text.size(), which may be empty
    // after a final break. Otherwise it stops at the first line start at or past to.
    while (atEnd || at < to) {
        const qsizetype end = lineEndFrom(text, at);
        spans.starts.push_back(at);
        spans.ends.push_back(end);
        spans.keys.push_back(keyOf(text.constData() + at, end - at));
        if (end == text.size())
            break;
        at = pastBreak(text, end);
    }
    // The closing start is what length's neighbours and lineAt's search rely on.
    spans.starts.push_back(to);
    return true;
}

bool numberClusters(QStringView text, Clusters &clusters, Work &work)
{
    clusters.text = text;
    if (!work.spend(text.size()))
        return false;
    // With units left true, no bounds or numbers are kept, and count, number and at read the text
    // directly.
    if (unitsAreClusters(text))
        return true;
    // Finding boundaries by the Unicode rules costs several times a scan.
    if (!work.spend(4 * text.size()))
        return false;
    clusters.units = false;
    const QList<qsizetype> found = graphemeBoundaries(text.toString());
    clusters.bounds.assign(found.cbegin(), found.cend());
    clusters.numbers.reserve(clusters.bounds.size());
    for (qsizetype k = 0; k + 1 < qsizetype(clusters.bounds.size()); ++k) {
        const qsizetype start = clusters.bounds[size_t(k)];
        const qsizetype size = clusters.bounds[size_t(k) + 1] - start;
        const QChar first = text.at(start);
        if (size == 1)
            clusters.numbers.push_back(first.unicode());
        else if (size == 2 && first.isHighSurrogate() && text.at(start + 1).isLowSurrogate())
            clusters.numbers.push_back(QChar::surrogateToUcs4(first, text.at(start + 1)));
        else
            clusters.numbers.push_back(qsizetype(keyOf(text.constData() + start, size) | (quint64(1) << 62)));
    }
    return true;
}

std::optional<ClusterDiff> diffClusters(QStringView old, QStringView now, Work &work)
{
    ClusterDiff diff;
    // Old is numbered before now; if either runs out of work, no diff is returned.
    if (!numberClusters(old, diff.old, work) || !numberClusters(now, diff.now, work))
        return std::nullopt;
    const auto equal = [&diff](qsizetype i, qsizetype j) { return diff.old.number(i) == diff.now.number(j); };
    if (!diffRuns(equal, work, 0, diff.old.count(), 0, diff.now.count(), diff.matches))
        return std::nullopt;
    return diff;
}

} // namespace foundation::text::detail
