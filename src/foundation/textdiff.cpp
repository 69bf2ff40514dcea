#include "foundation/textdiff.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace foundation::text {

namespace {

// The work one call may still do: every line and character compared, every
// cluster boundary found and every entry of the search cleared spends one.
// Each call (the diff, each follow) has its own, so no call can leave
// another less.
class Work {
public:
    explicit Work(qint64 units) : m_left(units) {}
    bool spend(qint64 units)
    {
        m_left -= units;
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
    Myers(const Equal &equal, Work &work) : m_equal(equal), m_work(work) {}

    // The runs old [a0, a1) and new [b0, b1) share, in order, appended to
    // out. False when the work ran out.
    bool diff(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1, std::vector<Match> &out)
    {
        qsizetype head = 0;
        while (a0 + head < a1 && b0 + head < b1 && m_equal(a0 + head, b0 + head))
            ++head;
        qsizetype tail = 0;
        while (a1 - tail > a0 + head && b1 - tail > b0 + head && m_equal(a1 - tail - 1, b1 - tail - 1))
            ++tail;
        if (!m_work.spend(1 + head + tail))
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
            if (split == Split::overBound)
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
    enum class Split { found, none, overBound };

    // Where the paths from both ends first meet: (x, y) splits the problem.
    // None when the two have nothing in common.
    Split middle(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1, qsizetype &x, qsizetype &y)
    {
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD;
        const qsizetype size = 2 * maxD + 2;
        // Entries are cleared as the search widens, not all at once: a long
        // run with few changes clears little.
        if (m_size < size) {
            m_forward.reset(new qsizetype[size_t(size)]);
            m_backward.reset(new qsizetype[size_t(size)]);
            m_size = size;
        }
        qsizetype *const v1 = m_forward.get();
        qsizetype *const v2 = m_backward.get();
        for (qsizetype k = offset - 1; k <= offset + 1; ++k) {
            v1[k] = -1;
            v2[k] = -1;
        }
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const qsizetype delta = n - m;
        // With an odd difference the forward path meets the backward one.
        const bool front = delta % 2 != 0;
        qsizetype k1start = 0;
        qsizetype k1end = 0;
        qsizetype k2start = 0;
        qsizetype k2end = 0;
        const auto at = [](qsizetype *v, qsizetype i) -> qsizetype & { return v[i]; };
        // Whether entry i holds a path yet (every entry from offset - reach
        // to offset + reach is cleared or written).
        qsizetype reach = 1;
        const auto reached = [&](qsizetype i) { return i >= offset - reach && i <= offset + reach; };
        for (qsizetype d = 0; d < maxD; ++d) {
            qsizetype steps = 0;
            if (d + 1 > reach) {
                for (const qsizetype k : {offset - d - 1, offset + d + 1}) {
                    v1[k] = -1;
                    v2[k] = -1;
                }
                reach = d + 1;
                steps += 4;
            }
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
                    if (reached(k2Offset) && at(v2, k2Offset) != -1 && x1 >= n - at(v2, k2Offset)) {
                        x = a0 + x1;
                        y = b0 + y1;
                        return m_work.spend(steps) ? Split::found : Split::overBound;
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
                    if (reached(k1Offset) && at(v1, k1Offset) != -1) {
                        const qsizetype x1 = at(v1, k1Offset);
                        if (x1 >= n - x2) {
                            x = a0 + x1;
                            y = b0 + x1 - (k1Offset - offset);
                            return m_work.spend(steps) ? Split::found : Split::overBound;
                        }
                    }
                }
            }
            if (!m_work.spend(steps))
                return Split::overBound;
        }
        return Split::none;
    }

    const Equal &m_equal;
    Work &m_work;
    std::unique_ptr<qsizetype[]> m_forward;
    std::unique_ptr<qsizetype[]> m_backward;
    qsizetype m_size = 0;
};

template<typename Equal>
bool diffRuns(const Equal &equal, Work &work, qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1,
              std::vector<Match> &out)
{
    return Myers<Equal>(equal, work).diff(a0, a1, b0, b1, out);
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

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Where the line that holds at starts. A place between the CR and the LF of
// one line end belongs to the line they end.
qsizetype lineStartOf(const QString &text, qsizetype at)
{
    qsizetype k = std::clamp<qsizetype>(at, 0, text.size());
    if (k > 0 && k < text.size() && text.at(k - 1) == u'\r' && text.at(k) == u'\n')
        --k;
    while (k > 0 && !isBreak(text.at(k - 1)))
        --k;
    return k;
}

// Where the line that goes on at `at` ends (its break, or the text's end).
qsizetype lineEndFrom(const QString &text, qsizetype at)
{
    const QChar *const data = text.constData();
    while (at < text.size() && !isBreak(data[at]))
        ++at;
    return at;
}

// Past the line break at end (LF, CR or CR LF).
qsizetype pastBreak(const QString &text, qsizetype end)
{
    if (end >= text.size())
        return text.size();
    return text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? end + 2 : end + 1;
}

bool isBlankLine(QStringView line)
{
    return trimSpaces(line).isEmpty();
}

// The lines of a stretch of a text: line k is [starts[k], ends[k]), its
// break after it; starts.back() is where the stretch ends.
struct LineSpans {
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;

    qsizetype count() const { return qsizetype(ends.size()); }
    // The line that holds position (one of the stretch).
    qsizetype lineAt(qsizetype position) const
    {
        return qsizetype(std::upper_bound(starts.cbegin(), starts.cend() - 1, position) - starts.cbegin()) - 1;
    }
    QStringView line(const QString &text, qsizetype k) const
    {
        return QStringView(text).sliced(starts[size_t(k)], ends[size_t(k)] - starts[size_t(k)]);
    }
    // Lines [from, to) with their breaks.
    QStringView block(const QString &text, qsizetype from, qsizetype to) const
    {
        return QStringView(text).sliced(starts[size_t(from)], starts[size_t(to)] - starts[size_t(from)]);
    }
};

// The lines of text [from, to): complete lines, or, when to is the text's
// end, on to the end (an empty last line after a final break).
LineSpans linesOf(const QString &text, qsizetype from, qsizetype to)
{
    LineSpans spans;
    const bool atEnd = to == text.size();
    qsizetype at = from;
    while (atEnd || at < to) {
        const qsizetype end = lineEndFrom(text, at);
        spans.starts.push_back(at);
        spans.ends.push_back(end);
        if (end == text.size())
            break;
        at = pastBreak(text, end);
    }
    spans.starts.push_back(to);
    return spans;
}

// A line from where its words start.
QStringView wordsOf(const QString &text, const LineSpans &spans, qsizetype k)
{
    const qsizetype start = spans.starts[size_t(k)];
    const qsizetype end = spans.ends[size_t(k)];
    const qsizetype words = std::min(wordsStart(text, start), end);
    return QStringView(text).sliced(words, end - words);
}

// A stretch of text as clusters, each a number: a lone UTF-16 unit is its
// own code, longer clusters are numbered past them.
struct Clusters {
    QStringView text;
    // Every unit a cluster of its own: no boundaries kept.
    bool units = true;
    std::vector<qsizetype> bounds;
    std::vector<qsizetype> numbers;

    qsizetype count() const { return units ? text.size() : qsizetype(bounds.size()) - 1; }
    qsizetype boundary(qsizetype k) const { return units ? k : bounds[size_t(k)]; }
    qsizetype number(qsizetype k) const { return units ? text[k].unicode() : numbers[size_t(k)]; }
    // The cluster offset stands before, or inside.
    qsizetype at(qsizetype offset) const
    {
        if (units)
            return std::clamp<qsizetype>(offset, 0, text.size());
        const auto after = std::upper_bound(bounds.cbegin(), bounds.cend(), offset);
        return std::max<qsizetype>(qsizetype(after - bounds.cbegin()) - 1, 0);
    }
};

// Two stretches as clusters, and the runs of clusters they share.
struct ClusterDiff {
    Clusters old;
    Clusters now;
    std::vector<Match> matches;

    // Where offset of the old stretch stands in the new one.
    qsizetype follow(qsizetype offset) const
    {
        return now.boundary(through(hunksBetween(matches, old.count(), now.count()), old.at(offset)));
    }
    // Most of the old stretch's clusters kept, its first and last among them.
    bool keepsMost() const
    {
        qsizetype kept = 0;
        for (const Match &match : matches)
            kept += match.length;
        return !matches.empty() && matches.front().i == 0 && matches.back().i + matches.back().length == old.count()
               && 2 * kept >= old.count();
    }
};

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

bool numberClusters(QStringView text, QHash<QStringView, qsizetype> &longer, Clusters &clusters, Work &work)
{
    clusters.text = text;
    if (!work.spend(text.size()))
        return false;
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
        const QStringView cluster =
            text.sliced(clusters.bounds[size_t(k)], clusters.bounds[size_t(k) + 1] - clusters.bounds[size_t(k)]);
        if (cluster.size() == 1) {
            clusters.numbers.push_back(cluster.at(0).unicode());
            continue;
        }
        const auto known = longer.constFind(cluster);
        if (known != longer.cend()) {
            clusters.numbers.push_back(known.value());
        } else {
            const qsizetype number = 0x10000 + longer.size();
            longer.insert(cluster, number);
            clusters.numbers.push_back(number);
        }
    }
    return true;
}

// The diff of two stretches by clusters; none when it went past the work
// left.
std::optional<ClusterDiff> diffClusters(QStringView old, QStringView now, Work &work)
{
    ClusterDiff diff;
    QHash<QStringView, qsizetype> longer;
    if (!numberClusters(old, longer, diff.old, work) || !numberClusters(now, longer, diff.now, work))
        return std::nullopt;
    const auto equal = [&diff](qsizetype i, qsizetype j) { return diff.old.number(i) == diff.now.number(j); };
    if (!diffRuns(equal, work, 0, diff.old.count(), 0, diff.now.count(), diff.matches))
        return std::nullopt;
    return diff;
}

// Old line oldLine and new line newLine hold the same text (whole), or the
// same words (not whole).
struct Pair {
    qsizetype oldLine = 0;
    qsizetype newLine = 0;
    bool whole = true;
};

// In a long run of changed lines, every few lines a line and its in-order
// partner end a block, so that no block is diffed beyond a few lines.
constexpr qsizetype kBlockLines = 8;
// A run of changed lines this short is diffed by characters as a whole.
constexpr qsizetype kShortRun = 24;

} // namespace

// The lines that changed, in both texts alike from `from`, and how they
// pair.
struct TextDiff::Lines {
    qsizetype from = 0;
    LineSpans old;
    LineSpans now;
    // Per old line: the new line of the same text when each text has it
    // once, or -1.
    std::vector<qsizetype> onceInNew;
    // Lines that are not blank paired whole or by their words, in order.
    std::vector<Pair> pairs;
    // Blank lines paired whole, in order.
    std::vector<Pair> blanks;
    bool withinBound = true;
};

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
    lines.old = linesOf(before, lines.from, oldTo);
    lines.now = linesOf(after, lines.from, newTo);

