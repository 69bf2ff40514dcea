#pragma once
// Part of the text helpers: where the positions of one text stand in another
// text the program put in its place (a reload, an applied card, a converted
// outline), found by a diff with a hard bound on its cost.

#include "foundation/text.h"

#include <QString>
#include <memory>
#include <optional>

namespace foundation::text {

// A diff of two texts, made to carry positions of the old one (a caret, a
// selection's anchor) into the new one. Lines (cut at LF, CR or CR LF)
// first, compared whole by a key of each: a position in a line that is
// still there stays on its character, whatever changed before or after
// it. A blank line found whole does not end a run of changed lines: blank
// lines are everywhere, and would hold a paragraph's place for another one.
// Nor does a line either text has more than once at any indent (a "notes"
// row under every day): the copy kept may be another one's.
//
// Inside a run of changed lines, the words of the run are aligned in order,
// wherever the lines break (a short run by the shortest edit of its words,
// a long one word by word, from its start or, far into it, from the nearest
// four words before the position's line that each text has once around
// where that line stands; a very long line is judged by its stretch around
// the position). A position on a kept word stays
// on it; between kept words, changed words pair by their likeness ("Anna"
// made "Hanna"), and what stands between pairs is diffed by characters
// (grapheme clusters): the first line's end, the last line's start and the
// whole lines between each with their own, so a paragraph added above the
// writer's cannot take a place at its start. So a line split, re-wrapped or
// merged, a name replaced all through, or a paragraph added beside the
// writer's keeps a place on the writer's words. Within a diff a position
// goes to the same character where the diff matches it, after the new words
// where it stood inside replaced ones, and stays beside what comes before
// it where text was inserted exactly there.
//
// Out of that order: a line moved whole (each text has it once, at any
// indent, and the diff did not keep it) keeps its column where it went; a
// line the run did not keep (less than half its words) is sought among the
// new lines none is paired with whole, ranked by the words they share with
// it (up to 64 of its longest; a word many new lines hold counts less),
// and goes to the best one
// where it keeps at least half of them and no other does, or the other
// does not keep the word next to the place; never to one that old lines
// around where it stands keep. A place in order is checked by the words on
// both sides of it in its line: where they do not stand around the new
// place, it is sought by them in the whole new text (the rarest of them
// name the candidates, the best match near the place in order wins, and
// the word next to the place must be among those found); where no match
// is good enough, or two are, the place in order stays, not exact. A known
// edit (the span an applied card replaced) is taken as the whole diff when
// it fits the two texts.
//
// The bound is on work (every line cut and keyed, every word found, every
// character compared, every cluster boundary found, every cleared entry of
// the search), and holds for the constructor and for each follow alone: a
// follow spends nothing another one could miss, so it is a pure function
// of the two texts and the position. The searches out of order (by
// likeness, by the words around a place) have a bound of their own. Where
// the path in order runs past its bound, they are tried first; past both,
// a position whose line occurs once in each text keeps its column on that
// line; otherwise it goes to where the words of the line of the same
// number (counted in its run) start, or where that line ends for a place
// at the end of its own. Where the lines themselves were past the bound, a
// line that stands unchanged at the line of its number, with the lines on
// both sides and every line up to one each text has once, keeps its
// column there, exact: the diff of lines would have kept it whole.
class TextDiff {
public:
    // Some five milliseconds of work on a laptop of the day, for the diff
    // and for each follow.
    static constexpr qint64 kBound = qint64(1) << 21;

    // Where a position stands in the new text; exact only where its line
    // was paired whole (or, the lines past the bound, stands unchanged
    // among unchanged ones, as above), or at least half of the line's
    // words were kept in order and the words around it stand around where
    // it went (not past the bound, not on a line moved or found by its
    // likeness or by the words around it). Exact places keep their order: p <= q gives
    // follow(p) <= follow(q).
    struct Place {
        qsizetype position = 0;
        bool exact = true;
        bool operator==(const Place &) const = default;
    };

    // The two ends of a selection; a caret when they are equal.
    struct Ends {
        qsizetype anchor = 0;
        qsizetype position = 0;
        bool operator==(const Ends &) const = default;
    };

    TextDiff(const QString &before, const QString &after, const std::optional<Change> &known = std::nullopt,
             qint64 bound = kBound);
    ~TextDiff();
    TextDiff(const TextDiff &) = delete;
    TextDiff &operator=(const TextDiff &) = delete;

    // Where position of the old text (clamped to it) stands in the new one,
    // on a boundary of its clusters.
    Place follow(qsizetype position) const;
    // A selection's ends: a caret stays a caret; a selection whose ends
    // came back in the opposite order, or either of them past the bound,
    // comes back as a caret where its position went.
    Ends follow(const Ends &selection) const;
    // False when the diff of lines went past the bound, and positions
    // inside the changed lines take the fallback.
    bool linesWithinBound() const;

    const QString &before() const { return m_before; }
    const QString &after() const { return m_after; }

private:
    struct Lines;
    class Follower;

    QString m_before;
    QString m_after;
    qint64 m_bound = kBound;
    std::optional<Change> m_known;
    std::unique_ptr<Lines> m_lines;
};

// Where the words of the line that starts at lineStart begin: after its
// indent and its heading marks (a run of "#") or list mark ("-", "*" or
// "+"), when a space follows them.
qsizetype wordsStart(const QString &text, qsizetype lineStart);

} // namespace foundation::text
