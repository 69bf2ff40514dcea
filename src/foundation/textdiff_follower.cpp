#include "foundation/textdiff_p.h"

#include "foundation/textdiff_words_p.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace foundation::text {

using namespace detail;

namespace {

// A middle of whole lines between kept words at most this long is diffed
// by its characters whole.
constexpr qsizetype kWholeMiddle = 4096;
// Characters a plain search for a line goes through for a unit of work.
constexpr qsizetype kSearchedPerUnit = 16;

} // namespace

TextDiff::Place TextDiff::Follower::follow(qsizetype position)
{
    const LineSpans &old = m_lines.old;
    if (old.starts.empty())
        return pastBound(position);
    const qsizetype line = old.lineAt(position);
    const qsizetype column = std::min(position - old.starts[size_t(line)], old.length(line));
    if (!m_lines.withinBound) {
        // The lines were cut, their diff went past the bound.
        m_guess = std::min(line, m_lines.now.count() - 1);
        m_moved = movedWhole(line);
        if (m_moved >= 0)
            return onLine(m_moved, column, false);
        return rescue(line, column);
    }
    // The run of changed lines around it, between lines paired whole:
    // old [a, b), new [c, d).
    const std::vector<Pair> &pairs = m_lines.pairs;
    const auto next = std::lower_bound(pairs.cbegin(), pairs.cend(), line,
                                       [](const Pair &pair, qsizetype i) { return pair.oldLine < i; });
    if (next != pairs.cend() && next->oldLine == line)
        return onLine(next->newLine, column, true);
    const bool first = next == pairs.cbegin();
    const Run run{first ? 0 : std::prev(next)->oldLine + 1, next == pairs.cend() ? old.count() : next->oldLine,
                  first ? 0 : std::prev(next)->newLine + 1, next == pairs.cend() ? m_lines.now.count() : next->newLine};
    m_guess = std::min(run.c + line - run.a, run.d);
    // A line moved whole (each text has it once) keeps its column where
    // it went, out of the order the rest keeps.
    m_moved = movedWhole(line);
    if (m_moved >= 0)
        return onLine(m_moved, column, false);
    return inRun(line, column, run);
}

TextDiff::Place TextDiff::Follower::inRun(qsizetype line, qsizetype column, const Run &run)
{
    const LineSpans &old = m_lines.old;
    const LineSpans &now = m_lines.now;
    const qsizetype position = old.starts[size_t(line)] + column;
    const qsizetype oldFrom = old.starts[size_t(run.a)];
    const qsizetype oldTo = old.starts[size_t(run.b)];
    const qsizetype newFrom = now.starts[size_t(run.c)];
    const qsizetype newTo = now.starts[size_t(run.d)];
    // The stretch of the line the place is judged by: the whole line,
    // or in a long one the stretch of it around the place.
    qsizetype lineFrom = old.starts[size_t(line)];
    qsizetype lineTo = old.ends[size_t(line)];
    if (lineTo - lineFrom > 2 * kAnchorReach) {
        lineFrom += (position - lineFrom) / kAnchorReach * kAnchorReach;
        lineTo = std::min(lineTo, lineFrom + 2 * kAnchorReach);
    }
    // Up to the place itself, the walk depends on the stretch alone.
    std::vector<std::pair<qsizetype, qsizetype>> &ranOut = m_lines.ranOut;
    const std::pair<qsizetype, qsizetype> stretch{line, lineFrom};
    if (std::find(ranOut.cbegin(), ranOut.cend(), stretch) != ranOut.cend())
        return rescue(line, column);
    const auto runOut = [&] {
        // A few are enough for the ends of a selection.
        if (ranOut.size() >= 8)
            ranOut.erase(ranOut.begin());
        ranOut.push_back(stretch);
        return rescue(line, column);
    };
    // Far into a long run, the walk starts where both texts go on alike
    // shortly before the place, not at the run's start.
    std::optional<Anchor> anchor;
    if (oldTo - oldFrom + newTo - newFrom > kSmallRunChars && lineFrom - oldFrom > kAnchorReach) {
        anchor = anchorBefore(lineFrom, oldFrom, oldTo, newFrom, newTo);
        if (!m_work.spend(0))
            return runOut();
    }
    Alignment words(m_before, m_after, anchor ? anchor->oldAt : oldFrom, oldTo, anchor ? anchor->newAt : newFrom, newTo,
                    anchor.has_value());
    if (!words.throughOld(lineTo, m_diff.m_bound, m_work))
        return runOut();
    const std::optional<qsizetype> inOrder = inWords(words, position);
    if (!inOrder)
        return rescue(line, column);
    // Kept: at least half of the line's word characters are in order.
    qsizetype all = 0;
    qsizetype kept = 0;
    for (qsizetype k = words.old.from(lineFrom); k < words.old.count() && words.old.list[size_t(k)].start < lineTo;
         ++k) {
        all += words.old.list[size_t(k)].size();
        if (words.partnerOf(k) >= 0)
            kept += words.old.list[size_t(k)].size();
    }
    // Exact only where the line was kept; else its likeness is sought, and
    // the place in order stays where nothing better is found.
    if (2 * kept >= all)
        return checked(line, column, *inOrder, true);
    if (const std::optional<Place> found = byLikeness(line, column, position))
        return *found;
    return checked(line, column, *inOrder, false);
}