    // Each line by a number of its own; a line only one side has can never
    // match, and stays out of the search.
    const qsizetype oldCount = lines.old.count();
    const qsizetype newCount = lines.now.count();
    work.spend(oldCount + newCount + (oldTo - lines.from + newTo - lines.from) / 8);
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
        oldIDs[size_t(i)] = numberOf(lines.old.line(before, i));
    for (qsizetype j = 0; j < newCount; ++j)
        newIDs[size_t(j)] = numberOf(lines.now.line(after, j));
    std::vector<qsizetype> inOld(static_cast<size_t>(numbers.size()), 0);
    std::vector<qsizetype> inNew(static_cast<size_t>(numbers.size()), 0);
    std::vector<qsizetype> whereNew(static_cast<size_t>(numbers.size()), -1);
    for (const qsizetype id : oldIDs)
        ++inOld[size_t(id)];
    for (qsizetype j = 0; j < newCount; ++j) {
        ++inNew[size_t(newIDs[size_t(j)])];
        whereNew[size_t(newIDs[size_t(j)])] = j;
    }
    lines.onceInNew.resize(size_t(oldCount), -1);
    for (qsizetype i = 0; i < oldCount; ++i) {
        const qsizetype id = oldIDs[size_t(i)];
        if (inOld[size_t(id)] == 1 && inNew[size_t(id)] == 1 && !isBlankLine(lines.old.line(before, i)))
            lines.onceInNew[size_t(i)] = whereNew[size_t(id)];
    }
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
    if (!diffRuns(equal, work, 0, qsizetype(oldKept.size()), 0, qsizetype(newKept.size()), runs)) {
        lines.withinBound = false;
        return;
    }
    std::vector<Pair> whole;
    for (const Match &run : runs) {
        for (qsizetype k = 0; k < run.length; ++k)
            whole.push_back({oldKept[size_t(run.i + k)], newKept[size_t(run.j + k)], true});
    }

