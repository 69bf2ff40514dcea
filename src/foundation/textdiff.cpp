#include "foundation/textdiff.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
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
    qint64 left() const { return m_left; }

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

// Whether one of the four UTF-16 units in w is below U+000E, where LF and
// CR are: a line is scanned four units at a time.
bool mayHoldBreak(quint64 w)
{
    return ((w - 0x000E000E000E000EULL) & ~w & 0x8000800080008000ULL) != 0;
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

// Whether a line starts at `at`.
bool startsLine(const QString &text, qsizetype at)
{
    return at == 0
           || (isBreak(text.at(at - 1)) && !(at < text.size() && text.at(at - 1) == u'\r' && text.at(at) == u'\n'));
}

// Whether a line ends at `at`.
bool endsLine(const QString &text, qsizetype at)
{
    return at >= text.size() || isBreak(text.at(at));
}

// Where the line that goes on at `at` ends (its break, or the text's end),
// looked for no further than limit.
qsizetype lineEndFrom(const QString &text, qsizetype at, qsizetype limit = -1)
{
    const QChar *const data = text.constData();
    const qsizetype size = limit < 0 ? text.size() : std::min(limit, text.size());
    for (;;) {
        while (at + 4 <= size) {
            quint64 w;
            std::memcpy(&w, data + at, sizeof w);
            if (mayHoldBreak(w))
                break;
            at += 4;
        }
        const qsizetype stop = std::min(at + 4, size);
        for (; at < stop; ++at) {
            if (isBreak(data[at]))
                return at;
        }
        if (at >= size)
            return size;
    }
}

// Past the line break at end (LF, CR or CR LF).
qsizetype pastBreak(const QString &text, qsizetype end)
{
    if (end >= text.size())
        return text.size();
    return text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? end + 2 : end + 1;
}

// The line breaks in text [from, to) (a CR LF is one), counted until there
// are more than most.
qsizetype breaksIn(const QString &text, qsizetype from, qsizetype to, qsizetype most)
{
    const QChar *const data = text.constData();
    qsizetype count = 0;
    for (qsizetype at = from; at < to && count <= most; ++at) {
        const char16_t unit = data[at].unicode();
        if (unit == u'\n' || (unit == u'\r' && (at + 1 >= text.size() || data[at + 1] != u'\n')))
            ++count;
    }
    return count;
}

// Where the line count lines after the one that starts at from starts
// (text.size() when there are fewer).
qsizetype lineStartAfter(const QString &text, qsizetype from, qsizetype count)
{
    const QChar *const data = text.constData();
    for (qsizetype at = from; at < text.size() && count > 0; ++at) {
        const char16_t unit = data[at].unicode();
        if (unit == u'\n' || (unit == u'\r' && (at + 1 >= text.size() || data[at + 1] != u'\n'))) {
            if (--count == 0)
                return at + 1;
        }
    }
    return count > 0 ? text.size() : from;
}

// Where the break before the line that starts at lineStart (> 0) begins.
qsizetype breakBefore(const QString &text, qsizetype lineStart)
{
    return lineStart >= 2 && text.at(lineStart - 2) == u'\r' && text.at(lineStart - 1) == u'\n' ? lineStart - 2
                                                                                                : lineStart - 1;
}

bool isBlankLine(QStringView line)
{
    return trimSpaces(line).isEmpty();
}

// A 64-bit key of a stretch of UTF-16 units, four at a time: lines and
// words are compared by their keys (and lengths), never hashed into a
// table of strings, which costs far more per short line.
quint64 keyOf(const QChar *units, qsizetype size)
{
    constexpr quint64 kOdd = 0x9E3779B97F4A7C15ULL;
    quint64 h = quint64(size) * kOdd;
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 w;
        std::memcpy(&w, units + i, sizeof w);
        h = std::rotl((h ^ w) * kOdd, 29);
    }
    for (; i < size; ++i)
        h = std::rotl((h ^ units[i].unicode()) * kOdd, 29);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

// What one line costs to cut and key, beyond its characters (a unit is a
// few nanoseconds of work).
constexpr qint64 kLineCost = 8;
// Characters a unit of work scans (lines cut and keyed, words found).
constexpr qint64 kCharsPerUnit = 4;

// The lines of a stretch of a text: line k is [starts[k], ends[k]), its
// break after it; starts.back() is where the stretch ends.
struct LineSpans {
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;
    // Each line's key, its length mixed in.
    std::vector<quint64> keys;

    qsizetype count() const { return qsizetype(ends.size()); }
    qsizetype length(qsizetype k) const { return ends[size_t(k)] - starts[size_t(k)]; }
    // The line that holds position (one of the stretch).
    qsizetype lineAt(qsizetype position) const
    {
        return qsizetype(std::upper_bound(starts.cbegin(), starts.cend() - 1, position) - starts.cbegin()) - 1;
    }
    QStringView line(const QString &text, qsizetype k) const
    {
        return QStringView(text).sliced(starts[size_t(k)], length(k));
    }
    bool same(qsizetype k, const LineSpans &other, qsizetype j) const
    {
        return keys[size_t(k)] == other.keys[size_t(j)] && length(k) == other.length(j);
    }
};

// The lines of text [from, to): complete lines, or, when to is the text's
// end, on to the end (an empty last line after a final break). False when
// the work ran out.
bool linesOf(const QString &text, qsizetype from, qsizetype to, LineSpans &spans, Work &work)
{
    const bool atEnd = to == text.size();
    // Counted first (a scan far cheaper than cutting), so that lines past
    // the bound are never kept; lines are cut and keyed four units at a time.
    const qsizetype scan = (to - from) / (2 * kCharsPerUnit);
    if (scan > work.left())
        return work.spend(scan);
    const qsizetype most = std::max<qint64>(work.left() - scan, 0) / kLineCost;
    const qsizetype count = 1 + breaksIn(text, from, to, most);
    if (!work.spend(kLineCost * count + scan))
        return false;
    spans.starts.reserve(size_t(count) + 1);
    spans.ends.reserve(size_t(count));
    spans.keys.reserve(size_t(count));
    qsizetype at = from;
    while (atEnd || at < to) {
        const qsizetype end = lineEndFrom(text, at);
        spans.starts.push_back(at);
        spans.ends.push_back(end);
        spans.keys.push_back(keyOf(text.constData() + at, end - at));
        if (end == text.size())
            break;
        at = pastBreak(text, end);
    }
    spans.starts.push_back(to);
    return true;
}

// The keys of a set of lines, for telling whether a line is in it: open
// addressing over a power of two of slots.
class KeySet {
public:
    explicit KeySet(size_t count)
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }
    void insert(quint64 key)
    {
        key |= 1;
        for (size_t at = size_t(key >> 7) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return;
            if (m_slots[at] == 0) {
                m_slots[at] = key;
                return;
            }
        }
    }
    bool contains(quint64 key) const
    {
        key |= 1;
        for (size_t at = size_t(key >> 7) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return true;
            if (m_slots[at] == 0)
                return false;
        }
    }

private:
    std::vector<quint64> m_slots;
    size_t m_mask = 0;
};