std::optional<TextDiff::Follower::Anchor> TextDiff::Follower::anchorBefore(qsizetype reference, qsizetype oldFrom,
                                                                           qsizetype oldTo, qsizetype newFrom,
                                                                           qsizetype newTo)
{
    // [from, to) of text within [lo, hi), no word cut at either end.
    const auto whole = [](const QString &text, qsizetype from, qsizetype to, qsizetype lo, qsizetype hi) {
        from = std::clamp(from, lo, hi);
        to = std::clamp(to, from, hi);
        while (from > lo && from < to && !isGap(text.at(from - 1)))
            ++from;
        while (to < hi && to > from && !isGap(text.at(to)))
            --to;
        return std::pair{from, to};
    };
    using Keyed = std::vector<std::pair<quint64, qsizetype>>;
    // The shingles of the words of text [from, to), by key, each with
    // where it starts.
    const auto shingles = [this](const QString &text, qsizetype from, qsizetype to, Keyed &out) {
        Words words(text, from, to);
        if (!words.all(m_work) || !m_work.spend(16 * (1 + words.count())))
            return false;
        for (qsizetype k = 0; k + kShingle <= words.count(); ++k) {
            quint64 key = 0;
            for (qsizetype t = k; t < k + kShingle; ++t)
                key = std::rotl(key, 21) ^ words.list[size_t(t)].key;
            out.emplace_back(key, words.list[size_t(k)].start);
        }
        return true;
    };
    Keyed old;
    const auto [o0, o1] = whole(m_before, reference - kAnchorReach, reference + kAnchorReach, oldFrom, oldTo);
    if (!shingles(m_before, o0, o1, old))
        return std::nullopt;
    // Where reference would stand with every change after it, with the
    // changes spread evenly, or with every change before it.
    std::array<qsizetype, 3> hints{newFrom + (reference - oldFrom),
                                   newFrom
                                       + qsizetype(double(reference - oldFrom) * double(newTo - newFrom)
                                                   / double(std::max<qsizetype>(oldTo - oldFrom, 1))),
                                   newTo - (oldTo - reference)};
    std::sort(hints.begin(), hints.end());
    Keyed now;
    qsizetype searched = newFrom;
    for (const qsizetype hint : hints) {
        if (hint + kAnchorReach <= searched)
            continue;
        const auto [n0, n1] = whole(m_after, hint - kAnchorReach, hint + kAnchorReach, searched, newTo);
        if (!shingles(m_after, n0, n1, now))
            return std::nullopt;
        searched = n1;
    }
    Keyed nearest;
    for (const auto &[key, at] : old) {
        if (at < reference)
            nearest.emplace_back(key, at);
    }
    std::sort(old.begin(), old.end());
    std::sort(now.begin(), now.end());
    const auto once = [](const Keyed &keyed, quint64 key) -> std::optional<qsizetype> {
        const auto first = std::lower_bound(keyed.cbegin(), keyed.cend(), std::pair{key, qsizetype(0)});
        if (first == keyed.cend() || first->first != key || (first + 1 != keyed.cend() && (first + 1)->first == key))
            return std::nullopt;
        return first->second;
    };
    for (auto it = nearest.crbegin(); it != nearest.crend(); ++it) {
        if (!once(old, it->first))
            continue;
        if (const std::optional<qsizetype> at = once(now, it->first))
            return Anchor{it->second, *at};
    }
    return std::nullopt;
}

