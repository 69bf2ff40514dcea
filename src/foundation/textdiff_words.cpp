/*
 * Aligns the old and new words of a changed run lazily, only as far as a caller's offset needs.
 * choose runs once per alignment: a run small in both characters and words is aligned whole by the
 * shortest edit of its words, slid toward later like words, and written into partner. Any other
 * run is left to the greedy walk, which advances m_i and m_j pairing equal words and resyncing
 * where they differ. throughOld and throughNew both call choose first, then drive greedy until
 * their own stopping test holds. Words are read from the texts on demand, each read charged to the
 * caller's Work, and running out of work becomes a false return.
 */
#include "foundation/textdiff_words_p.h"

#include <algorithm>
#include <bit>

namespace foundation::text::detail {

bool Alignment::throughOld(qsizetype offset, qint64 bound, Work &work)
{
    if (!choose(bound, work))
        return false;
    if (!m_greedy)
        return true;
    // The walk stops once a kept old word starts at or after offset, so every old word before
    // offset is settled as kept or left out.
    return greedy(work, [&] { return keptPast(offset); });
}

bool Alignment::throughNew(qsizetype offset, qint64 bound, Work &work)
{
    if (!choose(bound, work))
        return false;
    if (!m_greedy)
        return true;
    // Unlike throughOld, this tests the walk's position rather than a kept word: it stops once the
    // last new word passed (m_j - 1) ends at or after offset.
    return greedy(work, [&] { return m_j > 0 && now.list[size_t(m_j - 1)].end >= offset; });
}

bool Alignment::choose(qint64 bound, Work &work)
{
    // The choice is made only once: a later follow with another bound keeps it, and an Alignment
    // built as part of a long run starts with m_chosen set, so it always walks greedily.
    if (m_chosen)
        return true;
    m_chosen = true;
    // A run over kSmallRunChars characters in both texts together goes greedy without reading a
    // single word.
    if (oldTo - oldFrom + newTo - newFrom > kSmallRunChars)
        return true;
    if (!old.all(work) || !now.all(work))
        return false;
    if (old.count() + now.count() > kSmallRunWords)
        return true;
    // The edit gets a quarter of the bound in a Work of its own, so whether it fits depends only
    // on the run and the bound, not on what earlier calls spent. Only what it used is charged
    // after: with bound 4000, own starts at 1000; if 300 are left, 700 are charged; if own went
    // negative, all 1000 are.
    Work own(bound / 4);
    std::vector<Match> found;
    const auto equal = [this](qsizetype i, qsizetype j) { return same(i, j); };
    const bool fits = diffRuns(equal, own, 0, old.count(), 0, now.count(), found);
    if (!work.spend(bound / 4 - std::max<qint64>(own.left(), 0)))
        return false;
    // An edit that ran past its own bound falls back to the greedy walk, since m_greedy is still
    // true.
    if (!fits)
        return true;
    // Each match of length L becomes L single pairs, so slideToLastLike can move every kept word
    // on its own.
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
    // Every old word starts without a partner, then each kept pair fills its old word's entry.
    // With m_greedy false, both throughOld and throughNew return right after choose.
    partner.assign(size_t(old.count()), -1);
    for (const auto &[i, j] : kept)
        partner[size_t(i)] = j;
    m_greedy = false;
    return true;
}

std::optional<bool> Alignment::syncAt(qsizetype i, qsizetype j, Work &work)
{
    // nullopt means the work ran out, not that the words differ.
    if (!old.reach(i + kSyncWords, work) || !now.reach(j + kSyncWords, work) || !work.spend(1))
        return std::nullopt;
    qsizetype k = 0;
    for (; k < kSyncWords; ++k) {
        // Reaching an end counts as in sync only when both runs end at the same point after at
        // least one equal word. With k = 1, i + 1 == old.count() and j + 1 == now.count() give
        // true; if only the old run ends there, the result is false.
        if (i + k >= old.count() || j + k >= now.count())
            return k > 0 && (i + k >= old.count() && j + k >= now.count());
        if (!same(i + k, j + k))
            return false;
    }
    return true;
}

namespace {

// The key of the kSyncWords words from k on (fewer at the end).
quint64 opening(const Words &words, qsizetype k)
{
    // Rotating before each xor weighs the first word differently from the second, so the key
    // depends on the words' order.
    quint64 key = 0;
    for (qsizetype t = k; t < std::min(k + kSyncWords, words.count()); ++t)
        key = std::rotl(key, 21) ^ words.list[size_t(t)].key;
    return key;
}

} // namespace

std::optional<std::pair<qsizetype, qsizetype>> Alignment::resync(Work &work, bool &over)
{
    // The near search grows the total distance d. For each d, every split of di old and d - di new
    // words skipped is tried, so d = 1 tries (m_i, m_j + 1) before (m_i + 1, m_j); on a tie, fewer
    // old words skipped wins.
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
    // up in order. The table reaches well past the search, so the walk's
    // next resyncs use it again.
    const qsizetype reachEnd = std::min(m_j + kFarSync, now.count());
    // The table is rebuilt only when it does not cover [m_j, reachEnd), that is, when it starts
    // after m_j or ends before reachEnd.
    if (m_table.empty() || m_tableFrom > m_j || m_tableTo < reachEnd) {
        if (!old.reach(m_i + kFarSync + kSyncWords, work) || !now.reach(m_j + kTableReach * kFarSync + kSyncWords, work)
            || !work.spend(16 * kFarSync)) {
            over = true;
            return std::nullopt;
        }
        m_table.clear();
        m_tableFrom = m_j;
        // With kTableReach 4 and kFarSync 4096, the table covers 16384 new words from m_j, so
        // later resyncs within that span skip the rebuild.
        m_tableTo = std::min(m_j + kTableReach * kFarSync, now.count());
        for (qsizetype j = m_tableFrom; j < m_tableTo; ++j)
            m_table.emplace_back(opening(now, j), j);
        // Sorted by key, then by index, so a lower_bound at (key, m_j) lands on the first entry of
        // that key at or after m_j.
        std::sort(m_table.begin(), m_table.end());
    } else if (!old.reach(m_i + kFarSync + kSyncWords, work) || !work.spend(16 * kFarSync)) {
        // Priced as a table of its own: the walk reaches as far as it did
        // when each far search sorted one, only sooner.
        over = true;
        return std::nullopt;
    }
    std::optional<std::pair<qsizetype, qsizetype>> best;
    qsizetype looked = 0;
    for (qsizetype i = m_i; i < std::min(m_i + kFarSync, old.count()); ++i) {
        // Old words are tried nearest first; once i alone skips as many words as best does in
        // total, no later i can be nearer.
        if (best && i - m_i >= best->first - m_i + best->second - m_j)
            break;
        ++looked;
        const quint64 key = opening(old, i);
        for (auto it = std::lower_bound(m_table.cbegin(), m_table.cend(), std::pair{key, m_j});
             it != m_table.cend() && it->first == key && it->second < reachEnd; ++it) {
            const qsizetype d = i - m_i + it->second - m_j;
            // Entries of one key come in index order, so once one is no nearer than best, the rest
            // are farther still.
            if (best && d >= best->first - m_i + best->second - m_j)
                break;
            // Equal openings are only a hint; syncAt compares the words themselves.
            const std::optional<bool> at = syncAt(i, it->second, work);
            if (!at) {
                over = true;
                return std::nullopt;
            }
            if (*at)
                best = std::pair{i, it->second};
        }
    }
    if (!work.spend(1 + 4 * looked)) {
        over = true;
        return std::nullopt;
    }
    return best;
}

template<typename Enough>
bool Alignment::greedy(Work &work, const Enough &enough)
{
    while (!m_finished && !enough()) {
        // Reading up to m_i and m_j first makes count() include them, so the end test below is
        // exact.
        if (!old.reach(m_i, work) || !now.reach(m_j, work))
            return false;
        if (m_i >= old.count() || m_j >= now.count()) {
            m_finished = true;
            break;
        }
        // partner grows as the walk passes old words; old words skipped by a resync stay -1.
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
        // over tells running out of work apart from finding no resync. On false, m_i and m_j keep
        // their place, so a later call resumes the walk.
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
    // Padded to every old word read so far, with -1 for each word the walk skipped or has not
    // reached.
    partner.resize(std::max(partner.size(), size_t(old.count())), -1);
    return true;
}

} // namespace foundation::text::detail
