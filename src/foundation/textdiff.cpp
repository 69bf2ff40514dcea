#include "foundation/textdiff.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace foundation::text {

namespace {

// The work a diff may still do: each step of its search spends one.
class Budget {
public:
    explicit Budget(qint64 steps) : m_left(steps) {}
    bool spend(qint64 steps)
    {
        m_left -= steps;
        return m_left >= 0;
    }

private:
    qint64 m_left;
};

// Elements a[i, i + length) equal b[j, j + length).
struct Match {
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype length = 0;
};

// What stands between two matches: old [oldStart, oldStart + oldLength)
// became new [newStart, newStart + newLength).
struct Hunk {
    qsizetype oldStart = 0;
    qsizetype oldLength = 0;
    qsizetype newStart = 0;
    qsizetype newLength = 0;
};

// Myers' diff in linear space: the middle of a shortest edit, found from
// both ends at once, splits the problem in two. equal(i, j) compares
// element i of the old sequence with element j of the new one.
template<typename Equal>
class Myers {
public:
    Myers(const Equal &equal, Budget &budget) : m_equal(equal), m_budget(budget) {}

    // The runs old [a0, a1) and new [b0, b1) share, in order, appended to
    // out. False when the budget ran out.
    bool diff(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1, std::vector<Match> &out)
    {
        qsizetype head = 0;
        while (a0 + head < a1 && b0 + head < b1 && m_equal(a0 + head, b0 + head))
            ++head;
        qsizetype tail = 0;
        while (a1 - tail > a0 + head && b1 - tail > b0 + head && m_equal(a1 - tail - 1, b1 - tail - 1))
            ++tail;
        if (!m_budget.spend(1 + head + tail))
            return false;
        if (head > 0)
            out.push_back({a0, b0, head});
        a0 += head;
        b0 += head;
        a1 -= tail;
        b1 -= tail;
        if (a0 < a1 && b0 < b1) {
            qsizetype x = 0;
            qsizetype y = 0;
            const Split split = middle(a0, a1, b0, b1, x, y);
            if (split == Split::overBudget)
                return false;
            // A split that leaves the whole problem on one side would come
            // back here for ever: nothing in common is taken instead.
            const bool progress = (x != a0 || y != b0) && (x != a1 || y != b1);
            if (split == Split::found && progress && (!diff(a0, x, b0, y, out) || !diff(x, a1, y, b1, out)))
                return false;
        }
        if (tail > 0)
            out.push_back({a1, b1, tail});
        return true;
    }

private:
    enum class Split { found, none, overBudget };

    // Where the paths from both ends first meet: (x, y) splits the problem.
    // None when the two have nothing in common.
    Split middle(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1, qsizetype &x, qsizetype &y)
    {
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD;
        const qsizetype size = 2 * maxD + 2;
        std::vector<qsizetype> &v1 = m_forward;
        std::vector<qsizetype> &v2 = m_backward;
        v1.assign(size_t(size), -1);
        v2.assign(size_t(size), -1);
        v1[size_t(offset + 1)] = 0;
        v2[size_t(offset + 1)] = 0;
        const qsizetype delta = n - m;
        // With an odd difference the forward path meets the backward one.
        const bool front = delta % 2 != 0;
        qsizetype k1start = 0;
        qsizetype k1end = 0;
        qsizetype k2start = 0;
        qsizetype k2end = 0;
        const auto at = [](std::vector<qsizetype> &v, qsizetype i) -> qsizetype & { return v[size_t(i)]; };
        for (qsizetype d = 0; d < maxD; ++d) {
            qsizetype steps = 0;
            for (qsizetype k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const qsizetype k1Offset = offset + k1;
                qsizetype x1 = k1 == -d || (k1 != d && at(v1, k1Offset - 1) < at(v1, k1Offset + 1))
                                   ? at(v1, k1Offset + 1)
                                   : at(v1, k1Offset - 1) + 1;
                qsizetype y1 = x1 - k1;
                const qsizetype from = x1;
                while (x1 < n && y1 < m && m_equal(a0 + x1, b0 + y1)) {
                    ++x1;
                    ++y1;
                }
                steps += 1 + x1 - from;
                at(v1, k1Offset) = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const qsizetype k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < size && at(v2, k2Offset) != -1 && x1 >= n - at(v2, k2Offset)) {
                        x = a0 + x1;
                        y = b0 + y1;
                        return m_budget.spend(steps) ? Split::found : Split::overBudget;
                    }
                }
            }
            for (qsizetype k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const qsizetype k2Offset = offset + k2;
                qsizetype x2 = k2 == -d || (k2 != d && at(v2, k2Offset - 1) < at(v2, k2Offset + 1))
                                   ? at(v2, k2Offset + 1)
                                   : at(v2, k2Offset - 1) + 1;
                qsizetype y2 = x2 - k2;
                const qsizetype from = x2;
                while (x2 < n && y2 < m && m_equal(a0 + n - x2 - 1, b0 + m - y2 - 1)) {
                    ++x2;
                    ++y2;
                }
                steps += 1 + x2 - from;
                at(v2, k2Offset) = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const qsizetype k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < size && at(v1, k1Offset) != -1) {
                        const qsizetype x1 = at(v1, k1Offset);
                        if (x1 >= n - x2) {
                            x = a0 + x1;
                            y = b0 + x1 - (k1Offset - offset);
                            return m_budget.spend(steps) ? Split::found : Split::overBudget;
                        }
                    }
                }
            }
            if (!m_budget.spend(steps))
                return Split::overBudget;
        }
        return Split::none;
    }

    const Equal &m_equal;
    Budget &m_budget;
    std::vector<qsizetype> m_forward;
    std::vector<qsizetype> m_backward;
};

