#pragma once
// The shortest-edit engine of the text diff: Myers' diff in linear space,
// with the work it may do counted, and what stands between its matches.

#include <QtGlobal>

#include <memory>
#include <vector>

namespace foundation::text::detail {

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
inline std::vector<Hunk> hunksBetween(const std::vector<Match> &matches, qsizetype n, qsizetype m)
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
inline qsizetype through(const std::vector<Hunk> &hunks, qsizetype at)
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

} // namespace foundation::text::detail
