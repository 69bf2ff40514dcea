#include "foundation/textdiff.h"

#include "foundation/textdiff_p.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace foundation::text {

using namespace detail;

TextDiff::TextDiff(const QString &before, const QString &after, const std::optional<Change> &known, qint64 bound)
    : m_before(before), m_after(after), m_bound(bound)
{
    const Change span = changeBetween(before, after, known);
    if (known && span == *known) {
        m_known = span;
        return;
    }
    if (span.removed == 0 && span.added == 0)
        return;
    m_lines = std::make_unique<Lines>();
    Lines &lines = *m_lines;
    Work work(bound);
    // Whole lines before and after the span are the same in both texts: from
    // the line before the span's to the one after its end.
    lines.from = span.start == 0 ? 0 : lineStartOf(before, span.start - 1);
    const qsizetype oldEnd = span.start + span.removed;
    const qsizetype newEnd = span.start + span.added;
    const qsizetype oldTo = pastBreak(before, lineEndFrom(before, oldEnd));
    const qsizetype newTo = oldTo == before.size() ? after.size() : newEnd + oldTo - oldEnd;
    if (!linesOf(before, lines.from, oldTo, lines.old, work) || !linesOf(after, lines.from, newTo, lines.now, work)) {
        // The fallback works from the texts themselves.
        lines.old = {};
        lines.now = {};
        lines.withinBound = false;
        return;
    }

    // A line only one side has can never match, and stays out of the
    // search.
    const qsizetype oldCount = lines.old.count();
    const qsizetype newCount = lines.now.count();
    if (!work.spend(2 * (oldCount + newCount))) {
        lines.withinBound = false;
        return;
    }
    std::vector<qsizetype> oldKept;
    std::vector<qsizetype> newKept;
    oldKept.reserve(size_t(oldCount));
    newKept.reserve(size_t(newCount));
    {
        KeySet inNew{size_t(newCount)};
        for (const quint64 key : lines.now.keys)
            inNew.insert(key);
        for (qsizetype i = 0; i < oldCount; ++i) {
            if (inNew.contains(lines.old.keys[size_t(i)]))
                oldKept.push_back(i);
        }
    }
    {
        KeySet inOld(oldKept.size());
        for (const qsizetype i : oldKept)
            inOld.insert(lines.old.keys[size_t(i)]);
        for (qsizetype j = 0; j < newCount; ++j) {
            if (inOld.contains(lines.now.keys[size_t(j)]))
                newKept.push_back(j);
        }
    }
    const auto equal = [&](qsizetype i, qsizetype j) {
        return lines.old.same(oldKept[size_t(i)], lines.now, newKept[size_t(j)]);
    };
    std::vector<Match> runs;
    if (!diffRuns(equal, work, 0, qsizetype(oldKept.size()), 0, qsizetype(newKept.size()), runs)) {
        lines.withinBound = false;
        return;
    }
    // Blank lines found whole do not end a run: they are everywhere, and
    // would hold a paragraph's place for another one. Nor does a line that
    // either text has more than once (whatever its indent), such as a
    // "notes" row under every day: the copy kept may be another one's.
    std::vector<Pair> found;
    qsizetype matched = 0;
    for (const Match &run : runs)
        matched += run.length;
    found.reserve(size_t(matched));
    for (const Match &run : runs) {
        for (qsizetype k = 0; k < run.length; ++k) {
            const qsizetype i = oldKept[size_t(run.i + k)];
            if (!isBlankLine(lines.old.line(before, i)))
                found.push_back({i, newKept[size_t(run.j + k)]});
        }
    }
    if (found.empty())
        return;
    KeySet candidates(found.size());
    for (const Pair &pair : found)
        candidates.insert(unindentedKey(before, lines.old, pair.oldLine));
    // How often each text has each candidate, up to twice.
    Reused<quint8> oldCounts;
    Reused<quint8> newCounts;
    std::vector<quint8> &inOld = oldCounts.items;
    std::vector<quint8> &inNew = newCounts.items;
    inOld.assign(candidates.slotCount(), 0);
    inNew.assign(candidates.slotCount(), 0);
    const auto count = [&](const QString &text, const LineSpans &spans, std::vector<quint8> &counts) {
        for (qsizetype k = 0; k < spans.count(); ++k) {
            const qsizetype slot = candidates.slotOf(unindentedKey(text, spans, k));
            if (slot >= 0 && counts[size_t(slot)] < 2)
                ++counts[size_t(slot)];
        }
    };
    // Indented lines are keyed again, at most every character once more.
    const qint64 rekeyed = (lines.old.starts.back() + lines.now.starts.back() - 2 * lines.from) / (4 * kCharsPerUnit);
    if (!work.spend(2 * (oldCount + newCount) + rekeyed)) {
        lines.withinBound = false;
        return;
    }
    count(before, lines.old, inOld);
    count(after, lines.now, inNew);
    lines.pairs.reserve(found.size());
    for (const Pair &pair : found) {
        const size_t slot = size_t(candidates.slotOf(unindentedKey(before, lines.old, pair.oldLine)));
        if (inOld[slot] < 2 && inNew[slot] < 2)
            lines.pairs.push_back(pair);
    }
}