// A stretch of text as clusters, each a number: a lone UTF-16 unit is its
// own code, a surrogate pair its code point, longer clusters a key above
// every code point.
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
    // At least half of the old stretch's clusters kept.
    bool keepsHalf() const
    {
        qsizetype kept = 0;
        for (const Match &match : matches)
            kept += match.length;
        return old.count() > 0 && 2 * kept >= old.count();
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

bool numberClusters(QStringView text, Clusters &clusters, Work &work)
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

// The diff of two stretches by clusters; none when it went past the work
// left.
std::optional<ClusterDiff> diffClusters(QStringView old, QStringView now, Work &work)
{
    ClusterDiff diff;
    if (!numberClusters(old, diff.old, work) || !numberClusters(now, diff.now, work))
        return std::nullopt;
    const auto equal = [&diff](qsizetype i, qsizetype j) { return diff.old.number(i) == diff.now.number(j); };
    if (!diffRuns(equal, work, 0, diff.old.count(), 0, diff.now.count(), diff.matches))
        return std::nullopt;
    return diff;
}

// Old line oldLine and new line newLine hold the same text.
struct Pair {
    qsizetype oldLine = 0;
    qsizetype newLine = 0;
};

// A vector whose memory stays with the thread for the next follow: a long
// run's words fill megabytes, and fresh pages cost more than the words.
template<typename T>
class Reused {
public:
    Reused()
    {
        std::vector<std::vector<T>> &spare = spares();
        if (!spare.empty()) {
            items = std::move(spare.back());
            spare.pop_back();
        }
    }
    ~Reused()
    {
        items.clear();
        if (items.capacity() <= kKept)
            spares().push_back(std::move(items));
    }
    Reused(const Reused &) = delete;
    Reused &operator=(const Reused &) = delete;

    std::vector<T> items;

private:
    // Larger ones go back to the system.
    static constexpr size_t kKept = size_t(1) << 19;
    static std::vector<std::vector<T>> &spares()
    {
        thread_local std::vector<std::vector<T>> spare;
        return spare;
    }
};

// --- Words ------------------------------------------------------------------

// What separates words: spaces, tabs and line ends of every kind.
bool isGap(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit <= 0x20)
        return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D);
    // The other white space of Unicode, without a table.
    if (unit < 0x85)
        return false;
    return unit == 0x85 || unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028
           || unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

