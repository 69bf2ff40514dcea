// The follower's searches out of order: a line the run did not keep sought
// by its likeness among the new lines, and a place sought by the words
// around it in the whole new text.
#include "foundation/textdiff_p.h"

#include "foundation/textdiff_words_p.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace foundation::text {

using namespace detail;

namespace detail {

// A word as the searches compare it: its letters and digits, punctuation
// around them left out, in either case. [start, end) is the whole word.
struct Token {
    qsizetype start = 0;
    qsizetype end = 0;
    quint64 key = 0;
    qsizetype size = 0;
    bool operator==(const Token &) const = default;
};

} // namespace detail

namespace {

quint64 foldedKey(const QChar *units, qsizetype size)
{
    constexpr quint64 kOdd = 0x9E3779B97F4A7C15ULL;
    quint64 h = quint64(size) * kOdd;
    for (qsizetype i = 0; i < size; ++i) {
        char16_t unit = units[i].unicode();
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit + 32);
        h = std::rotl((h ^ unit) * kOdd, 29);
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

// The core of the word [start, end); false when it holds no letter or
// digit.
bool coreOf(const QString &text, qsizetype &start, qsizetype &end)
{
    // Most words open and close on an ASCII letter or digit.
    const auto plain = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    if (start < end && plain(text.at(start).unicode()) && plain(text.at(end - 1).unicode()))
        return true;
    while (start < end && !text.at(start).isLetterOrNumber())
        ++start;
    while (end > start && !text.at(end - 1).isLetterOrNumber())
        --end;
    return start < end;
}

// A word's first unit in lower case, for a quick look before its key.
char16_t foldedFirst(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    return c.toCaseFolded().unicode();
}

// Whether a word may be one of a few, told by its size, its first letter
// and its last: only those that may are keyed.
class Sieve {
public:
    // The sieve of the cores of words, tokens of text.
    template<typename Tokens>
    static Sieve of(const QString &text, const Tokens &words)
    {
        Sieve sieve;
        for (const auto &word : words) {
            qsizetype s = word.start;
            qsizetype e = word.end;
            coreOf(text, s, e);
            sieve.add(text, s, e);
        }
        return sieve;
    }
    // The core [start, end) of a word of text.
    void add(const QString &text, qsizetype start, qsizetype end)
    {
        const size_t size = size_t(std::min<qsizetype>(end - start, 63));
        m_firsts[size] |= quint64(1) << (foldedFirst(text.at(start)) & 63);
        m_lasts[size] |= quint64(1) << (foldedFirst(text.at(end - 1)) & 63);
    }
    bool mayHold(const QString &text, qsizetype start, qsizetype end) const
    {
        const size_t size = size_t(std::min<qsizetype>(end - start, 63));
        return (m_firsts[size] >> (foldedFirst(text.at(start)) & 63) & 1)
               && (m_lasts[size] >> (foldedFirst(text.at(end - 1)) & 63) & 1);
    }

private:
    std::array<quint64, 64> m_firsts{};
    std::array<quint64, 64> m_lasts{};
};

std::optional<Token> tokenOf(const QString &text, qsizetype start, qsizetype end)
{
    qsizetype from = start;
    qsizetype to = end;
    if (!coreOf(text, from, to))
        return std::nullopt;
    return Token{start, end, foldedKey(text.constData() + from, to - from), to - from};
}

// Whether a unit is a gap between words (as isGap tells): ASCII from a
// table.
bool gapUnit(char16_t unit)
{
    static constexpr std::array<bool, 128> kAscii = [] {
        std::array<bool, 128> gaps{};
        for (size_t c = 0x09; c <= 0x0D; ++c)
            gaps[c] = true;
        gaps[0x20] = true;
        return gaps;
    }();
    return unit < 128 ? kAscii[unit] : isGap(QChar(unit));
}

// Each word of text [from, to), as each(start, end). The searches go
// through the whole new text: its gaps are marked 64 units at a time, and
// the words found between them, not unit by unit.
template<typename Each>
void eachWord(const QString &text, qsizetype from, qsizetype to, const Each &each)
{
    const QChar *const data = text.constData();
    // The word that goes on from an earlier block, or -1.
    qsizetype start = -1;
    for (qsizetype block = from; block < to; block += 64) {
        const qsizetype units = std::min<qsizetype>(64, to - block);
        // Past the stretch's end counts as a gap.
        quint64 gaps = units < 64 ? ~quint64(0) << units : 0;
        for (qsizetype k = 0; k < units; ++k)
            gaps |= quint64(gapUnit(data[block + k].unicode())) << k;
        int k = 0;
        while (k < 64) {
            if (start < 0) {
                const quint64 opens = ~gaps >> k;
                if (opens == 0)
                    break;
                k += std::countr_zero(opens);
                start = block + k;
            }
            const quint64 ends = gaps >> k;
            if (ends == 0)
                break;
            k += std::countr_zero(ends);
            each(start, block + k);
            start = -1;
        }
    }
    if (start >= 0)
        each(start, to);
}

std::vector<Token> tokensIn(const QString &text, qsizetype from, qsizetype to)
{
    std::vector<Token> tokens;
    eachWord(text, from, to, [&](qsizetype start, qsizetype end) {
        if (const std::optional<Token> token = tokenOf(text, start, end))
            tokens.push_back(*token);
    });
    return tokens;
}

bool isSpacing(const QString &text, qsizetype at)
{
    const QChar c = text.at(at);
    return c == u' ' || c == u'\t' || (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n');
}

// The stretch around at within reach each way that holds no blank line,
// no word cut at its far ends.
std::pair<qsizetype, qsizetype> paragraphAround(const QString &text, qsizetype at, qsizetype reach)
{
    // Whether the line that ends at the break at end is blank, and whether
    // the one that starts at start is.
    const auto blankBefore = [&](qsizetype end) {
        qsizetype k = end;
        while (k > 0 && isSpacing(text, k - 1))
            --k;
        return k == 0 || isBreak(text.at(k - 1));
    };
    const auto blankFrom = [&](qsizetype start) {
        qsizetype k = start;
        while (k < text.size() && isSpacing(text, k))
            ++k;
        return k >= text.size() || isBreak(text.at(k));
    };
    qsizetype from = at;
    const qsizetype lo = std::max<qsizetype>(0, at - reach);
    while (from > lo) {
        if (isBreak(text.at(from - 1)) && blankBefore(from - 1))
            break;
        --from;
    }
    if (from == lo && from > 0) {
        while (from < at && !isGap(text.at(from)))
            ++from;
    }
    qsizetype to = at;
    const qsizetype hi = std::min(text.size(), at + reach);
    while (to < hi) {
        if (isBreak(text.at(to)) && (blankBefore(to) || blankFrom(pastBreak(text, to))))
            break;
        ++to;
    }
    if (to == hi && to < text.size()) {
        while (to > at && !isGap(text.at(to - 1)))
            --to;
    }
    return {from, to};
}

// The stretch of the line around at within reach each way, no word cut at
// its far ends.
std::pair<qsizetype, qsizetype> lineAround(const QString &text, qsizetype at, qsizetype reach)
{
    qsizetype from = at;
    while (from > 0 && at - from < reach && !isBreak(text.at(from - 1)))
        --from;
    if (from > 0 && !isBreak(text.at(from - 1))) {
        while (from < at && !isGap(text.at(from)))
            ++from;
    }
    qsizetype to = lineEndFrom(text, at, at + reach);
    if (to < text.size() && !isBreak(text.at(to))) {
        while (to > at && !isGap(text.at(to - 1)))
            --to;
    }
    return {from, to};
}

// The words on each side of a place, within its line (an old place: its
// row or paragraph) or its paragraph (a new one, which may be wrapped
// otherwise): the word the place cuts stands in two pieces, one on each
// side.
struct Sides {
    std::vector<Token> left;
    std::vector<Token> right;
};

Sides sidesOf(const QString &text, qsizetype at, qsizetype words, qsizetype reach, bool inLine)
{
    const auto [from, to] = inLine ? lineAround(text, at, reach) : paragraphAround(text, at, reach);
    Sides sides{tokensIn(text, from, at), tokensIn(text, at, to)};
    if (qsizetype(sides.left.size()) > words)
        sides.left.erase(sides.left.begin(), sides.left.end() - words);
    if (qsizetype(sides.right.size()) > words)
        sides.right.resize(size_t(words));
    return sides;
}

constexpr qsizetype kContextWords = 8;
constexpr qsizetype kContextReach = 64;

} // namespace

void TextDiff::Follower::startSearch()
{
    if (m_searching)
        return;
    m_searching = true;
    m_work = Work(m_diff.m_bound);
}

TextDiff::Follower::Run TextDiff::Follower::runOfNew(qsizetype j) const
{
    const std::vector<Pair> &pairs = m_lines.pairs;
    const auto next = std::lower_bound(pairs.cbegin(), pairs.cend(), j,
                                       [](const Pair &pair, qsizetype k) { return pair.newLine < k; });
    const bool first = next == pairs.cbegin();
    return Run{first ? 0 : std::prev(next)->oldLine + 1, next == pairs.cend() ? m_lines.old.count() : next->oldLine,
               first ? 0 : std::prev(next)->newLine + 1, next == pairs.cend() ? m_lines.now.count() : next->newLine};
}

std::optional<TextDiff::Place> TextDiff::Follower::byLikeness(qsizetype line, qsizetype column, qsizetype position)
{
    startSearch();
    const LineSpans &old = m_lines.old;
    const LineSpans &now = m_lines.now;
    // The line's own words, and the word next to the place.
    qsizetype lineFrom = old.starts[size_t(line)];
    qsizetype lineTo = old.ends[size_t(line)];
    // A very long line is judged by its stretch around the place.
    const bool long_ = lineTo - lineFrom > 2 * kAnchorReach;
    if (long_) {
        // On a grid, as the path in order judges it, so that both ends of
        // a selection mostly judge it by the same stretch.
        lineFrom += (position - lineFrom) / kAnchorReach * kAnchorReach;
        lineTo = std::min(lineTo, lineFrom + 2 * kAnchorReach);
    }
    if (!m_work.spend(1 + (lineTo - lineFrom) / kCharsPerUnit))
        return std::nullopt;
    std::vector<Token> words = tokensIn(m_before, lineFrom, lineTo);
    if (words.empty())
        return std::nullopt;
    qsizetype nextIndex = 0;
    for (qsizetype k = 0; k < qsizetype(words.size()); ++k) {
        if (words[size_t(k)].start <= position)
            nextIndex = k;
    }
    const Token next = words[size_t(nextIndex)];
    // The line's words, the longest first (the rarer, as a rule), up to 64.
    std::stable_sort(words.begin(), words.end(), [](const Token &a, const Token &b) { return a.size > b.size; });
    std::vector<Token> own;
    for (const Token &word : words) {
        const bool seen = std::any_of(own.cbegin(), own.cend(),
                                      [&](const Token &t) { return t.key == word.key && t.size == word.size; });
        if (!seen)
            own.push_back(word);
        if (own.size() == 64)
            break;
    }
    const auto indexIn = [](const std::vector<std::pair<quint64, qsizetype>> &keys, const Token &word) -> qsizetype {
        for (qsizetype k = 0; k < qsizetype(keys.size()); ++k) {
            if (keys[size_t(k)].first == word.key && keys[size_t(k)].second == word.size)
                return k;
        }
        return -1;
    };
    // The search depends on the line (or its stretch) alone: the other end
    // of a selection on it spends as much again and finds the same, without
    // scanning the new text again.
    std::vector<Lines::Likeness> &kept = m_lines.likenesses;
    auto scan = std::find_if(kept.begin(), kept.end(),
                             [&](const Lines::Likeness &l) { return l.oldLine == line && l.from == lineFrom; });
    if (scan != kept.end()) {
        if (!m_work.spend(scan->spent))
            return std::nullopt;
    } else {
        Lines::Likeness made;
        made.oldLine = line;
        made.from = lineFrom;
        for (const Token &word : own)
            made.own.emplace_back(word.key, word.size);
        const qint64 left = m_work.left();
        scanLikeness(line, own, made);
        made.spent = left - m_work.left();
        // A few are enough for the ends of a selection.
        if (kept.size() >= 8)
            kept.erase(kept.begin());
        kept.push_back(std::move(made));
        scan = kept.end() - 1;
    }
    const Lines::Likeness &found = *scan;
    const qsizetype nextBit = indexIn(found.own, next);
    const auto holdsNext = [&](quint64 held) { return nextBit >= 0 && (held >> nextBit) & 1; };
    if (found.newLine < 0 || !found.keepsHalf || found.claimed
        || (found.secondKeepsHalf && !(holdsNext(found.held) && !holdsNext(found.secondHeld))))
        return std::nullopt;
    const qsizetype likeLine = found.newLine;
    const qsizetype at = std::min(column, old.length(line));
    // On a word the two lines share (whatever its case), the place keeps its
    // character of it: the words of both, paired in order.
    if (!long_ && now.length(likeLine) <= 2 * kAnchorReach) {
        const std::vector<Token> mine = tokensIn(m_before, old.starts[size_t(line)], old.ends[size_t(line)]);
        const std::vector<Token> theirs = tokensIn(m_after, now.starts[size_t(likeLine)], now.ends[size_t(likeLine)]);
        if (!m_work.spend(1 + qsizetype(mine.size() + theirs.size())))
            return std::nullopt;
        size_t next = 0;
        for (const Token &word : mine) {
            size_t found = next;
            while (found < theirs.size() && !(theirs[found].key == word.key && theirs[found].size == word.size))
                ++found;
            if (found == theirs.size())
                continue;
            next = found + 1;
            if (word.start <= position && position <= word.end)
                return Place{theirs[found].start
                                 + std::min(position - word.start, theirs[found].end - theirs[found].start),
                             false};
        }
    }
    // Two long lines keep the column: their diff would cost more than the
    // rest of the follow.
    const std::optional<ClusterDiff> diff =
        long_ || now.length(likeLine) > 2 * kAnchorReach ? std::nullopt : pairDiff(line, likeLine);
    return Place{now.starts[size_t(likeLine)] + (diff ? diff->follow(at) : std::min(at, now.length(likeLine))), false};
}

void TextDiff::Follower::scanLikeness(qsizetype line, const std::vector<detail::Token> &own, Lines::Likeness &found)
{
    const LineSpans &now = m_lines.now;
    // The words by their keys, in a small table looked up once a word.
    constexpr size_t kSlots = 256;
    std::array<qint8, kSlots> table;
    table.fill(-1);
    for (qsizetype k = 0; k < qsizetype(own.size()); ++k) {
        size_t at = size_t(own[size_t(k)].key >> 56);
        while (table[at] >= 0)
            at = (at + 1) % kSlots;
        table[at] = qint8(k);
    }
    const auto ownIndex = [&](quint64 key, qsizetype size) -> qsizetype {
        for (size_t at = size_t(key >> 56); table[at] >= 0; at = (at + 1) % kSlots) {
            const Token &word = own[size_t(table[at])];
            if (word.key == key && word.size == size)
                return table[at];
        }
        return -1;
    };
    const Sieve sieve = Sieve::of(m_before, own);
    // Every new line no line is paired with: which of the words it holds.
    if (!m_work.spend(1 + 4 * now.count() + (now.starts.back() - now.starts.front()) / kCharsPerUnit))
        return;
    std::vector<std::pair<qsizetype, quint64>> holding;
    std::array<qsizetype, 64> linesWith{};
    auto pair = m_lines.pairs.cbegin();
    for (qsizetype j = 0; j < now.count(); ++j) {
        while (pair != m_lines.pairs.cend() && pair->newLine < j)
            ++pair;
        if (pair != m_lines.pairs.cend() && pair->newLine == j)
            continue;
        quint64 held = 0;
        eachWord(m_after, now.starts[size_t(j)], now.ends[size_t(j)], [&](qsizetype start, qsizetype end) {
            qsizetype s = start;
            qsizetype e = end;
            if (!coreOf(m_after, s, e))
                return;
            const qsizetype size = e - s;
            if (!sieve.mayHold(m_after, s, e))
                return;
            const qsizetype k = ownIndex(foldedKey(m_after.constData() + s, size), size);
            if (k >= 0)
                held |= quint64(1) << k;
        });
        if (held == 0)
            continue;
        holding.emplace_back(j, held);
        for (quint64 bits = held; bits != 0; bits &= bits - 1)
            ++linesWith[size_t(std::countr_zero(bits))];
    }
    // A word many lines hold tells less of where the line went.
    std::array<double, 64> weight{};
    double total = 0;
    for (qsizetype k = 0; k < qsizetype(own.size()); ++k) {
        weight[size_t(k)] = double(own[size_t(k)].size) / double(std::max<qsizetype>(linesWith[size_t(k)], 1));
        total += weight[size_t(k)];
    }
    const auto score = [&](quint64 held) {
        double sum = 0;
        for (quint64 bits = held; bits != 0; bits &= bits - 1)
            sum += weight[size_t(std::countr_zero(bits))];
        return sum;
    };
    double best = 0;
    double second = 0;
    for (const auto &[j, held] : holding) {
        const double here = score(held);
        if (here > best) {
            second = best;
            found.secondHeld = found.held;
            best = here;
            found.newLine = j;
            found.held = held;
        } else if (here > second) {
            second = here;
            found.secondHeld = held;
        }
    }
    found.keepsHalf = found.newLine >= 0 && 2 * best >= total;
    found.secondKeepsHalf = second > 0 && 2 * second >= total;
    found.claimed = !found.keepsHalf || claimed(found.newLine, line);
}

bool TextDiff::Follower::claimed(qsizetype j, qsizetype line)
{
    const LineSpans &old = m_lines.old;
    const LineSpans &now = m_lines.now;
    const Run run = runOfNew(j);
    if (run.b <= run.a)
        return false;
    // Where j stands in its run, as a line of the old side.
    const qsizetype centre = run.a + (j - run.c) * (run.b - run.a) / std::max<qsizetype>(run.d - run.c, 1);
    constexpr qsizetype kAround = 8;
    const qsizetype from = std::max(run.a, centre - kAround);
    const qsizetype to = std::min(run.b, centre + kAround + 1);
    if (to <= from || (to - from == 1 && from == line))
        return false;
    // A long line is judged by its opening stretch.
    const qsizetype end = std::min(now.ends[size_t(j)], now.starts[size_t(j)] + 2 * kAnchorReach);
    if (!m_work.spend(1 + (end - now.starts[size_t(j)]) / kCharsPerUnit))
        return true;
    const std::vector<Token> theirs = tokensIn(m_after, now.starts[size_t(j)], end);
    qsizetype all = 0;
    for (const Token &word : theirs)
        all += word.size;
    if (all == 0)
        return false;
    for (qsizetype i = from; i < to; ++i) {
        if (i == line)
            continue;
        const qsizetype oldEnd = std::min(old.ends[size_t(i)], old.starts[size_t(i)] + 2 * kAnchorReach);
        if (!m_work.spend(1 + (oldEnd - old.starts[size_t(i)]) / kCharsPerUnit + qsizetype(theirs.size())))
            return true;
        const std::vector<Token> ours = tokensIn(m_before, old.starts[size_t(i)], oldEnd);
        std::vector<bool> used(ours.size(), false);
        qsizetype kept = 0;
        for (const Token &word : theirs) {
            for (size_t k = 0; k < ours.size(); ++k) {
                if (!used[k] && ours[k].key == word.key && ours[k].size == word.size) {
                    used[k] = true;
                    kept += word.size;
                    break;
                }
            }
        }
        if (2 * kept >= all)
            return true;
    }
    return false;
}

namespace {

// The characters of the old words found among the new ones (each new one
// used once): the same, or alike.
template<typename Alike>
qsizetype kept(const std::vector<Token> &old, const std::vector<Token> &now, const Alike &alike)
{
    std::vector<bool> used(now.size(), false);
    qsizetype sum = 0;
    for (const Token &word : old) {
        size_t found = now.size();
        for (size_t k = 0; k < now.size() && found == now.size(); ++k) {
            if (!used[k] && now[k].key == word.key && now[k].size == word.size)
                found = k;
        }
        for (size_t k = 0; k < now.size() && found == now.size(); ++k) {
            if (!used[k] && alike(word, now[k]))
                found = k;
        }
        if (found < now.size()) {
            used[found] = true;
            sum += word.size;
        }
    }
    return sum;
}

} // namespace

std::optional<bool> TextDiff::Follower::contextHolds(qsizetype position, qsizetype q)
{
    startSearch();
    if (!m_work.spend(1 + 6 * kContextReach / kCharsPerUnit + 4 * kContextWords * kContextWords))
        return std::nullopt;
    const Sides old = sidesOf(m_before, position, kContextWords, kContextReach, true);
    const Sides now = sidesOf(m_after, q, 2 * kContextWords, 2 * kContextReach, false);
    const auto alike = [this](const Token &a, const Token &b) {
        return Follower::alike(QStringView(m_before).sliced(a.start, a.end - a.start),
                               QStringView(m_after).sliced(b.start, b.end - b.start));
    };
    // Half of the words' characters found, and a word of each side that
    // has any: a word replaced beside the place leaves it where it was.
    const auto size = [](const std::vector<Token> &words) {
        qsizetype all = 0;
        for (const Token &word : words)
            all += word.size;
        return all;
    };
    const qsizetype left = size(old.left);
    const qsizetype right = size(old.right);
    const qsizetype keptLeft = kept(old.left, now.left, alike);
    const qsizetype keptRight = kept(old.right, now.right, alike);
    return 2 * (keptLeft + keptRight) >= left + right && (left == 0 || keptLeft > 0) && (right == 0 || keptRight > 0);
}

std::optional<qsizetype> TextDiff::Follower::byContext(qsizetype position, qsizetype expected)
{
    startSearch();
    // The whole words around the place, by their slot: the left ones
    // -m..-1, the one the place stands in 0, the right ones after it.
    const auto [from, to] = lineAround(m_before, position, kContextReach);
    std::vector<Token> words = tokensIn(m_before, from, to);
    if (words.empty())
        return std::nullopt;
    qsizetype leftCount = 0;
    bool inside = false;
    for (const Token &word : words) {
        if (word.end <= position)
            ++leftCount;
        else if (word.start < position)
            inside = true;
    }
    if (leftCount > kContextWords) {
        words.erase(words.begin(), words.begin() + (leftCount - kContextWords));
        leftCount = kContextWords;
    }
    const qsizetype keep = leftCount + (inside ? 1 : 0) + kContextWords;
    if (qsizetype(words.size()) > keep)
        words.resize(size_t(keep));
    const auto slot = [&](qsizetype k) { return k - leftCount; };
    // The word next to the place: the one it stands in, or before it, or
    // the first after it.
    const qsizetype nextWord = inside || leftCount == 0 ? leftCount : leftCount - 1;
    const qsizetype offset = inside          ? position - words[size_t(leftCount)].start
                             : leftCount > 0 ? position - words[size_t(leftCount - 1)].end
                                             : 0;

    // Every word of the new text like one of them: where, and its number.
    const Sieve sieve = Sieve::of(m_before, words);
    if (!m_work.spend(1 + m_after.size() / kCharsPerUnit))
        return std::nullopt;
    struct Hit {
        qsizetype word = 0;
        qsizetype index = 0;
        qsizetype start = 0;
    };
    constexpr qsizetype kMostHits = 4096;
    std::vector<qsizetype> counts(words.size(), 0);
    std::vector<Hit> hits;
    qsizetype index = 0;
    eachWord(m_after, 0, m_after.size(), [&](qsizetype start, qsizetype end) {
        qsizetype s = start;
        qsizetype e = end;
        if (!coreOf(m_after, s, e))
            return;
        const qsizetype size = e - s;
        const qsizetype here = index++;
        if (!sieve.mayHold(m_after, s, e))
            return;
        const quint64 key = foldedKey(m_after.constData() + s, size);
        for (qsizetype k = 0; k < qsizetype(words.size()); ++k) {
            if (words[size_t(k)].key == key && words[size_t(k)].size == size && ++counts[size_t(k)] <= kMostHits)
                hits.push_back({k, here, start});
        }
    });
    // The rarest words place the candidates.
    std::vector<qsizetype> order(words.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = qsizetype(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return counts[size_t(a)] < counts[size_t(b)]; });
    constexpr qsizetype kMostCandidates = 512;
    std::vector<bool> voter(words.size(), false);
    qsizetype votes = 0;
    for (const qsizetype k : order) {
        if (counts[size_t(k)] == 0)
            continue;
        if (votes > 0 && votes + counts[size_t(k)] > kMostCandidates)
            break;
        voter[size_t(k)] = true;
        votes += std::min(counts[size_t(k)], kMostHits);
    }
    // The candidate's word of slot 0, as the new word numbered anchor,
    // reached from a hit.
    std::vector<std::pair<qsizetype, const Hit *>> anchors;
    for (const Hit &hit : hits) {
        if (voter[size_t(hit.word)])
            anchors.emplace_back(hit.index - slot(hit.word), &hit);
    }
    std::sort(anchors.begin(), anchors.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    anchors.erase(
        std::unique(anchors.begin(), anchors.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
        anchors.end());
    if (!m_work.spend(qsizetype(anchors.size()) * (kContextReach + 4 * kContextWords * kContextWords)))
        return std::nullopt;

    // The words right beside a place, old and new, weighed by how rare
    // they are in the new text.
    const Sides ours = sidesOf(m_before, position, kContextWords, kContextReach, true);
    const auto weightOf = [&](const Token &piece) {
        for (qsizetype k = 0; k < qsizetype(words.size()); ++k) {
            const Token &word = words[size_t(k)];
            if (piece.start >= word.start && piece.end <= word.end)
                return double(piece.size) / double(std::max<qsizetype>(counts[size_t(k)], 1));
        }
        return double(piece.size);
    };
    double total = 0;
    for (const std::vector<Token> *side : {&ours.left, &ours.right}) {
        for (const Token &piece : *side)
            total += weightOf(piece);
    }
    if (total <= 0)
        return std::nullopt;
    const Token &nextToken = words[size_t(nextWord)];
    struct Candidate {
        qsizetype at = 0;
        double found = 0;
        double value = 0;
        bool next = false;
    };
    // The new words numbered index + steps from the word at start.
    // The new word steps words (those with letters or digits) from the one
    // at start.
    const auto wordFrom = [&](qsizetype start, qsizetype steps) -> std::optional<std::pair<qsizetype, qsizetype>> {
        qsizetype s = start;
        qsizetype e = start;
        while (e < m_after.size() && !isGap(m_after.at(e)))
            ++e;
        const qsizetype step = steps > 0 ? 1 : -1;
        // The unit a step over the text looks at, or none at its end.
        const auto next = [&](qsizetype at) -> std::optional<QChar> {
            if (step > 0)
                return at < m_after.size() ? std::optional<QChar>(m_after.at(at)) : std::nullopt;
            return at > 0 ? std::optional<QChar>(m_after.at(at - 1)) : std::nullopt;
        };
        for (; steps != 0; steps -= step) {
            qsizetype at = step > 0 ? e : s;
            for (;;) {
                while (next(at) && isGap(*next(at)))
                    at += step;
                const qsizetype from = at;
                while (next(at) && !isGap(*next(at)))
                    at += step;
                if (from == at)
                    return std::nullopt;
                s = std::min(from, at);
                e = std::max(from, at);
                qsizetype cs = s;
                qsizetype ce = e;
                if (coreOf(m_after, cs, ce))
                    break;
            }
        }
        return std::pair{s, e};
    };
    std::vector<Candidate> good;
    for (const auto &[anchor, hit] : anchors) {
        qsizetype at = 0;
        if (inside || leftCount == 0) {
            const auto word = wordFrom(hit->start, anchor - hit->index);
            if (!word)
                continue;
            at = word->first + std::min(offset, word->second - word->first);
        } else {
            const auto word = wordFrom(hit->start, anchor - 1 - hit->index);
            if (!word)
                continue;
            at = word->second;
            while (at < m_after.size() && at - word->second < offset && isGap(m_after.at(at))
                   && !isBreak(m_after.at(at)))
                ++at;
        }
        const Sides theirs = sidesOf(m_after, at, 2 * kContextWords, 2 * kContextReach, false);
        double found = 0;
        bool next = false;
        for (const auto &[mine, new_] : {std::pair{&ours.left, &theirs.left}, std::pair{&ours.right, &theirs.right}}) {
            std::vector<bool> used(new_->size(), false);
            for (const Token &piece : *mine) {
                for (size_t k = 0; k < new_->size(); ++k) {
                    if (!used[k] && (*new_)[k].key == piece.key && (*new_)[k].size == piece.size) {
                        used[k] = true;
                        found += weightOf(piece);
                        if (piece.start >= nextToken.start && piece.end <= nextToken.end)
                            next = true;
                        break;
                    }
                }
            }
        }
        if (!next || 2 * found < total)
            continue;
        const double distance = std::abs(double(at - expected)) / double(std::max<qsizetype>(m_after.size(), 1));
        good.push_back({at, found, found / total - 0.25 * distance, true});
    }
    if (good.empty())
        return std::nullopt;
    const auto best = std::max_element(good.cbegin(), good.cend(),
                                       [](const Candidate &a, const Candidate &b) { return a.value < b.value; });
    for (const Candidate &other : good) {
        // Another place as good, elsewhere: the words do not tell.
        if (std::abs(other.at - best->at) > kContextReach && 5 * other.found >= 4 * best->found)
            return std::nullopt;
    }
    return best->at;
}

TextDiff::Place TextDiff::Follower::checked(qsizetype line, qsizetype column, qsizetype inOrder, bool exact)
{
    const qsizetype position = m_lines.old.starts[size_t(line)] + column;
    const std::optional<bool> holds = contextHolds(position, inOrder);
    if (!holds)
        return fallback(line, column);
    if (*holds)
        return {inOrder, exact};
    return {byContext(position, inOrder).value_or(inOrder), false};
}

TextDiff::Place TextDiff::Follower::rescue(qsizetype line, qsizetype column)
{
    startSearch();
    const LineSpans &old = m_lines.old;
    const LineSpans &now = m_lines.now;
    const qsizetype position = old.starts[size_t(line)] + column;
    if (const std::optional<Place> found = byLikeness(line, column, position))
        return *found;
    const qsizetype expected =
        m_guess < now.count() ? now.starts[size_t(std::max<qsizetype>(m_guess, 0))] : m_after.size();
    if (const std::optional<qsizetype> found = byContext(position, expected))
        return {*found, false};
    return fallback(line, column);
}

} // namespace foundation::text