    // Between the lines kept whole, lines of the same words pair up (a list
    // item become a heading), searched as the lines were. Past the bound
    // the rest stay unpaired.
    std::vector<Pair> byWords;
    QHash<QStringView, qsizetype> wordNumbers;
    const auto pairWords = [&](qsizetype a, qsizetype b, qsizetype c, qsizetype d) {
        wordNumbers.clear();
        std::vector<QStringView> oldWords;
        std::vector<QStringView> newWords;
        qsizetype size = 0;
        for (qsizetype i = a; i < b; ++i) {
            oldWords.push_back(wordsOf(before, lines.old, i));
            size += oldWords.back().size();
        }
        for (qsizetype j = c; j < d; ++j) {
            newWords.push_back(wordsOf(after, lines.now, j));
            size += newWords.back().size();
        }
        if (!work.spend(b - a + d - c + size / 8))
            return false;
        // 0: words on the old side only; 1: on both.
        for (const QStringView words : oldWords) {
            if (!words.isEmpty())
                wordNumbers.insert(words, 0);
        }
        std::vector<qsizetype> oldAt;
        std::vector<qsizetype> newAt;
        std::vector<QStringView> oldSeen;
        std::vector<QStringView> newSeen;
        for (qsizetype j = c; j < d; ++j) {
            const auto found = wordNumbers.find(newWords[size_t(j - c)]);
            if (found != wordNumbers.end()) {
                found.value() = 1;
                newAt.push_back(j);
                newSeen.push_back(newWords[size_t(j - c)]);
            }
        }
        for (qsizetype i = a; i < b; ++i) {
            if (wordNumbers.value(oldWords[size_t(i - a)], 0) == 1) {
                oldAt.push_back(i);
                oldSeen.push_back(oldWords[size_t(i - a)]);
            }
        }
        if (oldAt.empty() || newAt.empty())
            return true;
        const auto same = [&](qsizetype i, qsizetype j) { return oldSeen[size_t(i)] == newSeen[size_t(j)]; };
        std::vector<Match> found;
        if (!diffRuns(same, work, 0, qsizetype(oldAt.size()), 0, qsizetype(newAt.size()), found))
            return false;
        for (const Match &run : found) {
            for (qsizetype k = 0; k < run.length; ++k)
                byWords.push_back({oldAt[size_t(run.i + k)], newAt[size_t(run.j + k)], false});
        }
        return true;
    };
    qsizetype a = 0;
    qsizetype c = 0;
    for (size_t k = 0; k <= whole.size(); ++k) {
        const qsizetype b = k < whole.size() ? whole[k].oldLine : oldCount;
        const qsizetype d = k < whole.size() ? whole[k].newLine : newCount;
        if (b > a && d > c && !pairWords(a, b, c, d))
            break;
        if (k < whole.size()) {
            a = b + 1;
            c = d + 1;
        }
    }
    for (const Pair &pair : whole)
        (isBlankLine(lines.old.line(before, pair.oldLine)) ? lines.blanks : lines.pairs).push_back(pair);
    lines.pairs.insert(lines.pairs.end(), byWords.cbegin(), byWords.cend());
    std::sort(lines.pairs.begin(), lines.pairs.end(),
              [](const Pair &x, const Pair &y) { return x.oldLine < y.oldLine; });
}