// A word of a run: [start, end) of the text, and its key.
struct Word {
    qsizetype start = 0;
    qsizetype end = 0;
    quint64 key = 0;
    qsizetype size() const { return end - start; }
};

// The words of a stretch of a text, found as far as they are asked for.
class Words {
public:
    Words(const QString &text, qsizetype from, qsizetype to)
        : list(m_list.items), m_text(text.constData()), m_at(from), m_to(to)
    {}
    Words(const Words &) = delete;
    Words &operator=(const Words &) = delete;

    // Words found until there are more than k, or the stretch ends. False
    // when the work ran out.
    bool reach(qsizetype k, Work &work)
    {
        while (qsizetype(list.size()) <= k && m_at < m_to) {
            // No further than the work left lets it scan.
            const qsizetype stop = std::min(m_to, m_at + std::max<qint64>(work.left() / 2, 0));
            const qsizetype from = m_at;
            while (m_at < stop && isGap(m_text[m_at]))
                ++m_at;
            const qsizetype start = m_at;
            while (m_at < stop && !isGap(m_text[m_at]))
                ++m_at;
            if (!work.spend(4 + 2 * (m_at - from)) || (m_at == stop && stop < m_to))
                return false;
            if (m_at > start)
                list.push_back({start, m_at, keyOf(m_text + start, m_at - start)});
        }
        return true;
    }
    bool all(Work &work) { return reach(std::numeric_limits<qsizetype>::max() - 1, work); }
    qsizetype count() const { return qsizetype(list.size()); }
    // The first word that ends at or after offset (count() when none).
    qsizetype from(qsizetype offset) const
    {
        return qsizetype(std::lower_bound(list.cbegin(), list.cend(), offset,
                                          [](const Word &word, qsizetype at) { return word.end < at; })
                         - list.cbegin());
    }

private:
    Reused<Word> m_list;

public:
    std::vector<Word> &list;

private:
    const QChar *m_text;
    qsizetype m_at;
    qsizetype m_to;
};

// Words a resync asks to be the same in a row, so that a common word does
// not tie two texts together by chance.
constexpr qsizetype kSyncWords = 2;
// How far apart (in words of both texts together) a resync is sought
// word by word, and then through a table of the new words.
constexpr qsizetype kNearSync = 24;
constexpr qsizetype kFarSync = 4096;
// A run of at most this many characters (both texts) with at most this
// many words is aligned by the shortest edit of its words.
constexpr qsizetype kSmallRunChars = qsizetype(1) << 17;
constexpr qsizetype kSmallRunWords = qsizetype(1) << 15;
// How far from the place a long run's walk may start, and how many words
// in a row tie the two texts there.
constexpr qsizetype kAnchorReach = qsizetype(1) << 13;
constexpr qsizetype kShingle = 4;
// Changed words between two kept ones are paired by their likeness when
// there are at most this many on each side.
constexpr qsizetype kLikeWords = 64;
// How far a kept word is moved to its like.
constexpr qsizetype kSlide = 64;

// Pairs of old and new elements kept in order, each moved to the last
// element like it on both sides before the next pair (or oldEnd, newEnd),
// within kSlide: shortest edits tie where paragraphs look alike, and this
// keeps what is kept together with what comes after it.
template<typename Like>
void slideToLastLike(std::vector<std::pair<qsizetype, qsizetype>> &pairs, qsizetype oldEnd, qsizetype newEnd,
                     const Like &like)
{
    for (qsizetype k = qsizetype(pairs.size()) - 1; k >= 0; --k) {
        auto &[i, j] = pairs[size_t(k)];
        const bool lastPair = k + 1 == qsizetype(pairs.size());
        const qsizetype nextI = lastPair ? oldEnd : pairs[size_t(k) + 1].first;
        const qsizetype nextJ = lastPair ? newEnd : pairs[size_t(k) + 1].second;
        qsizetype lastI = i;
        for (qsizetype t = i + 1; t < std::min(nextI, i + kSlide); ++t) {
            if (like(t, j))
                lastI = t;
        }
        qsizetype lastJ = j;
        for (qsizetype t = j + 1; t < std::min(nextJ, j + kSlide); ++t) {
            if (like(lastI, t))
                lastJ = t;
        }
        i = lastI;
        j = lastJ;
    }
}

