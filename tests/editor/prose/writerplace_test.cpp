// The writer's place carried into a text the program put under them.
#include "editor/prose/writerplace.h"

#include "testutil.h"

#include <gtest/gtest.h>

namespace {

using editor::WriterPlace;
using Editor = WriterPlace::Editor;
using namespace Qt::StringLiterals;

WriterPlace placeIn(const QString &text, qsizetype anchor, qsizetype position, Editor editor = Editor::prose)
{
    WriterPlace place;
    place.text = text;
    place.selection = {anchor, position};
    place.editor = editor;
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
        {"over it", u"# Walk\n\nMy THEIRS here.\n"_s, {11, 17}},
        {"the same", mine, {11, 16}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(place.in(c.next, Editor::prose), c.selection) << c.name;
    // A caret inside words another program replaced: after the new words.
    EXPECT_EQ(placeIn(mine, 13, 13).in(cases[2].next, Editor::prose), (WriterPlace::Selection{17, 17}));
    // A selection made backwards keeps its direction.
    EXPECT_EQ(placeIn(mine, 16, 11).in(cases[0].next, Editor::prose), (WriterPlace::Selection{24, 19}));
}

// Words replaced where the new ones end as the old did: a caret inside the
// replaced span goes after the new words when the span is known.
TEST(WriterPlace, AKnownEditPutsACaretInsideAfterTheNewWords)
{
    const QString before = u"We walked a long way."_s;
    const QString after = u"We strolled a long way."_s;
    const WriterPlace place = placeIn(before, 14, 14);
    EXPECT_EQ(place.in(after, Editor::prose), (WriterPlace::Selection{16, 16}));
    EXPECT_EQ(place.in(after, Editor::prose, foundation::text::Change{3, 17, 19}), (WriterPlace::Selection{22, 22}));
}

TEST(WriterPlace, AnOutlineTurnedIntoAPostPutsTheCaretBeforeTheWordsOfItsLine)
{
    const QString outline = u"- Walk\n  - the pier\n  - gulls\n\n"_s;
    const QString post = u"## Walk\n### the pier\n      - gulls\n\n"_s;
    EXPECT_EQ(placeIn(outline, 0, 3, Editor::outline).in(post, Editor::prose), (WriterPlace::Selection{3, 3}));
    EXPECT_EQ(placeIn(outline, 24, 26, Editor::outline).in(post, Editor::prose), (WriterPlace::Selection{29, 29}));
    EXPECT_EQ(placeIn(outline, 30, 30, Editor::outline).in(post, Editor::prose), (WriterPlace::Selection{35, 35}));
    // A line without marks: its start.
    EXPECT_EQ(placeIn(u"- a\n- b"_s, 7, 7, Editor::outline).in(u"# a\nb"_s, Editor::prose),
              (WriterPlace::Selection{4, 4}));
    // The same text in the other editor keeps the place as it is.
    EXPECT_EQ(placeIn(outline, 24, 26, Editor::outline).in(outline, Editor::prose), (WriterPlace::Selection{24, 26}));
}

TEST(WriterPlace, APlaceNeverSplitsACharacterOrLeavesTheText)
{
    const QString mine = u"ab"_s;
    EXPECT_EQ(placeIn(mine, 9, 9).in(u"ab"_s, Editor::prose), (WriterPlace::Selection{2, 2}));
    // Inside the new words, which end in the middle of a pair: before it.
    const QString next = u"a\U0001F600"_s;
    EXPECT_EQ(placeIn(u"a\U0001F601"_s, 2, 2).in(next, Editor::prose), (WriterPlace::Selection{1, 1}));
}

} // namespace
