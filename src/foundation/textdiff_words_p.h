#pragma once
// The words of a run of changed lines, and their alignment in order.

#include "foundation/textdiff_lines_p.h"

#include <QChar>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace foundation::text::detail {

// --- Words ------------------------------------------------------------------

// What separates words: spaces, tabs and line ends of every kind.
inline bool isGap(QChar c)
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
// How many far searches' worth of new words one table holds.
constexpr qsizetype kTableReach = 4;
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
    bool throughOld(qsizetype offset, qint64 bound, Work &work);
    // The same for the new words before offset.
    bool throughNew(qsizetype offset, qint64 bound, Work &work);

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
    bool choose(qint64 bound, Work &work);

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
    std::optional<bool> syncAt(qsizetype i, qsizetype j, Work &work);

    // The nearest place from (m_i, m_j) where both runs go on alike, or
    // none. Nearest: the fewest words of both left out.
    std::optional<std::pair<qsizetype, qsizetype>> resync(Work &work, bool &over);

    // Word by word from the run's start: the same words go together, and
    // where they differ the walk resyncs at the nearest place both go on
    // alike; until enough is known, or nothing more can be kept.
    template<typename Enough>
    bool greedy(Work &work, const Enough &enough);

    bool m_chosen;
    bool m_greedy = true;
    bool m_finished = false;
    qsizetype m_i = 0;
    qsizetype m_j = 0;
    qsizetype m_lastKept = -1;
    // The openings of new words [m_tableFrom, m_tableTo), sorted, for the
    // far resyncs.
    std::vector<std::pair<quint64, qsizetype>> m_table;
    qsizetype m_tableFrom = 0;
    qsizetype m_tableTo = 0;
};

} // namespace foundation::text::detail