TextDiff::~TextDiff() = default;

bool TextDiff::linesWithinBound() const
{
    return !m_lines || m_lines->withinBound;
}

// One follow, with the work it may do.
class TextDiff::Follower {
public:
    explicit Follower(const TextDiff &diff) : m_diff(diff), m_lines(*diff.m_lines), m_work(diff.m_bound) {}

    Place follow(qsizetype position)
    {
        const qsizetype line = m_lines.old.lineAt(position);
        const qsizetype column = position - m_lines.old.starts[size_t(line)];
        if (!m_lines.withinBound)
            return fallback(line, column, std::min(line, m_lines.now.count() - 1));
        // The run of changed lines around it, between lines paired whole or
        // by their words: old [a, b), new [c, d).
        const std::vector<Pair> &pairs = m_lines.pairs;
        const auto next = std::lower_bound(pairs.cbegin(), pairs.cend(), line,
                                           [](const Pair &pair, qsizetype old) { return pair.oldLine < old; });
        if (next != pairs.cend() && next->oldLine == line) {
            if (next->whole)
                return onLine(next->newLine, column, true);
            return inPair(line, next->newLine, column);
        }
        // A line moved whole (each text has it once) keeps its column where
        // it went, out of the order the rest keeps.
        if (const qsizetype once = m_lines.onceInNew[size_t(line)]; once >= 0)
            return onLine(once, column, false);
        const bool first = next == pairs.cbegin();
        const qsizetype a = first ? 0 : std::prev(next)->oldLine + 1;
        const qsizetype c = first ? 0 : std::prev(next)->newLine + 1;
        const qsizetype b = next == pairs.cend() ? m_lines.old.count() : next->oldLine;
        const qsizetype d = next == pairs.cend() ? m_lines.now.count() : next->newLine;
        if (b - a <= kShortRun && d - c <= kShortRun)
            return inBlock(line, position, {a, b, c, d});
        return inLongRun(line, column, position, {a, b, c, d});
    }

private:
    // Old lines [a, b) and new lines [c, d).
    struct Run {
        qsizetype a = 0;
        qsizetype b = 0;
        qsizetype c = 0;
        qsizetype d = 0;
        // The in-order partner of old line i, or -1.
        qsizetype partner(qsizetype i) const { return c + i - a < d ? c + i - a : -1; }
    };