std::optional<qsizetype> TextDiff::Follower::inWords(const Alignment &words, qsizetype position)
{
    const std::vector<Word> &oldWords = words.old.list;
    const std::vector<Word> &newWords = words.now.list;
    const qsizetype k = words.old.from(position);
    if (k < words.old.count() && oldWords[size_t(k)].start <= position && words.partnerOf(k) >= 0)
        return newWords[size_t(words.partnerOf(k))].start + position - oldWords[size_t(k)].start;
    qsizetype before = k - 1;
    while (before >= 0 && words.partnerOf(before) < 0)
        --before;
    qsizetype after = k;
    while (after < words.old.count() && words.partnerOf(after) < 0)
        ++after;
    if (!m_work.spend(1 + (k - before) + (after - k)))
        return std::nullopt;
    const bool last = after >= words.old.count();
    qsizetype g0 = before < 0 ? words.oldFrom : oldWords[size_t(before)].end;
    qsizetype g1 = last ? words.oldTo : oldWords[size_t(after)].start;
    qsizetype h0 = before < 0 ? words.newFrom : newWords[size_t(words.partnerOf(before))].end;
    qsizetype h1 = last ? words.newTo : newWords[size_t(words.partnerOf(after))].start;
    // Words another program changed ("Anna" made "Hanna") pair by their
    // likeness, in order: a place on one goes to the new word that
    // stands for it, wherever the lines now break, and the pairs hold
    // the places between them in order.
    const qsizetype newFirst = before < 0 ? 0 : words.partnerOf(before) + 1;
    const qsizetype newLast = last ? words.now.count() : words.partnerOf(after);
    if (after - before - 1 <= kLikeWords && newLast - newFirst <= kLikeWords) {
        std::vector<Match> alike;
        const auto like = [&](qsizetype i, qsizetype j) {
            return wordsAlike(oldWords[size_t(i)], newWords[size_t(j)]);
        };
        // Each pair compared costs up to a small table of its characters.
        qsizetype sizes = 0;
        for (qsizetype t = before + 1; t < after; ++t)
            sizes += oldWords[size_t(t)].size();
        for (qsizetype t = newFirst; t < newLast; ++t)
            sizes += newWords[size_t(t)].size();
        if (!m_work.spend((after - before) * (newLast - newFirst + 1) * 64 + sizes)
            || !diffRuns(like, m_work, before + 1, after, newFirst, newLast, alike))
            return std::nullopt;
        std::vector<std::pair<qsizetype, qsizetype>> pairs;
        for (const Match &match : alike) {
            for (qsizetype t = 0; t < match.length; ++t)
                pairs.emplace_back(match.i + t, match.j + t);
        }
        slideToLastLike(pairs, after, newLast, like);
        for (const auto &[i, j] : pairs) {
            {
                const Word &from = oldWords[size_t(i)];
                const Word &to = newWords[size_t(j)];
                if (from.start <= position && position <= from.end) {
                    // A long word changed in place keeps its places where
                    // they were: its diff would cost more than the rest.
                    if (from.size() > 32
                        && sameLengthMostlyInPlace(QStringView(m_before).sliced(from.start, from.size()),
                                                   QStringView(m_after).sliced(to.start, to.size())))
                        return to.start + position - from.start;
                    return inSpan(position, from.start, from.end, to.start, to.end);
                }
                if (from.end <= position) {
                    g0 = from.end;
                    h0 = to.end;
                } else if (from.start < g1) {
                    g1 = from.start;
                    h1 = to.start;
                }
            }
        }
    }
    return inGap(position, g0, g1, h0, h1);
}

bool TextDiff::Follower::wordsAlike(const Word &old, const Word &now) const
{
    return alike(QStringView(m_before).sliced(old.start, old.size()),
                 QStringView(m_after).sliced(now.start, now.size()));
}

bool TextDiff::Follower::alike(QStringView a, QStringView b)
{
    const auto core = [](QStringView word) {
        while (!word.isEmpty() && !word.front().isLetterOrNumber())
            word = word.sliced(1);
        while (!word.isEmpty() && !word.back().isLetterOrNumber())
            word.chop(1);
        return word;
    };
    if (!core(a).isEmpty() && core(a).compare(core(b), Qt::CaseInsensitive) == 0)
        return true;
    constexpr qsizetype kLongest = 32;
    if (a.size() > kLongest || b.size() > kLongest)
        return sameLengthMostlyInPlace(a, b);
    // The longest run of characters both keep in order.
    qsizetype table[kLongest + 1][kLongest + 1] = {};
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    }
    return 2 * table[a.size()][b.size()] >= std::max(a.size(), b.size());
}