template<typename Equal>
bool diffRuns(const Equal &equal, Budget &budget, qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1,
              std::vector<Match> &out)
{
    return Myers<Equal>(equal, budget).diff(a0, a1, b0, b1, out);
}

// The stretches between the matches of sequences of n and m elements.
std::vector<Hunk> hunksBetween(const std::vector<Match> &matches, qsizetype n, qsizetype m)
{
    std::vector<Hunk> hunks;
    qsizetype i = 0;
    qsizetype j = 0;
    for (const Match &match : matches) {
        if (match.i > i || match.j > j)
            hunks.push_back({i, match.i - i, j, match.j - j});
        i = match.i + match.length;
        j = match.j + match.length;
    }
    if (i < n || j < m)
        hunks.push_back({i, n - i, j, m - j});
    return hunks;
}

// Where a place before element at stands after the hunks (in order): it
// keeps what stands before it, also where something was inserted exactly
// there; inside a changed stretch it goes after the new elements.
qsizetype through(const std::vector<Hunk> &hunks, qsizetype at)
{
    qsizetype delta = 0;
    for (const Hunk &hunk : hunks) {
        if (at <= hunk.oldStart)
            return at + delta;
        if (at < hunk.oldStart + hunk.oldLength)
            return hunk.newStart + hunk.newLength;
        delta = hunk.newStart + hunk.newLength - hunk.oldStart - hunk.oldLength;
    }
    return at + delta;
}

bool startsLine(const QString &text, qsizetype at)
{
    return at == 0 || text.at(at - 1) == u'\n';
}

// The starts of the lines of [from, to) (to ends the last line's line feed,
// or the text when atEnd), and last one past where that line ends and its
// line feed would be. No lines when to is from, except at the end.
std::vector<qsizetype> lineStarts(const QString &text, qsizetype from, qsizetype to, bool atEnd)
{
    std::vector<qsizetype> starts;
    if (!atEnd && to == from) {
        starts.push_back(from);
        return starts;
    }
    const qsizetype end = atEnd ? to : to - 1;
    starts.push_back(from);
    for (qsizetype feed = text.indexOf(u'\n', from); feed >= 0 && feed < end; feed = text.indexOf(u'\n', feed + 1))
        starts.push_back(feed + 1);
    starts.push_back(end + 1);
    return starts;
}

QStringView lineAt(const QString &text, const std::vector<qsizetype> &starts, qsizetype line)
{
    return QStringView(text).sliced(starts[size_t(line)], starts[size_t(line) + 1] - 1 - starts[size_t(line)]);
}

// A line from where its words start.
QStringView wordsOf(const QString &text, const std::vector<qsizetype> &starts, qsizetype line)
{
    const qsizetype start = starts[size_t(line)];
    const qsizetype end = starts[size_t(line) + 1] - 1;
    const qsizetype words = std::min(wordsStart(text, start), end);
    return QStringView(text).sliced(words, end - words);
}

} // namespace

// The lines that changed, in both texts alike from `from`, and the lines of
// each that the diff matched.
struct TextDiff::Lines {
    explicit Lines(qint64 bound) : budget(bound) {}

    qsizetype from = 0;
    // Where the lines after the changed ones start (the text's end when none
    // follow).
    qsizetype oldTo = 0;
    qsizetype newTo = 0;
    std::vector<qsizetype> oldStarts;
    std::vector<qsizetype> newStarts;
    // (old line, new line) of each line matched whole, in order.
    std::vector<std::pair<qsizetype, qsizetype>> matched;
    bool withinBound = true;
    // What the diffs made as positions are followed spend as well.
    mutable Budget budget;