// Old words of a run, new words of the same run, and which of them go
// together, in order: the words of the run compared whatever the lines
// they stand in.
class Alignment {
public:
    // Part of a long run (from shared words in it) is walked word by word,
    // as the whole run would be.
    Alignment(const QString &before, const QString &after, qsizetype oldFrom, qsizetype oldTo, qsizetype newFrom,
              qsizetype newTo, bool partOfLongRun = false)
        : old(before, oldFrom, oldTo), now(after, newFrom, newTo), partner(m_partner.items), oldFrom(oldFrom),
          oldTo(oldTo), newFrom(newFrom), newTo(newTo), m_chosen(partOfLongRun)
    {}

    // The words aligned far enough to know every old word before offset
    // and the first old word kept after it (or that none is). False past
    // the bound.
    bool throughOld(qsizetype offset, qint64 bound, Work &work)
    {
        if (!choose(bound, work))
            return false;
        if (!m_greedy)
            return true;
        return greedy(work, [&] { return keptPast(offset); });
    }
    // The same for the new words before offset.
    bool throughNew(qsizetype offset, qint64 bound, Work &work)
    {
        if (!choose(bound, work))
            return false;
        if (!m_greedy)
            return true;
        return greedy(work, [&] { return m_j > 0 && now.list[size_t(m_j - 1)].end >= offset; });
    }

    // Old word k's partner in the new words, or -1.
    qsizetype partnerOf(qsizetype k) const { return k < qsizetype(partner.size()) ? partner[size_t(k)] : -1; }

    Words old;
    Words now;

private:
    Reused<qsizetype> m_partner;

public:
    std::vector<qsizetype> &partner;
    const qsizetype oldFrom;
    const qsizetype oldTo;
    const qsizetype newFrom;
    const qsizetype newTo;

private:
    // A short run is aligned whole by the shortest edit of its words, with
    // a bound of its own, so the choice is the same at every follow; a long
    // one, or one past that bound, word by word from its start.
    bool choose(qint64 bound, Work &work)
    {
        if (m_chosen)
            return true;
        m_chosen = true;
        if (oldTo - oldFrom + newTo - newFrom > kSmallRunChars)
            return true;
        if (!old.all(work) || !now.all(work))
            return false;
        if (old.count() + now.count() > kSmallRunWords)
            return true;
        Work own(bound / 4);
        std::vector<Match> found;
        const auto equal = [this](qsizetype i, qsizetype j) { return same(i, j); };
        const bool fits = diffRuns(equal, own, 0, old.count(), 0, now.count(), found);
        if (!work.spend(bound / 4 - std::max<qint64>(own.left(), 0)))
            return false;
        if (!fits)
            return true;
        std::vector<std::pair<qsizetype, qsizetype>> kept;
        for (const Match &match : found) {
            for (qsizetype k = 0; k < match.length; ++k)
                kept.emplace_back(match.i + k, match.j + k);
        }
        if (!work.spend(qsizetype(kept.size()) * kSlide))
            return false;
        // A paragraph removed above the writer's keeps as many words
        // whether its first words or the writer's are kept.
        slideToLastLike(kept, old.count(), now.count(), [this](qsizetype i, qsizetype j) { return same(i, j); });
        partner.assign(size_t(old.count()), -1);
        for (const auto &[i, j] : kept)
            partner[size_t(i)] = j;
        m_greedy = false;
        return true;
    }

    bool same(qsizetype i, qsizetype j) const
    {
        return old.list[size_t(i)].key == now.list[size_t(j)].key
               && old.list[size_t(i)].size() == now.list[size_t(j)].size();
    }

    // Whether a word at or after offset is kept (the greedy walk has gone
    // far enough for it).
    bool keptPast(qsizetype offset) const { return m_lastKept >= 0 && old.list[size_t(m_lastKept)].start >= offset; }

    // Words i.. and j.. the same for kSyncWords words, or to the end of
    // either run. False past the bound (enough set).
    std::optional<bool> syncAt(qsizetype i, qsizetype j, Work &work)
    {
        if (!old.reach(i + kSyncWords, work) || !now.reach(j + kSyncWords, work) || !work.spend(1))
            return std::nullopt;
        qsizetype k = 0;
        for (; k < kSyncWords; ++k) {
            if (i + k >= old.count() || j + k >= now.count())
                return k > 0 && (i + k >= old.count() && j + k >= now.count());
            if (!same(i + k, j + k))
                return false;
        }
        return true;
    }

