#pragma once
// What the diff keeps of the lines, and the follower that carries one
// position through them: internal to the text diff.

#include "foundation/textdiff.h"
#include "foundation/textdiff_lines_p.h"
#include "foundation/textdiff_runs_p.h"

#include <optional>
#include <utility>
#include <vector>

namespace foundation::text {

namespace detail {
class Alignment;
struct Word;
struct Token;
} // namespace detail

// The lines that changed, in both texts alike from `from` (none cut when
// there were more than the bound lets through), and the lines paired whole
// between them.
struct TextDiff::Lines {
    qsizetype from = 0;
    detail::LineSpans old;
    detail::LineSpans now;
    // Lines that are not blank, paired whole, in order.
    std::vector<detail::Pair> pairs;
    bool withinBound = true;
    // What the search by likeness found for an old line (or the stretch
    // of a long one): its words (key
    // and size), the new line that holds the most of them (-1: none) and
    // the one after it, which of the words each holds, whether each keeps
    // half of them, whether the first is claimed by old lines around it,
    // and the work it spent. The other end of a selection asks the same;
    // kept across follows, so a TextDiff is followed from one thread at a
    // time.
    struct Likeness {
        qsizetype oldLine = 0;
        // Where the stretch of the line it judged begins.
        qsizetype from = 0;
        std::vector<std::pair<quint64, qsizetype>> own;
        qsizetype newLine = -1;
        quint64 held = 0;
        quint64 secondHeld = 0;
        bool keepsHalf = false;
        bool secondKeepsHalf = false;
        bool claimed = true;
        qint64 spent = 0;
    };
    mutable std::vector<Likeness> likenesses;
    // The old lines (and the stretch, by where it begins) whose path in
    // order ran out of work before the place was looked at: the other end
    // of a selection there would spend as much to run out the same way.
    mutable std::vector<std::pair<qsizetype, qsizetype>> ranOut;
};

// One follow, with the work it may do.
class TextDiff::Follower {
public:
    explicit Follower(const TextDiff &diff)
        : m_diff(diff), m_before(diff.m_before), m_after(diff.m_after), m_lines(*diff.m_lines), m_work(diff.m_bound)
    {}

    Place follow(qsizetype position);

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
    Place inRun(qsizetype line, qsizetype column, const Run &run);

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
                                       qsizetype newTo);

    // Where position goes by the run's words: on a kept word, to the same
    // character of its partner; between kept words, by the characters of
    // what stands between them. None past the bound.
    std::optional<qsizetype> inWords(const detail::Alignment &words, qsizetype position);

    // Two words alike: the same letters and digits whatever their case,
    // or one keeping at least half of the other's characters in order.
    bool wordsAlike(const detail::Word &old, const detail::Word &now) const;
    static bool alike(QStringView a, QStringView b);

    // Two long words of one length, at least half their characters the same
    // in the same places: changed in place, character by character.
    static bool sameLengthMostlyInPlace(QStringView a, QStringView b);

    // Between kept words: old [g0, g1) became new [h0, h1). Where both hold
    // line breaks, what ends the first line, what begins the last one and
    // the whole lines between go each to their own, so that a paragraph
    // added there does not take a place at the start of the writer's.
    std::optional<qsizetype> inGap(qsizetype position, qsizetype g0, qsizetype g1, qsizetype h0, qsizetype h1);

    // old [o0, o1) diffed by characters with new [n0, n1).
    std::optional<qsizetype> inSpan(qsizetype position, qsizetype o0, qsizetype o1, qsizetype n0, qsizetype n1);

    // A line the run did not keep, sought among the new lines no other one
    // keeps whole, ranked by the words they share with it (a word many new
    // lines hold counts less): taken where one keeps at least half of it
    // and no other does, or where the one that does keeps the word next to
    // the place and the other does not; never where old lines around it
    // keep it in order. Out of order, so not exact.
    std::optional<Place> byLikeness(qsizetype line, qsizetype column, qsizetype position);

    // Whether new line j keeps at least half the words of an old line
    // (not line) standing around where j stands in order.
    bool claimed(qsizetype j, qsizetype line);

    // The new lines scanned for the words own of old line (at most 64).
    void scanLikeness(qsizetype line, const std::vector<detail::Token> &own, Lines::Likeness &found);

    // The run of changed lines new line j stands in.
    Run runOfNew(qsizetype j) const;

    // Whether the words on both sides of old position stand around new
    // place q (half their characters, something of each side); none
    // past the bound.
    std::optional<bool> contextHolds(qsizetype position, qsizetype q);

    // Where the words around old position stand best in the whole new
    // text, near expected; none where no match is good enough, or two
    // are and the word next to the place does not tell them apart.
    std::optional<qsizetype> byContext(qsizetype position, qsizetype expected);

    // The place in order, checked by the words around it: exact where it
    // was, and they hold; else where they stand, or the place in order
    // still, not exact; past the bound, the line rule.
    Place checked(qsizetype line, qsizetype column, qsizetype inOrder, bool exact);

    // Where the path in order ran out of work: by likeness, by the words
    // around the place, and only then the line rule.
    Place rescue(qsizetype line, qsizetype column);

    // The search by likeness and by the words around a place has a bound of
    // its own, so a long path in order leaves it the same work.
    void startSearch();

    std::optional<detail::ClusterDiff> pairDiff(qsizetype line, qsizetype partner);

    // The new line of the same text when each text has it once, or -1.
    qsizetype movedWhole(qsizetype line);

    // column on new line j, which holds the same text as the old one.
    Place onLine(qsizetype j, qsizetype column, bool exact) const;

    // Past the bound: the line itself when each text has it once, else where
    // the words of the line of the same number (in the run, from its
    // start) start, or where it ends for a place at the end of its line.
    Place fallback(qsizetype line, qsizetype column) const;

    // Past the bound before the lines were cut: the same rule, from the
    // texts themselves.
    Place pastBound(qsizetype position);

    // Where old line [start, end) stands in the new text, when each text
    // has it once as a whole line; found by a plain search, as far as the
    // work lets it.
    std::optional<qsizetype> onceInEach(qsizetype start, qsizetype end);

    // Whether old line [start, end) stands unchanged at new line start at,
    // its neighbours on both sides too, and every line between it and one
    // each text has once (or the texts' common start) on one side: kept
    // whole, as the diff of lines would have paired it.
    bool keptAround(qsizetype start, qsizetype end, qsizetype at);

    const TextDiff &m_diff;
    const QString &m_before;
    const QString &m_after;
    const Lines &m_lines;
    detail::Work m_work;
    // The line of the same number as the followed one's, in its run, and
    // the line it moved to whole (-1: none).
    qsizetype m_guess = 0;
    qsizetype m_moved = -1;
    bool m_searching = false;
};

} // namespace foundation::text
