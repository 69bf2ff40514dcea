// The writer's place carried into a text the program put under them.
#include "editor/prose/writerplace.h"

#include "foundation/textdiff.h"

#include "testutil.h"

#include <gtest/gtest.h>

namespace {

using editor::WriterPlace;
using namespace Qt::StringLiterals;

WriterPlace placeIn(const QString &text, qsizetype anchor, qsizetype position)
{
    WriterPlace place;
    place.text = text;
    place.selection = {anchor, position};
    return place;
}

// Another program's words before, after and around the writer's selection.
TEST(WriterPlace, TheSelectionFollowsTheWritersWords)
{
    const QString mine = u"# Walk\n\nMy words here.\n"_s;
    const WriterPlace place = placeIn(mine, 11, 16); // "words"
    struct Case {
        const char *name;
        QString next;
        WriterPlace::Selection selection;
    };
    const Case cases[] = {
        {"before", u"# Walk\n\nTHEIRS. My words here.\n"_s, {19, 24}},
        {"after", u"# Walk\n\nMy words here.\n\nTHEIRS.\n"_s, {11, 16}},
        {"before and after", u"# Walk, synced\n\nMy words here.\n\nTHEIRS.\n"_s, {19, 24}},
        {"over it", u"# Walk\n\nMy THEIRS here.\n"_s, {11, 17}},
        {"the same", mine, {11, 16}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(place.in(c.next), c.selection) << c.name;
    // A caret inside words another program replaced: after the new words.
    EXPECT_EQ(placeIn(mine, 13, 13).in(cases[3].next), (WriterPlace::Selection{17, 17}));
    // A selection made backwards keeps its direction.
    EXPECT_EQ(placeIn(mine, 16, 11).in(cases[0].next), (WriterPlace::Selection{24, 19}));
}

// Words replaced where the new ones end as the old did: a caret inside the
// replaced span goes after the new words when the span is known.
TEST(WriterPlace, AKnownEditPutsACaretInsideAfterTheNewWords)
{
    const QString before = u"We walked a long way."_s;
    const QString after = u"We strolled a long way."_s;
    const WriterPlace place = placeIn(before, 14, 14);
    EXPECT_EQ(place.in(after), (WriterPlace::Selection{16, 16}));
    EXPECT_EQ(place.in(after, foundation::text::Change{3, 17, 19}), (WriterPlace::Selection{22, 22}));
}

// An outline turned into a post: the place stays on the same character of
// its line's words, a selection within them too.
TEST(WriterPlace, AnOutlineTurnedIntoAPostKeepsThePlaceInItsWords)
{
    const QString outline = u"- Walk\n  - the pier\n  - gulls\n\n"_s;
    const QString post = u"## Walk\n### the pier\n### gulls"_s;
    EXPECT_EQ(placeIn(outline, 2, 4).in(post), (WriterPlace::Selection{3, 5}));
    EXPECT_EQ(placeIn(outline, 19, 19).in(post), (WriterPlace::Selection{20, 20}));
    EXPECT_EQ(placeIn(outline, 26, 28).in(post), (WriterPlace::Selection{27, 29}));
    // The same text in the other editor keeps the place as it is.
    EXPECT_EQ(placeIn(outline, 24, 26).in(outline), (WriterPlace::Selection{24, 26}));
}

// A caret comes back a caret at every bound, also where the bound runs out
// inside a follow; a selection only while both its ends stay exact.
TEST(WriterPlace, ACaretNeverComesBackASelection)
{
    using foundation::text::TextDiff;
    const QString mine = u"- Walk\n  - the pier at dawn MIDWORDS\n  - gulls"_s;
    const QString next = u"# Stroll\n## Walk\n### the pier at six, at dawn MIDWORDS\n### gulls"_s;
    const qsizetype caret = mine.indexOf(u"MIDWORDS"_s) + 8;
    const qsizetype after = next.indexOf(u"MIDWORDS"_s) + 8;
    for (qint64 bound = 0; bound < 2000; bound += 5) {
        const TextDiff diff(mine, next, std::nullopt, bound);
        const WriterPlace::Selection place = placeIn(mine, caret, caret).in(diff);
        EXPECT_EQ(place.anchor, place.position) << bound;
        const WriterPlace::Selection selection = placeIn(mine, caret - 8, caret).in(diff);
        if (selection.anchor != selection.position)
            EXPECT_EQ(selection, (WriterPlace::Selection{after - 8, after})) << bound;
    }
    EXPECT_EQ(placeIn(mine, caret, caret).in(next), (WriterPlace::Selection{after, after}));
}

// A diff made already (a reload's) is taken when it runs from the place's
// text to the new one, and only then.
TEST(WriterPlace, ADiffMadeAlreadyIsTakenWhenItFits)
{
    using foundation::text::TextDiff;
    const QString mine = u"One two three."_s;
    const QString next = u"One 2 three."_s;
    const WriterPlace place = placeIn(mine, 7, 7);
    // Past its bound at once: its answer differs from a diff of its own.
    const TextDiff made(mine, next, std::nullopt, 0);
    EXPECT_EQ(place.in(next), (WriterPlace::Selection{5, 5}));
    EXPECT_EQ(place.in(next, std::nullopt, &made), place.in(made));
    EXPECT_NE(place.in(made), place.in(next));
    const TextDiff other(u"Another text."_s, next, std::nullopt, 0);
    EXPECT_EQ(place.in(next, std::nullopt, &other), (WriterPlace::Selection{5, 5}));
}

} // namespace
