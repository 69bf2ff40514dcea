// Which editor carries on the text of the one it replaces.
#include "panes/library/postspanecontent.h"

#include <gtest/gtest.h>

namespace {

using panes::PostsEditorContent;
using Case = PostsEditorContent::Case;

// The rows show the rule: a piece continues itself whatever sameText says, a draft and a piece
// carry on into each other only when sameText is true, and an outside file or a draft after a
// draft never continues.
TEST(PostsEditorContent, AnEditorContinuesTheSamePieceOrTheDraftItWas)
{
    const PostsEditorContent walk{Case::openPiece, "walk", false, true, std::nullopt};
    const PostsEditorContent walkAsOutline{Case::openPiece, "walk", true, true, std::nullopt};
    const PostsEditorContent swim{Case::openPiece, "swim", false, true, std::nullopt};
    // A retitle renames the folder it keeps; a namesake is another folder.
    const library::PostStore::FolderIdentity here{1, 42, 7}, there{1, 43, 7};
    // Both retitle rows change the name from walk to a-longer-walk, so only the FolderIdentity
    // decides: the same identity continues, another one does not.
    const PostsEditorContent walkHere{Case::openPiece, "walk", false, true, here};
    const PostsEditorContent longerWalkHere{Case::openPiece, "a-longer-walk", false, true, here};
    const PostsEditorContent longerWalkThere{Case::openPiece, "a-longer-walk", false, true, there};
    const PostsEditorContent draft{Case::draft, "draft-1", false, false, std::nullopt};
    const PostsEditorContent outside{Case::outsideFile, "file:///tmp/a.md", false, false, std::nullopt};
    struct Row {
        const char *name;
        PostsEditorContent previous;
        PostsEditorContent next;
        bool sameText;
        bool continues;
    };
    // Each row gives previous, next, the sameText flag passed to continues, then the expected
    // answer; name is streamed into a failing check.
    const Row rows[] = {
        {"the piece reopened", walk, walk, false, true},
        {"the piece in the other editor", walkAsOutline, walk, false, true},
        {"another piece", walk, swim, true, false},
        {"the piece retitled", walkHere, longerWalkHere, false, true},
        {"another folder of the new name", walkHere, longerWalkThere, false, false},
        {"a draft saved", draft, walk, true, true},
        {"another piece after a draft", draft, walk, false, false},
        {"a piece's folder gone", walk, draft, true, true},
        {"a new draft after a piece", walk, draft, false, false},
        {"an outside file", outside, walk, true, false},
        {"a draft for a draft", draft, draft, true, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(PostsEditorContent::continues(row.previous, row.next, row.sameText), row.continues) << row.name;
}

} // namespace