    // The nearest place from (m_i, m_j) where both runs go on alike, or
    // none. Nearest: the fewest words of both left out.
    std::optional<std::pair<qsizetype, qsizetype>> resync(Work &work, bool &over)
    {
        for (qsizetype d = 1; d <= kNearSync; ++d) {
            for (qsizetype di = 0; di <= d; ++di) {
                const std::optional<bool> at = syncAt(m_i + di, m_j + d - di, work);
                if (!at) {
                    over = true;
                    return std::nullopt;
                }
                if (*at)
                    return std::pair{m_i + di, m_j + d - di};
            }
        }
        // Farther: the new words' openings in a table, the old ones looked
        // up in order.
        if (!old.reach(m_i + kFarSync + kSyncWords, work) || !now.reach(m_j + kFarSync + kSyncWords, work)
            || !work.spend(16 * kFarSync)) {
            over = true;
            return std::nullopt;
        }
        const auto opening = [](const Words &words, qsizetype k) {
            quint64 key = 0;
            for (qsizetype t = k; t < std::min(k + kSyncWords, words.count()); ++t)
                key = std::rotl(key, 21) ^ words.list[size_t(t)].key;
            return key;
        };
        std::vector<std::pair<quint64, qsizetype>> table;
        for (qsizetype j = m_j; j < std::min(m_j + kFarSync, now.count()); ++j)
            table.emplace_back(opening(now, j), j);
        std::sort(table.begin(), table.end());
        std::optional<std::pair<qsizetype, qsizetype>> best;
        for (qsizetype i = m_i; i < std::min(m_i + kFarSync, old.count()); ++i) {
            if (best && i - m_i >= best->first - m_i + best->second - m_j)
                break;
            const quint64 key = opening(old, i);
            for (auto it = std::lower_bound(table.cbegin(), table.cend(), std::pair{key, qsizetype(0)});
                 it != table.cend() && it->first == key; ++it) {
                const qsizetype d = i - m_i + it->second - m_j;
                if (best && d >= best->first - m_i + best->second - m_j)
                    break;
                const std::optional<bool> at = syncAt(i, it->second, work);
                if (!at) {
                    over = true;
                    return std::nullopt;
                }
                if (*at)
                    best = std::pair{i, it->second};
            }
        }
        return best;
    }

    // Word by word from the run's start: the same words go together, and
    // where they differ the walk resyncs at the nearest place both go on
    // alike; until enough is known, or nothing more can be kept.
    template<typename Enough>
    bool greedy(Work &work, const Enough &enough)
    {
        while (!m_finished && !enough()) {
            if (!old.reach(m_i, work) || !now.reach(m_j, work))
                return false;
            if (m_i >= old.count() || m_j >= now.count()) {
                m_finished = true;
                break;
            }
            if (partner.size() <= size_t(m_i))
                partner.resize(size_t(m_i) + 1, -1);
            if (!work.spend(1))
                return false;
            if (same(m_i, m_j)) {
                partner[size_t(m_i)] = m_j;
                m_lastKept = m_i;
                ++m_i;
                ++m_j;
                continue;
            }
            bool over = false;
            const std::optional<std::pair<qsizetype, qsizetype>> next = resync(work, over);
            if (over)
                return false;
            if (!next) {
                m_finished = true;
                break;
            }
            m_i = next->first;
            m_j = next->second;
        }
        if (m_finished) {
            // Every word is known: the rest stays without a partner.
            if (!old.all(work) || !now.all(work))
                return false;
        }
        partner.resize(std::max(partner.size(), size_t(old.count())), -1);
        return true;
    }

    bool m_chosen;
    bool m_greedy = true;
    bool m_finished = false;
    qsizetype m_i = 0;
    qsizetype m_j = 0;
    qsizetype m_lastKept = -1;
};

} // namespace

// The lines that changed, in both texts alike from `from` (none cut when
// there were more than the bound lets through), and the lines paired whole
// between them.
struct TextDiff::Lines {
    qsizetype from = 0;
    LineSpans old;
    LineSpans now;
    // Lines that are not blank, paired whole, in order.
    std::vector<Pair> pairs;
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
    // would hold a paragraph's place for another one.
    for (const Match &run : runs) {
        for (qsizetype k = 0; k < run.length; ++k) {
            const qsizetype i = oldKept[size_t(run.i + k)];
            if (!isBlankLine(lines.old.line(before, i)))
                lines.pairs.push_back({i, newKept[size_t(run.j + k)]});
        }
    }
}