TextDiff::~TextDiff() = default;

bool TextDiff::linesWithinBound() const
{
    return !m_lines || m_lines->withinBound;
}

namespace {

bool isRegionalIndicator(const QString &text, qsizetype at)
{
    return at + 1 < text.size() && text.at(at).unicode() == 0xD83C && text.at(at + 1).unicode() >= 0xDDE6
           && text.at(at + 1).unicode() <= 0xDDFF;
}

// The cluster boundary at or before position, found in a few characters
// around it: the whole text is never walked for it (a line of flags
// counts its pairs from where they begin, which is a plain scan).
qsizetype floorNear(const QString &text, qsizetype position)
{
    if (position <= 0)
        return 0;
    if (position >= text.size())
        return text.size();
    const auto plain = [&](qsizetype at) {
        return text.at(at - 1).unicode() < 0x300 && text.at(at).unicode() < 0x300
               && !(text.at(at - 1) == u'\r' && text.at(at) == u'\n');
    };
    if (plain(position))
        return position;
    qsizetype at = position;
    if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
        --at;
    if (at >= 2 && isRegionalIndicator(text, at) && isRegionalIndicator(text, at - 2)) {
        qsizetype first = at;
        while (first >= 2 && isRegionalIndicator(text, first - 2))
            first -= 2;
        return (at - first) % 4 == 0 ? at : at - 2;
    }
    constexpr qsizetype kReach = 64;
    qsizetype from = position;
    while (from > 0 && position - from < kReach && !(from < text.size() && plain(from)))
        --from;
    if (from > 0 && text.at(from).isLowSurrogate())
        --from;
    const qsizetype to = std::min(text.size(), position + kReach);
    const QList<qsizetype> bounds = graphemeBoundaries(text.sliced(from, to - from));
    const auto after = std::upper_bound(bounds.cbegin(), bounds.cend(), position - from);
    return from + (after == bounds.cbegin() ? 0 : *std::prev(after));
}

} // namespace

TextDiff::Place TextDiff::follow(qsizetype position) const
{
    const qsizetype at = std::clamp<qsizetype>(position, 0, m_before.size());
    Place place{at, true};
    if (m_known) {
        place.position = through({Hunk{m_known->start, m_known->removed, m_known->start, m_known->added}}, at);
    } else if (m_lines && at >= m_lines->from) {
        const bool cut = !m_lines->old.starts.empty();
        const qsizetype oldTo = cut ? m_lines->old.starts.back() : m_before.size();
        if (cut && at >= oldTo && oldTo < m_before.size())
            place.position = at + m_after.size() - m_before.size();
        else
            place = Follower(*this).follow(at);
    }
    place.position = floorNear(m_after, std::clamp<qsizetype>(place.position, 0, m_after.size()));
    return place;
}

TextDiff::Ends TextDiff::follow(const Ends &selection) const
{
    const Place position = follow(selection.position);
    if (selection.anchor == selection.position)
        return {position.position, position.position};
    const Place anchor = follow(selection.anchor);
    const bool reversed = (selection.anchor < selection.position) != (anchor.position < position.position);
    if (!anchor.exact || !position.exact || (reversed && anchor.position != position.position))
        return {position.position, position.position};
    return {anchor.position, position.position};
}

qsizetype wordsStart(const QString &text, qsizetype lineStart)
{
    qsizetype at = lineStart;
    while (at < text.size() && (text.at(at) == u' ' || text.at(at) == u'\t'))
        ++at;
    qsizetype marks = at;
    while (marks < text.size() && text.at(marks) == u'#')
        ++marks;
    if (marks == at && marks < text.size()
        && (text.at(marks) == u'-' || text.at(marks) == u'*' || text.at(marks) == u'+'))
        ++marks;
    return marks > at && marks < text.size() && text.at(marks) == u' ' ? marks + 1 : at;
}

} // namespace foundation::text
