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
// selection's anchor) into the new one. Lines first, compared whole (each
// line hashed once): a position in a line that is still there stays on its
// character, whatever changed before or after it. Inside a run of changed
// lines, the lines whose words (after their indent and heading or list
// marks) are the same are paired, the others in order, and a pair is
// diffed by characters (grapheme clusters): a position goes to the same
// character of the line's words where the diff matches them, after the new
// words where it stood inside replaced ones, and stays beside what comes
// before it where text was inserted exactly there. A line that is gone
// sends its positions to where it stood. A known edit (the span an applied
// card replaced) is taken as the whole diff when it fits the two texts.
//
// Each step of the diff's search spends one of bound. Past it the line rule
// holds: a position goes to where the words of the line of the same number
// start (that of the paired line, for a diff of characters).
class TextDiff {
public:
    // Some ten milliseconds of search on a laptop of the day.
    static constexpr qint64 kBound = qint64(1) << 21;

    TextDiff(const QString &before, const QString &after, const std::optional<Change> &known = std::nullopt,
             qint64 bound = kBound);
    ~TextDiff();
    TextDiff(const TextDiff &) = delete;
    TextDiff &operator=(const TextDiff &) = delete;

    // Where position of the old text (clamped to it) stands in the new one,
    // on a boundary of its clusters.
    qsizetype follow(qsizetype position) const;
    // False when the diff of lines went past the bound, and positions
    // inside the changed lines follow the line rule.
    bool linesWithinBound() const;

private:
    struct Lines;
    qsizetype followInside(qsizetype position) const;
    qsizetype followInPair(qsizetype oldLine, qsizetype newLine, qsizetype column) const;

    QString m_before;
    QString m_after;
    std::optional<Change> m_known;
    std::unique_ptr<Lines> m_lines;
};

// Where the words of the line that starts at lineStart begin: after its
// indent and its heading marks (a run of "#") or list mark ("-", "*" or
// "+"), when a space follows them.
qsizetype wordsStart(const QString &text, qsizetype lineStart);

} // namespace foundation::text