bool TextDiff::Follower::sameLengthMostlyInPlace(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    qsizetype same = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        same += a[k] == b[k] ? 1 : 0;
    return 2 * same >= a.size();
}

std::optional<qsizetype> TextDiff::Follower::inGap(qsizetype position, qsizetype g0, qsizetype g1, qsizetype h0,
                                                   qsizetype h1)
{
    // No further than the gap: a line can be the whole text.
    const qsizetype oldFirstEnd = lineEndFrom(m_before, g0, g1);
    const qsizetype newFirstEnd = lineEndFrom(m_after, h0, h1);
    if (!m_work.spend(1 + (std::min(oldFirstEnd, g1) - g0 + std::min(newFirstEnd, h1) - h0) / kCharsPerUnit))
        return std::nullopt;
    if (newFirstEnd >= h1 && oldFirstEnd < g1 && (startsLine(m_after, h0) || endsLine(m_after, h1))) {
        // Lines became one line's words: the same the other way round.
        if (startsLine(m_after, h0)) {
            const qsizetype oldLastStart = lineStartOf(m_before, g1);
            if (!m_work.spend(1 + (g1 - oldLastStart) / kCharsPerUnit))
                return std::nullopt;
            return position >= oldLastStart ? inSpan(position, oldLastStart, g1, h0, h1) : h0;
        }
        return position <= oldFirstEnd ? inSpan(position, g0, oldFirstEnd, h0, h1) : h1;
    }
    if (newFirstEnd >= h1)
        return inSpan(position, g0, g1, h0, h1);
    if (oldFirstEnd >= g1) {
        // One old line's words became lines: a gap that begins its line
        // goes with the new gap's last line, one that ends it with the
        // first.
        if (startsLine(m_before, g0) || endsLine(m_before, g1)) {
            const qsizetype newLastStart = lineStartOf(m_after, h1);
            if (!m_work.spend(1 + (h1 - newLastStart) / kCharsPerUnit))
                return std::nullopt;
            if (startsLine(m_before, g0))
                return inSpan(position, g0, g1, newLastStart, h1);
            return inSpan(position, g0, g1, h0, newFirstEnd);
        }
        return inSpan(position, g0, g1, h0, h1);
    }
    if (position <= oldFirstEnd)
        return inSpan(position, g0, oldFirstEnd, h0, newFirstEnd);
    const qsizetype oldLastStart = lineStartOf(m_before, g1);
    const qsizetype newLastStart = lineStartOf(m_after, h1);
    if (!m_work.spend(1 + (g1 - oldLastStart + h1 - newLastStart) / kCharsPerUnit))
        return std::nullopt;
    if (position >= oldLastStart)
        return inSpan(position, oldLastStart, g1, newLastStart, h1);
    const qsizetype oldMiddle = pastBreak(m_before, oldFirstEnd);
    const qsizetype newMiddle = pastBreak(m_after, newFirstEnd);
    const qsizetype oldMiddleEnd = std::max(oldMiddle, breakBefore(m_before, oldLastStart));
    const qsizetype newMiddleEnd = std::max(newMiddle, breakBefore(m_after, newLastStart));
    if (oldMiddleEnd - oldMiddle <= kWholeMiddle && newMiddleEnd - newMiddle <= kWholeMiddle)
        return inSpan(std::clamp(position, oldMiddle, oldMiddleEnd), oldMiddle, oldMiddleEnd, newMiddle, newMiddleEnd);
    // A long middle: only the place's line and its neighbours, against the
    // lines that stand as far into the new middle.
    if (!m_work.spend(1 + (oldMiddleEnd - oldMiddle + newMiddleEnd - newMiddle) / (2 * kCharsPerUnit)))
        return std::nullopt;
    const qsizetype oldLines = 1 + breaksIn(m_before, oldMiddle, oldMiddleEnd, oldMiddleEnd);
    const qsizetype newLines = 1 + breaksIn(m_after, newMiddle, newMiddleEnd, newMiddleEnd);
    const qsizetype lineStart = lineStartOf(m_before, std::clamp(position, oldMiddle, oldMiddleEnd));
    const qsizetype number = breaksIn(m_before, oldMiddle, lineStart, lineStart);
    const qsizetype newNumber = number * newLines / oldLines;
    const qsizetype o0 = number > 0 ? lineStartOf(m_before, breakBefore(m_before, lineStart)) : oldMiddle;
    const qsizetype o1 =
        std::min(oldMiddleEnd, lineEndFrom(m_before, pastBreak(m_before, lineEndFrom(m_before, lineStart))));
    const qsizetype n0 = newNumber > 0 ? lineStartAfter(m_after, newMiddle, newNumber - 1) : newMiddle;
    const qsizetype n1 =
        std::min(newMiddleEnd, lineEndFrom(m_after, lineStartAfter(m_after, n0, newNumber > 0 ? 2 : 1)));
    return inSpan(std::clamp(position, o0, o1), o0, o1, std::min(n0, n1), n1);
}