TextDiff::~TextDiff() = default;

bool TextDiff::linesWithinBound() const
{
    return !m_lines || m_lines->withinBound;
}

// One follow, with the work it may do.
class TextDiff::Follower {
public:
    explicit Follower(const TextDiff &diff)
        : m_diff(diff), m_before(diff.m_before), m_after(diff.m_after), m_lines(*diff.m_lines), m_work(diff.m_bound)
    {}

    Place follow(qsizetype position)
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
            return fallback(line, column);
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
                      first ? 0 : std::prev(next)->newLine + 1,
                      next == pairs.cend() ? m_lines.now.count() : next->newLine};
        m_guess = std::min(run.c + line - run.a, run.d);
        // A line moved whole (each text has it once) keeps its column where
        // it went, out of the order the rest keeps.
        m_moved = movedWhole(line);
        if (m_moved >= 0)
            return onLine(m_moved, column, false);
        return inRun(line, column, run);
    }

private:
    // Old lines [a, b) and new lines [c, d).
    struct Run {
        qsizetype a = 0;
        qsizetype b = 0;
        qsizetype c = 0;
        qsizetype d = 0;
    };

    // The run's words aligned; the place in order by them; and for a line
    // the run did not keep, its likeness sought in the whole new text.
    Place inRun(qsizetype line, qsizetype column, const Run &run)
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
        // Far into a long run, the walk starts where both texts go on alike
        // shortly before the place, not at the run's start.
        std::optional<Anchor> anchor;
        if (oldTo - oldFrom + newTo - newFrom > kSmallRunChars && lineFrom - oldFrom > kAnchorReach) {
            anchor = anchorBefore(lineFrom, oldFrom, oldTo, newFrom, newTo);
            if (!m_work.spend(0))
                return fallback(line, column);
        }
        Alignment words(m_before, m_after, anchor ? anchor->oldAt : oldFrom, oldTo, anchor ? anchor->newAt : newFrom,
                        newTo, anchor.has_value());
        if (!words.throughOld(lineTo, m_diff.m_bound, m_work))
            return fallback(line, column);
        const std::optional<qsizetype> inOrder = inWords(words, position);
        if (!inOrder)
            return fallback(line, column);
        const Place place{*inOrder, true};
        // Kept: at least half of the line's word characters are in order.
        qsizetype all = 0;
        qsizetype kept = 0;
        for (qsizetype k = words.old.from(lineFrom); k < words.old.count() && words.old.list[size_t(k)].start < lineTo;
             ++k) {
            all += words.old.list[size_t(k)].size();
            if (words.partnerOf(k) >= 0)
                kept += words.old.list[size_t(k)].size();
        }
        if (2 * kept >= all)
            return place;
        return byLikeness(line, column, run, words).value_or(place);
    }

    // Where the word walk of a long run may start: an old word and a new one
    // that open the same words, found once around the stretch in each text.
    struct Anchor {
        qsizetype oldAt = 0;
        qsizetype newAt = 0;
    };

    // The nearest shingle of words before reference (not before oldFrom)
    // that the old text has once within kAnchorReach around reference, and
    // the new text once within kAnchorReach around where reference would
    // stand with all changes after it, or with all before it. None when
    // there is none, or past the bound (the work then runs out).
    std::optional<Anchor> anchorBefore(qsizetype reference, qsizetype oldFrom, qsizetype oldTo, qsizetype newFrom,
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
            if (first == keyed.cend() || first->first != key
                || (first + 1 != keyed.cend() && (first + 1)->first == key))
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

    // Where position goes by the run's words: on a kept word, to the same
    // character of its partner; between kept words, by the characters of
    // what stands between them. None past the bound.
    std::optional<qsizetype> inWords(const Alignment &words, qsizetype position)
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

    // Two words alike: the same letters and digits whatever their case,
    // or one keeping at least half of the other's characters in order.
    bool wordsAlike(const Word &old, const Word &now) const
    {
        const QStringView a = QStringView(m_before).sliced(old.start, old.size());
        const QStringView b = QStringView(m_after).sliced(now.start, now.size());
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
                table[i][j] =
                    a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
        }
        return 2 * table[a.size()][b.size()] >= std::max(a.size(), b.size());
    }

    // Two long words of one length, at least half their characters the same
    // in the same places: changed in place, character by character.
    static bool sameLengthMostlyInPlace(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        qsizetype same = 0;
        for (qsizetype k = 0; k < a.size(); ++k)
            same += a[k] == b[k] ? 1 : 0;
        return 2 * same >= a.size();
    }

    // Between kept words: old [g0, g1) became new [h0, h1). Where both hold
    // line breaks, what ends the first line, what begins the last one and
    // the whole lines between go each to their own, so that a paragraph
    // added there does not take a place at the start of the writer's.
    std::optional<qsizetype> inGap(qsizetype position, qsizetype g0, qsizetype g1, qsizetype h0, qsizetype h1)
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
        return inSpan(std::clamp(position, oldMiddle, oldMiddleEnd), oldMiddle, oldMiddleEnd, newMiddle, newMiddleEnd);
    }

    // old [o0, o1) diffed by characters with new [n0, n1).
    std::optional<qsizetype> inSpan(qsizetype position, qsizetype o0, qsizetype o1, qsizetype n0, qsizetype n1)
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

    // A line the run did not keep, sought among the new lines no other one
    // keeps: taken only where one new line keeps at least half of it and
    // no other does. Out of order, so not exact.
    std::optional<Place> byLikeness(qsizetype line, qsizetype column, const Run &run, Alignment &words)
    {
        const LineSpans &old = m_lines.old;
        const LineSpans &now = m_lines.now;
        // Words are compared by their letters and digits here: a reworded
        // line keeps its words, not always their punctuation.
        const auto core = [this](const QString &text, const Word &word) -> std::optional<quint64> {
            qsizetype start = word.start;
            qsizetype end = word.end;
            while (start < end && !text.at(start).isLetterOrNumber())
                ++start;
            while (end > start && !text.at(end - 1).isLetterOrNumber())
                --end;
            if (start == end)
                return std::nullopt;
            return keyOf(text.constData() + start, end - start) ^ quint64(end - start);
        };
        std::vector<quint64> own;
        for (qsizetype k = words.old.from(old.starts[size_t(line)]);
             k < words.old.count() && words.old.list[size_t(k)].start < old.ends[size_t(line)]; ++k) {
            if (const std::optional<quint64> key = core(m_before, words.old.list[size_t(k)]))
                own.push_back(*key);
        }
        std::sort(own.begin(), own.end());
        // The two new lines that share the most of its words.
        struct Likeness {
            qsizetype line = -1;
            qsizetype shared = 0;
        };
        Likeness best;
        Likeness second;
        auto pair = m_lines.pairs.cbegin();
        for (qsizetype j = 0; j < now.count(); ++j) {
            while (pair != m_lines.pairs.cend() && pair->newLine < j)
                ++pair;
            if (pair != m_lines.pairs.cend() && pair->newLine == j)
                continue;
            Words theirs(m_after, now.starts[size_t(j)], now.ends[size_t(j)]);
            if (!theirs.all(m_work) || !m_work.spend(1 + 2 * theirs.count()))
                return std::nullopt;
            qsizetype shared = 0;
            for (const Word &word : theirs.list) {
                const std::optional<quint64> key = core(m_after, word);
                if (key && std::binary_search(own.cbegin(), own.cend(), *key))
                    shared += word.size();
            }
            if (shared > best.shared) {
                second = best;
                best = {j, shared};
            } else if (shared > second.shared) {
                second = {j, shared};
            }
        }
        if (best.line < 0)
            return std::nullopt;
        const std::optional<ClusterDiff> diff = pairDiff(line, best.line);
        if (!diff || !diff->keepsHalf())
            return std::nullopt;
        if (second.line >= 0) {
            const std::optional<ClusterDiff> other = pairDiff(line, second.line);
            if (!other || other->keepsHalf())
                return std::nullopt;
        }
        if (claimed(best.line, run, words).value_or(true))
            return std::nullopt;
        return Place{now.starts[size_t(best.line)] + diff->follow(std::min(column, old.length(line))), false};
    }

    // Whether new line j is kept in order by other old lines of its run:
    // at least half of its word characters have a partner. None past the
    // bound.
    std::optional<bool> claimed(qsizetype j, const Run &ours, Alignment &ourWords)
    {
        const LineSpans &old = m_lines.old;
        const LineSpans &now = m_lines.now;
        const std::vector<Pair> &pairs = m_lines.pairs;
        const auto next = std::lower_bound(pairs.cbegin(), pairs.cend(), j,
                                           [](const Pair &pair, qsizetype k) { return pair.newLine < k; });
        const bool first = next == pairs.cbegin();
        const Run run{first ? 0 : std::prev(next)->oldLine + 1, next == pairs.cend() ? old.count() : next->oldLine,
                      first ? 0 : std::prev(next)->newLine + 1, next == pairs.cend() ? now.count() : next->newLine};
        std::optional<Alignment> theirs;
        Alignment *words = &ourWords;
        // A walk that starts past the line cannot tell what keeps it.
        if (run.a != ours.a || run.c != ours.c || ourWords.newFrom > now.starts[size_t(j)]) {
            theirs.emplace(m_before, m_after, old.starts[size_t(run.a)], old.starts[size_t(run.b)],
                           now.starts[size_t(run.c)], now.starts[size_t(run.d)]);
            words = &*theirs;
        }
        if (!words->throughNew(now.ends[size_t(j)], m_diff.m_bound, m_work))
            return std::nullopt;
        std::vector<bool> kept(size_t(words->now.count()), false);
        for (qsizetype k = 0; k < words->old.count(); ++k) {
            if (words->partnerOf(k) >= 0)
                kept[size_t(words->partnerOf(k))] = true;
        }
        if (!m_work.spend(words->old.count() + words->now.count()))
            return std::nullopt;
        qsizetype all = 0;
        qsizetype partnered = 0;
        for (qsizetype k = words->now.from(now.starts[size_t(j)]);
             k < words->now.count() && words->now.list[size_t(k)].start < now.ends[size_t(j)]; ++k) {
            all += words->now.list[size_t(k)].size();
            if (kept[size_t(k)])
                partnered += words->now.list[size_t(k)].size();
        }
        return 2 * partnered >= all;
    }

    std::optional<ClusterDiff> pairDiff(qsizetype line, qsizetype partner)
    {
        return diffClusters(m_lines.old.line(m_before, line), m_lines.now.line(m_after, partner), m_work);
    }

    // The new line of the same text when each text has it once, or -1.
    qsizetype movedWhole(qsizetype line)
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
        for (qsizetype i = 0; i < old.count() && found >= 0; ++i) {
            if (i != line && old.same(i, old, line))
                return -1;
        }
        return found;
    }

    // column on new line j, which holds the same text as the old one.
    Place onLine(qsizetype j, qsizetype column, bool exact) const
    {
        return {m_lines.now.starts[size_t(j)] + std::min(column, m_lines.now.length(j)), exact};
    }

    // Past the bound: the line itself when each text has it once, else where
    // the words of the line of the same number (in the run, from its
    // start) start, or where it ends for a place at the end of its line.
    Place fallback(qsizetype line, qsizetype column) const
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

    // Past the bound before the lines were cut: the same rule, from the
    // texts themselves.
    Place pastBound(qsizetype position)
    {
        const qsizetype start = lineStartOf(m_before, position);
        const qsizetype end = lineEndFrom(m_before, start);
        const qsizetype column = std::min(position - start, end - start);
        if (const std::optional<qsizetype> once = onceInEach(start, end))
            return {*once + std::min(column, lineEndFrom(m_after, *once) - *once), false};
        // The line of the same number, counted from where the texts differ.
        const qsizetype number = breaksIn(m_before, m_lines.from, start, start);
        const qsizetype at = lineStartAfter(m_after, m_lines.from, number);
        if (number > 0 && at >= m_after.size())
            return {m_after.size(), false};
        if (column >= end - start)
            return {lineEndFrom(m_after, at), false};
        return {wordsStart(m_after, at), false};
    }

    // Where old line [start, end) stands in the new text, when each text
    // has it once as a whole line; found by a plain search, as far as the
    // work lets it.
    std::optional<qsizetype> onceInEach(qsizetype start, qsizetype end)
    {
        const QStringView line = QStringView(m_before).sliced(start, end - start);
        if (isBlankLine(line))
            return std::nullopt;
        const auto once = [&](const QString &text) -> std::optional<qsizetype> {
            std::optional<qsizetype> found;
            qsizetype from = 0;
            for (;;) {
                // No further than the work left lets it search.
                const qsizetype reach = std::min(text.size(), from + 2 * std::max<qint64>(m_work.left(), 0));
                const qsizetype at = QStringView(text).first(reach).indexOf(line, from);
                if (!m_work.spend(1 + ((at < 0 ? reach : at) - from) / 2) || (at < 0 && reach < text.size()))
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

    const TextDiff &m_diff;
    const QString &m_before;
    const QString &m_after;
    const Lines &m_lines;
    Work m_work;
    // The line of the same number as the followed one's, in its run, and
    // the line it moved to whole (-1: none).
    qsizetype m_guess = 0;
    qsizetype m_moved = -1;
};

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