    // In a long run, the blank lines paired whole cut it into parts; a line
    // whose partner keeps most of it is diffed with it, the lines between
    // such pairs as one block, cut every few lines.
    Place inLongRun(qsizetype line, qsizetype column, qsizetype position, Run run)
    {
        const std::vector<Pair> &blanks = m_lines.blanks;
        auto next = std::lower_bound(blanks.cbegin(), blanks.cend(), line,
                                     [](const Pair &pair, qsizetype old) { return pair.oldLine < old; });
        if (next != blanks.cend() && next->oldLine == line)
            return onLine(next->newLine, column, true);
        if (next != blanks.cbegin() && std::prev(next)->oldLine >= run.a) {
            run.a = std::prev(next)->oldLine + 1;
            run.c = std::prev(next)->newLine + 1;
        }
        if (next != blanks.cend() && next->oldLine < run.b) {
            run.b = next->oldLine;
            run.d = next->newLine;
        }
        const qsizetype partner = run.partner(line);
        if (partner >= 0) {
            const std::optional<ClusterDiff> diff = pairDiff(line, partner);
            if (!diff)
                return fallback(line, column, partner);
            if (keeps(line, partner, *diff))
                return inDiff(*diff, line, partner, column);
        }
        const auto grid = [&run](qsizetype i) {
            return i > run.a && (i - run.a) % kBlockLines == 0 && run.partner(i) >= 0;
        };
        qsizetype lo = line;
        while (lo > run.a && !grid(lo)) {
            if (!m_work.spend(1))
                return fallback(line, column, std::min(run.c + line - run.a, run.d));
            if (const qsizetype j = run.partner(lo - 1); j >= 0) {
                const std::optional<bool> kept = keeps(lo - 1, j);
                if (!kept)
                    return fallback(line, column, std::min(run.c + line - run.a, run.d));
                if (*kept)
                    break;
            }
            --lo;
        }
        qsizetype hi = line + 1;
        while (hi < run.b && !grid(hi)) {
            if (!m_work.spend(1))
                return fallback(line, column, std::min(run.c + line - run.a, run.d));
            if (const qsizetype j = run.partner(hi); j >= 0) {
                const std::optional<bool> kept = keeps(hi, j);
                if (!kept)
                    return fallback(line, column, std::min(run.c + line - run.a, run.d));
                if (*kept)
                    break;
            }
            ++hi;
        }
        const qsizetype newLo = std::min(run.c + lo - run.a, run.d);
        const qsizetype newHi = hi == run.b ? run.d : run.c + hi - run.a;
        return inBlock(line, position, {lo, hi, newLo, newHi});
    }