    qsizetype oldCount() const { return qsizetype(oldStarts.size()) - 1; }
    qsizetype newCount() const { return qsizetype(newStarts.size()) - 1; }
};

TextDiff::TextDiff(const QString &before, const QString &after, const std::optional<Change> &known, qint64 bound)
    : m_before(before), m_after(after)
{
    const Change span = changeBetween(before, after, known);
    if (known && span == *known) {
        m_known = span;
        return;
    }
    if (span.removed == 0 && span.added == 0)
        return;
    m_lines = std::make_unique<Lines>(bound);
    Lines &lines = *m_lines;
    // Whole lines before and after the span are the same in both texts.
    lines.from = span.start == 0 ? 0 : before.lastIndexOf(u'\n', span.start - 1) + 1;
    const qsizetype oldEnd = span.start + span.removed;
    const qsizetype newEnd = span.start + span.added;
    if (startsLine(before, oldEnd) && startsLine(after, newEnd)) {
        lines.oldTo = oldEnd;
        lines.newTo = newEnd;
    } else if (const qsizetype feed = before.indexOf(u'\n', oldEnd); feed >= 0) {
        lines.oldTo = feed + 1;
        lines.newTo = newEnd + feed + 1 - oldEnd;
    } else {
        lines.oldTo = before.size();
        lines.newTo = after.size();
    }
    const bool atEnd = lines.oldTo == before.size();
    lines.oldStarts = lineStarts(before, lines.from, lines.oldTo, atEnd);
    lines.newStarts = lineStarts(after, lines.from, lines.newTo, atEnd);

    // Each line by a number of its own; a line only one side has can never
    // match, and stays out of the search.
    const qsizetype oldCount = lines.oldCount();
    const qsizetype newCount = lines.newCount();
    QHash<QStringView, qsizetype> numbers;
    numbers.reserve(oldCount + newCount);
    std::vector<qsizetype> oldIDs(static_cast<size_t>(oldCount));
    std::vector<qsizetype> newIDs(static_cast<size_t>(newCount));
    const auto numberOf = [&numbers](QStringView line) {
        const auto found = numbers.constFind(line);
        if (found != numbers.cend())
            return found.value();
        const qsizetype number = numbers.size();
        numbers.insert(line, number);
        return number;
    };
    for (qsizetype i = 0; i < oldCount; ++i)
        oldIDs[size_t(i)] = numberOf(lineAt(before, lines.oldStarts, i));
    for (qsizetype j = 0; j < newCount; ++j)
        newIDs[size_t(j)] = numberOf(lineAt(after, lines.newStarts, j));
    std::vector<char> inOld(static_cast<size_t>(numbers.size()), 0);
    std::vector<char> inNew(static_cast<size_t>(numbers.size()), 0);
    for (const qsizetype id : oldIDs)
        inOld[size_t(id)] = 1;
    for (const qsizetype id : newIDs)
        inNew[size_t(id)] = 1;
    // The kept lines' numbers side by side, for a search that reads them
    // many times over.
    std::vector<qsizetype> oldKept;
    std::vector<qsizetype> newKept;
    std::vector<qsizetype> oldNumbers;
    std::vector<qsizetype> newNumbers;
    for (qsizetype i = 0; i < oldCount; ++i) {
        if (inNew[size_t(oldIDs[size_t(i)])]) {
            oldKept.push_back(i);
            oldNumbers.push_back(oldIDs[size_t(i)]);
        }
    }
    for (qsizetype j = 0; j < newCount; ++j) {
        if (inOld[size_t(newIDs[size_t(j)])]) {
            newKept.push_back(j);
            newNumbers.push_back(newIDs[size_t(j)]);
        }
    }
    const auto equal = [&](qsizetype i, qsizetype j) { return oldNumbers[size_t(i)] == newNumbers[size_t(j)]; };
    std::vector<Match> runs;
    if (!diffRuns(equal, lines.budget, 0, qsizetype(oldKept.size()), 0, qsizetype(newKept.size()), runs)) {
        lines.withinBound = false;
        return;
    }
    for (const Match &run : runs) {
        for (qsizetype k = 0; k < run.length; ++k)
            lines.matched.emplace_back(oldKept[size_t(run.i + k)], newKept[size_t(run.j + k)]);
    }
}

TextDiff::~TextDiff() = default;