std::optional<qsizetype> TextDiff::Follower::inSpan(qsizetype position, qsizetype o0, qsizetype o1, qsizetype n0,
                                                    qsizetype n1)
{
    // The start of a stretch goes to the start of what stands for it,
    // whatever its diff.
    if (n1 <= n0 || position <= o0)
        return n0;
    const std::optional<ClusterDiff> diff =
        diffClusters(QStringView(m_before).sliced(o0, o1 - o0), QStringView(m_after).sliced(n0, n1 - n0), m_work);
    if (!diff)
        return std::nullopt;
    return n0 + diff->follow(position - o0);
}

std::optional<ClusterDiff> TextDiff::Follower::pairDiff(qsizetype line, qsizetype partner)
{
    return diffClusters(m_lines.old.line(m_before, line), m_lines.now.line(m_after, partner), m_work);
}

qsizetype TextDiff::Follower::movedWhole(qsizetype line)
{
    const LineSpans &old = m_lines.old;
    const LineSpans &now = m_lines.now;
    if (!m_work.spend(1 + (old.count() + now.count()) / 8) || isBlankLine(old.line(m_before, line)))
        return -1;
    qsizetype found = -1;
    for (qsizetype j = 0; j < now.count(); ++j) {
        if (now.same(j, old, line)) {
            if (found >= 0)
                return -1;
            found = j;
        }
    }
    if (found < 0)
        return -1;
    // Nor a line either text has more than once at any indent: the copy
    // found may be another one's.
    const qsizetype indent = indentOf(old.line(m_before, line));
    const qsizetype size = old.length(line) - indent;
    const quint64 key = unindentedKey(m_before, old, line);
    const auto another = [&](const QString &text, const LineSpans &spans, qsizetype own) {
        for (qsizetype k = 0; k < spans.count(); ++k) {
            if (k != own && spans.length(k) - indentOf(spans.line(text, k)) == size
                && unindentedKey(text, spans, k) == key)
                return true;
        }
        return false;
    };
    if (!m_work.spend((old.count() + now.count()) / 4) || another(m_before, old, line) || another(m_after, now, found))
        return -1;
    return found;
}

TextDiff::Place TextDiff::Follower::onLine(qsizetype j, qsizetype column, bool exact) const
{
    return {m_lines.now.starts[size_t(j)] + std::min(column, m_lines.now.length(j)), exact};
}

TextDiff::Place TextDiff::Follower::fallback(qsizetype line, qsizetype column) const
{
    if (m_moved >= 0)
        return onLine(m_moved, column, false);
    const qsizetype count = m_lines.now.count();
    if (m_guess >= count)
        return {std::min(m_lines.now.starts[size_t(count)], m_after.size()), false};
    const qsizetype j = std::max<qsizetype>(m_guess, 0);
    if (column >= m_lines.old.length(line))
        return {m_lines.now.ends[size_t(j)], false};
    return {wordsStart(m_after, m_lines.now.starts[size_t(j)]), false};
}