    // Old lines [a, b) diffed by characters, with their breaks, against new
    // lines [c, d).
    Place inBlock(qsizetype line, qsizetype position, const Run &block)
    {
        const LineSpans &old = m_lines.old;
        const LineSpans &now = m_lines.now;
        const qsizetype start = now.starts[size_t(block.c)];
        // Lines that are gone send their positions to where they stood.
        if (block.d == block.c)
            return {std::min(start, m_diff.m_after.size()), true};
        const std::optional<ClusterDiff> diff = diffClusters(old.block(m_diff.m_before, block.a, block.b),
                                                             now.block(m_diff.m_after, block.c, block.d), m_work);
        if (!diff)
            return fallback(line, position - old.starts[size_t(line)], std::min(block.c + line - block.a, block.d - 1));
        return {start + diff->follow(position - old.starts[size_t(block.a)]), true};
    }

    Place inPair(qsizetype line, qsizetype partner, qsizetype column)
    {
        const std::optional<ClusterDiff> diff = pairDiff(line, partner);
        if (!diff)
            return fallback(line, column, partner);
        return inDiff(*diff, line, partner, column);
    }

    Place inDiff(const ClusterDiff &diff, qsizetype line, qsizetype partner, qsizetype column) const
    {
        const qsizetype length = m_lines.old.ends[size_t(line)] - m_lines.old.starts[size_t(line)];
        return {m_lines.now.starts[size_t(partner)] + diff.follow(std::min(column, length)), true};
    }

    std::optional<ClusterDiff> pairDiff(qsizetype line, qsizetype partner)
    {
        return diffClusters(m_lines.old.line(m_diff.m_before, line), m_lines.now.line(m_diff.m_after, partner), m_work);
    }

    // Whether old line i and its partner j keep most of i: blank lines keep
    // each other. None past the bound.
    std::optional<bool> keeps(qsizetype i, qsizetype j)
    {
        if (const std::optional<bool> blank = blanksKeep(i, j))
            return blank;
        const std::optional<ClusterDiff> diff = pairDiff(i, j);
        if (!diff)
            return std::nullopt;
        return diff->keepsMost();
    }

    bool keeps(qsizetype i, qsizetype j, const ClusterDiff &diff) const
    {
        return blanksKeep(i, j).value_or(diff.keepsMost());
    }

    // Whether a pair with a blank line keeps; none for two lines of words.
    std::optional<bool> blanksKeep(qsizetype i, qsizetype j) const
    {
        const bool oldBlank = isBlankLine(m_lines.old.line(m_diff.m_before, i));
        const bool newBlank = isBlankLine(m_lines.now.line(m_diff.m_after, j));
        if (oldBlank || newBlank)
            return oldBlank && newBlank;
        return std::nullopt;
    }

    // column on new line j, which holds the same text as the old one.
    Place onLine(qsizetype j, qsizetype column, bool exact) const
    {
        const qsizetype length = m_lines.now.ends[size_t(j)] - m_lines.now.starts[size_t(j)];
        return {m_lines.now.starts[size_t(j)] + std::min(column, length), exact};
    }

    // Past the bound: the line itself when each text has it once, else where
    // the words of new line guess (the region's end past its lines) start,
    // or where it ends for a place at the end of its line.
    Place fallback(qsizetype line, qsizetype column, qsizetype guess) const
    {
        if (const qsizetype once = m_lines.onceInNew[size_t(line)]; once >= 0)
            return onLine(once, column, false);
        const qsizetype count = m_lines.now.count();
        if (guess >= count)
            return {std::min(m_lines.now.starts[size_t(count)], m_diff.m_after.size()), false};
        const qsizetype j = std::max<qsizetype>(guess, 0);
        if (column >= m_lines.old.ends[size_t(line)] - m_lines.old.starts[size_t(line)])
            return {m_lines.now.ends[size_t(j)], false};
        return {wordsStart(m_diff.m_after, m_lines.now.starts[size_t(j)]), false};
    }

    const TextDiff &m_diff;
    const Lines &m_lines;
    Work m_work;
};

TextDiff::Place TextDiff::follow(qsizetype position) const
{
    const qsizetype at = std::clamp<qsizetype>(position, 0, m_before.size());
    Place place{at, true};
    if (m_known) {
        place.position = through({Hunk{m_known->start, m_known->removed, m_known->start, m_known->added}}, at);
    } else if (m_lines && at >= m_lines->from) {
        const qsizetype oldTo = m_lines->old.starts.back();
        if (at >= oldTo && oldTo < m_before.size())
            place.position = at + m_after.size() - m_before.size();
        else
            place = Follower(*this).follow(at);
    }
    place.position = graphemeFloor(m_after, place.position);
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