bool TextDiff::linesWithinBound() const
{
    return !m_lines || m_lines->withinBound;
}

qsizetype TextDiff::follow(qsizetype position) const
{
    const qsizetype at = std::clamp<qsizetype>(position, 0, m_before.size());
    qsizetype mapped = at;
    if (m_known) {
        mapped = through({Hunk{m_known->start, m_known->removed, m_known->start, m_known->added}}, at);
    } else if (m_lines && at >= m_lines->from) {
        if (at >= m_lines->oldTo && m_lines->oldTo < m_before.size())
            mapped = at + m_after.size() - m_before.size();
        else
            mapped = followInside(at);
    }
    return graphemeFloor(m_after, mapped);
}

qsizetype TextDiff::followInside(qsizetype position) const
{
    const Lines &lines = *m_lines;
    const qsizetype oldCount = lines.oldCount();
    const qsizetype newCount = lines.newCount();
    const qsizetype line = qsizetype(std::upper_bound(lines.oldStarts.begin(), lines.oldStarts.end() - 1, position)
                                     - lines.oldStarts.begin())
                           - 1;
    const qsizetype column = position - lines.oldStarts[size_t(line)];
    // Where the new line j starts, or where the new lines end for j past
    // them: the place of lines that are gone.
    const auto newLineStart = [&](qsizetype j) { return std::min(lines.newStarts[size_t(j)], m_after.size()); };
    if (!lines.withinBound)
        return newCount == 0 ? newLineStart(0) : wordsStart(m_after, newLineStart(std::min(line, newCount - 1)));

    const auto next = std::lower_bound(lines.matched.begin(), lines.matched.end(), line,
                                       [](const auto &pair, qsizetype old) { return pair.first < old; });
    if (next != lines.matched.end() && next->first == line)
        return lines.newStarts[size_t(next->second)] + column;
    // The run of changed lines around it: old [a, b), new [c, d).
    const bool first = next == lines.matched.begin();
    qsizetype a = first ? 0 : std::prev(next)->first + 1;
    qsizetype c = first ? 0 : std::prev(next)->second + 1;
    qsizetype b = next == lines.matched.end() ? oldCount : next->first;
    qsizetype d = next == lines.matched.end() ? newCount : next->second;
    // Lines of the same words pair up (a list item become a heading); the
    // rest pair in order.
    const auto sameWords = [&](qsizetype i, qsizetype j) {
        return wordsOf(m_before, lines.oldStarts, i) == wordsOf(m_after, lines.newStarts, j);
    };
    std::vector<Match> pairs;
    if (diffRuns(sameWords, lines.budget, a, b, c, d, pairs)) {
        for (const Match &pair : pairs) {
            if (line < pair.i) {
                b = pair.i;
                d = pair.j;
                break;
            }
            if (line < pair.i + pair.length)
                return followInPair(line, pair.j + line - pair.i, column);
            a = pair.i + pair.length;
            c = pair.j + pair.length;
        }
    }
    if (c + line - a < d)
        return followInPair(line, c + line - a, column);
    return newLineStart(d);
}

qsizetype TextDiff::followInPair(qsizetype oldLine, qsizetype newLine, qsizetype column) const
{
    const Lines &lines = *m_lines;
    const QString old = lineAt(m_before, lines.oldStarts, oldLine).toString();
    const QString now = lineAt(m_after, lines.newStarts, newLine).toString();
    const qsizetype start = lines.newStarts[size_t(newLine)];
    // By whole characters, so that a place never lands inside one.
    const QList<qsizetype> oldBounds = graphemeBoundaries(old);
    const QList<qsizetype> newBounds = graphemeBoundaries(now);
    const auto cluster = [](const QString &text, const QList<qsizetype> &bounds, qsizetype i) {
        return QStringView(text).sliced(bounds.at(i), bounds.at(i + 1) - bounds.at(i));
    };
    const auto equal = [&](qsizetype i, qsizetype j) {
        return cluster(old, oldBounds, i) == cluster(now, newBounds, j);
    };
    const qsizetype oldClusters = oldBounds.size() - 1;
    const qsizetype newClusters = newBounds.size() - 1;
    std::vector<Match> matches;
    if (!diffRuns(equal, lines.budget, 0, oldClusters, 0, newClusters, matches))
        return wordsStart(m_after, start);
    // The cluster the column stands before, or inside.
    const qsizetype at =
        qsizetype(std::upper_bound(oldBounds.cbegin(), oldBounds.cend(), column) - oldBounds.cbegin()) - 1;
    return start + newBounds.at(through(hunksBetween(matches, oldClusters, newClusters), at));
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