TextDiff::Place TextDiff::Follower::pastBound(qsizetype position)
{
    const qsizetype start = lineStartOf(m_before, position);
    const qsizetype end = lineEndFrom(m_before, start);
    const qsizetype column = std::min(position - start, end - start);
    // The line of the same number, counted from where the texts differ.
    const qsizetype number = breaksIn(m_before, m_lines.from, start, start);
    const qsizetype at = lineStartAfter(m_after, m_lines.from, number);
    const bool beyond = number > 0 && at >= m_after.size();
    // An untouched line among untouched ones (a "notes" row) is where it
    // was, exact, however many lines the texts have.
    const std::optional<qsizetype> once = onceInEach(start, end);
    if (!beyond && (!once || *once == at) && keptAround(start, end, at))
        return {at + column, true};
    if (once)
        return {*once + std::min(column, lineEndFrom(m_after, *once) - *once), false};
    if (beyond)
        return {m_after.size(), false};
    if (column >= end - start)
        return {lineEndFrom(m_after, at), false};
    return {wordsStart(m_after, at), false};
}

bool TextDiff::Follower::keptAround(qsizetype start, qsizetype end, qsizetype at)
{
    const auto same = [&](qsizetype oldStart, qsizetype newStart) {
        const qsizetype oldEnd = lineEndFrom(m_before, oldStart);
        const qsizetype newEnd = lineEndFrom(m_after, newStart);
        return m_work.spend(1 + (oldEnd - oldStart) / kCharsPerUnit)
               && QStringView(m_before).sliced(oldStart, oldEnd - oldStart)
                      == QStringView(m_after).sliced(newStart, newEnd - newStart);
    };
    if (!same(start, at))
        return false;
    // The line before and the line after: where either is missing on one
    // side only, or changed, the line may be another copy of itself.
    const bool firstOld = start == 0;
    const bool firstNew = at == 0;
    const qsizetype newEnd = at + (end - start);
    const qsizetype afterOld = pastBreak(m_before, end);
    const qsizetype afterNew = pastBreak(m_after, newEnd);
    const bool lastOld = end >= m_before.size();
    const bool lastNew = newEnd >= m_after.size();
    if (firstOld != firstNew || lastOld != lastNew)
        return false;
    if (!firstOld
        && !same(lineStartOf(m_before, breakBefore(m_before, start)), lineStartOf(m_after, breakBefore(m_after, at))))
        return false;
    if (!lastOld && !same(afterOld, afterNew))
        return false;
    // Up, then down, to a line each text has once where it stands.
    constexpr int kReach = 32;
    for (const bool up : {true, false}) {
        qsizetype o = start;
        qsizetype n = at;
        for (int k = 0; k < kReach; ++k) {
            if (up && o <= m_lines.from)
                return o == n;
            if (up ? (o == 0 || n == 0)
                   : (lineEndFrom(m_before, o) >= m_before.size() || lineEndFrom(m_after, n) >= m_after.size()))
                break;
            o = up ? lineStartOf(m_before, breakBefore(m_before, o)) : pastBreak(m_before, lineEndFrom(m_before, o));
            n = up ? lineStartOf(m_after, breakBefore(m_after, n)) : pastBreak(m_after, lineEndFrom(m_after, n));
            if (!same(o, n))
                break;
            if (onceInEach(o, lineEndFrom(m_before, o)) == n)
                return true;
            if (!m_work.spend(0))
                return false;
        }
    }
    return false;
}

std::optional<qsizetype> TextDiff::Follower::onceInEach(qsizetype start, qsizetype end)
{
    const QStringView line = QStringView(m_before).sliced(start, end - start);
    if (isBlankLine(line))
        return std::nullopt;
    const auto once = [&](const QString &text) -> std::optional<qsizetype> {
        std::optional<qsizetype> found;
        qsizetype from = 0;
        for (;;) {
            // No further than the work left lets it search.
            const qsizetype reach = std::min(text.size(), from + kSearchedPerUnit * std::max<qint64>(m_work.left(), 0));
            const qsizetype at = QStringView(text).first(reach).indexOf(line, from);
            if (!m_work.spend(1 + ((at < 0 ? reach : at) - from) / kSearchedPerUnit) || (at < 0 && reach < text.size()))
                return std::nullopt;
            if (at < 0)
                return found;
            const qsizetype after = at + line.size();
            if ((at == 0 || isBreak(text.at(at - 1))) && (after == text.size() || isBreak(text.at(after)))) {
                if (found)
                    return std::nullopt;
                found = at;
            }
            from = at + 1;
        }
    };
    if (!once(m_before))
        return std::nullopt;
    return once(m_after);
}

} // namespace foundation::text
