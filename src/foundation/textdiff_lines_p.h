#pragma once
// The line and cluster helpers of the text diff: lines cut and keyed,
// clusters numbered and diffed.

#include "foundation/text.h"
#include "foundation/textdiff_runs_p.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace foundation::text::detail {

inline bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Whether one of the four UTF-16 units in w is below U+000E, where LF and
// CR are: a line is scanned four units at a time.
inline bool mayHoldBreak(quint64 w)
{
    return ((w - 0x000E000E000E000EULL) & ~w & 0x8000800080008000ULL) != 0;
}

// Where the line that holds at starts. A place between the CR and the LF of
// one line end belongs to the line they end.
qsizetype lineStartOf(const QString &text, qsizetype at);

// Whether a line starts at `at`.
bool startsLine(const QString &text, qsizetype at);

// Whether a line ends at `at`.
bool endsLine(const QString &text, qsizetype at);

// Where the line that goes on at `at` ends (its break, or the text's end),
// looked for no further than limit.
inline qsizetype lineEndFrom(const QString &text, qsizetype at, qsizetype limit = -1)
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
inline qsizetype pastBreak(const QString &text, qsizetype end)
{
    if (end >= text.size())
        return text.size();
    return text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? end + 2 : end + 1;
}

// The line breaks in text [from, to) (a CR LF is one), counted until there
// are more than most.
qsizetype breaksIn(const QString &text, qsizetype from, qsizetype to, qsizetype most);

// Where the line count lines after the one that starts at from starts
// (text.size() when there are fewer).
qsizetype lineStartAfter(const QString &text, qsizetype from, qsizetype count);

// Where the break before the line that starts at lineStart (> 0) begins.
qsizetype breakBefore(const QString &text, qsizetype lineStart);

inline bool isBlankLine(QStringView line)
{
    return trimSpaces(line).isEmpty();
}

// A 64-bit key of a stretch of UTF-16 units, four at a time: lines and
// words are compared by their keys (and lengths), never hashed into a
// table of strings, which costs far more per short line. A long stretch
// goes in two lanes, each four units at a time, so that neither waits on
// the other's multiply.
inline quint64 keyOf(const QChar *units, qsizetype size)
{
    constexpr quint64 kOdd = 0x9E3779B97F4A7C15ULL;
    constexpr quint64 kOther = 0xC2B2AE3D27D4EB4FULL;
    quint64 h = quint64(size) * kOdd;
    qsizetype i = 0;
    if (size >= 16) {
        quint64 g = h ^ kOther;
        for (; i + 8 <= size; i += 8) {
            quint64 w;
            quint64 v;
            std::memcpy(&w, units + i, sizeof w);
            std::memcpy(&v, units + i + 4, sizeof v);
            h = std::rotl((h ^ w) * kOdd, 29);
            g = std::rotl((g ^ v) * kOther, 31);
        }
        h = std::rotl((h ^ g) * kOdd, 29);
    }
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

// The spaces and tabs a line opens with.
inline qsizetype indentOf(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
        ++at;
    return at;
}

// The key of line k of spans without its indent.
inline quint64 unindentedKey(const QString &text, const LineSpans &spans, qsizetype k)
{
    const QStringView line = spans.line(text, k);
    const qsizetype at = indentOf(line);
    return at == 0 ? spans.keys[size_t(k)] : keyOf(line.constData() + at, line.size() - at);
}

// The lines of text [from, to): complete lines, or, when to is the text's
// end, on to the end (an empty last line after a final break). False when
// the work ran out.
bool linesOf(const QString &text, qsizetype from, qsizetype to, LineSpans &spans, Work &work);

// A vector whose memory stays with the thread for the next call: a long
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

// The keys of a set of lines, for telling whether a line is in it: open
// addressing over a power of two of slots.
class KeySet {
public:
    explicit KeySet(size_t count) : m_slots(m_kept.items)
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }
    KeySet(const KeySet &) = delete;
    KeySet &operator=(const KeySet &) = delete;
    // The slot the key is kept in.
    size_t insert(quint64 key)
    {
        key |= 1;
        for (size_t at = size_t(key >> 7) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return at;
            if (m_slots[at] == 0) {
                m_slots[at] = key;
                return at;
            }
        }
    }
    bool contains(quint64 key) const { return slotOf(key) >= 0; }
    // The slot the key is kept in, or -1: a table beside the set may hold
    // what goes with each key.
    qsizetype slotOf(quint64 key) const
    {
        key |= 1;
        for (size_t at = size_t(key >> 7) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return qsizetype(at);
            if (m_slots[at] == 0)
                return -1;
        }
    }
    size_t slotCount() const { return m_slots.size(); }

private:
    // Large tables cost more in fresh pages than in their use.
    Reused<quint64> m_kept;
    std::vector<quint64> &m_slots;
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

bool numberClusters(QStringView text, Clusters &clusters, Work &work);

// The diff of two stretches by clusters; none when it went past the work
// left.
std::optional<ClusterDiff> diffClusters(QStringView old, QStringView now, Work &work);

// Old line oldLine and new line newLine hold the same text.
struct Pair {
    qsizetype oldLine = 0;
    qsizetype newLine = 0;
};

} // namespace foundation::text::detail
