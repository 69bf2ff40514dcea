// The open piece is the folder its session opened, whatever another program
// or the library's own moves then call it: a rename of the folder or of its
// project is followed, and a piece of the same name in another project is
// never read or written in its place.
#include "model/postsmodel.h"

#include "library/poststore.h"
#include "testenv.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using library::Post;
using model::EditorSession;
using model::PostsModel;
using model::SaveState;
namespace PostStore = library::PostStore;
using testsupport::pieceFolders;
using testsupport::readText;
using testsupport::spinUntil;
using testsupport::writeFile;

// Lets every batch of file events that could still be open run.
void settle()
{
    spinUntil([] { return false; }, int(3 * model::PostsWatcher::latency.count()));
}

class PieceIdentityTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home)); }
    void TearDown() override { model.library().settleBackgroundWork(); }

    void watch()
    {
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
    QString projects(const QString &relative) const
    {
        return PostStore::rootPath(home, PostStore::Root::projects) + "/" + relative;
    }
    // Waits until the session's pending words are on disk.
    void saved(EditorSession &session)
    {
        ASSERT_TRUE(spinUntil([&] { return !session.autosavePending(); }));
        ASSERT_EQ(session.saveState(), SaveState::saved);
    }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    PostsModel model;
};

// A file manager or a sync client renames the open piece's folder inside its
// project while the writer types: the session goes with it under its new id,
// with every word, and quitting makes no second piece.
TEST_F(PieceIdentityTest, TheOpenPieceFollowsItsFolderRenamedInsideItsProject)
{
    const Post walk =
        PostStore::createPiece("# Walk\n\nWe walked.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    watch();
    model.piece().openPiece(walk.id);
    EditorSession *session = model.piece().session();
    ASSERT_NE(session, nullptr);
    session->setCursor({20, 0, 0});
    const QString typed = "# Walk\n\nWe walked far.\n";
    session->textDidChange(typed);

    const QString renamed = projects("Essays/walk-renamed");
    ASSERT_TRUE(QDir().rename(projects("Essays/" + walk.id), renamed));
    ASSERT_TRUE(spinUntil([&] { return model.piece().selectedPostID() == "walk-renamed"; }, 10000));
    EXPECT_EQ(model.piece().session(), session);
    EXPECT_EQ(session->folderPath(), renamed);
    EXPECT_TRUE(model.piece().isSessionOpen("walk-renamed"));
    EXPECT_EQ(session->text(), typed);
    EXPECT_EQ(session->cursor().selectionLocation, 20);
    EXPECT_EQ(model.piece().draft(), std::nullopt);
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_EQ(model.library().lastError(), std::nullopt);

    session->textDidChange(typed + "And back.\n");
    saved(*session);
    EXPECT_EQ(readText(renamed + "/post.md"),
              "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n" + typed + "And back.\n");
    EXPECT_TRUE(model.piece().flushAll());
    EXPECT_EQ(pieceFolders(home), QStringList{"projects/Essays/walk-renamed"});
}

// Two projects each hold a piece named "draft". Only the first is listed,
// but each session stays on the folder it opened.
class SameNamedPieces : public PieceIdentityTest {
protected:
    void SetUp() override
    {
        PieceIdentityTest::SetUp();
        writeFile(projects("A/draft/post.md"), aFile.toUtf8());
        writeFile(projects("B/draft/post.md"), bFile.toUtf8());
        watch();
        model.piece().openFolder(projects("A/draft"));
        ASSERT_NE(model.piece().session(), nullptr);
        ASSERT_EQ(model.piece().session()->folderPath(), projects("A/draft"));
    }

    const QString front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
    const QString aFile = front + "# A's draft\n\nA's words.\n";
    const QString bFile = front + "# B's draft\n\nB's words.\n";
};

// Another program renames the open piece's project, so that the other
// "draft" is listed first. The rename alone is no change to the piece; a
// real change from outside is asked about, and either answer leaves each
// text in its own file.
TEST_F(SameNamedPieces, ARenamedProjectKeepsTheSessionOnItsOwnFolderWhateverTheAnswer)
{
    for (const bool keepLocal : {true, false}) {
        SCOPED_TRACE(keepLocal ? "Keep Local" : "Reload");
        EditorSession *session = model.piece().session();
        const QString project = keepLocal ? "Z" : "Y";
        const QString mine = "# A's draft\n\nA's words.\nMine, typed before the rename.\n";
        session->textDidChange(mine);
        ASSERT_TRUE(QDir().rename(QFileInfo(session->folderPath()).path(), projects(project)));
        EXPECT_TRUE(spinUntil([&] { return session->folderPath() == projects(project + "/draft"); }, 10000));
        settle();
        EXPECT_FALSE(session->conflictAlert());
        EXPECT_EQ(model.piece().session(), session);
        EXPECT_EQ(model.piece().selectedPostID(), "draft");
        saved(*session);
        EXPECT_EQ(readText(projects(project + "/draft/post.md")), front + mine);

        // Another program changes it now.
        const QString theirs = "# A's draft\n\nTheirs.\n";
        writeFile(projects(project + "/draft/post.md"), (front + theirs).toUtf8());
        session->textDidChange(mine + "And more.\n");
        ASSERT_TRUE(spinUntil([&] { return session->conflictAlert(); }, 10000));
        if (keepLocal)
            session->keepLocal();
        else
            session->reloadFromDisk();
        EXPECT_TRUE(model.piece().flushAll());
        EXPECT_EQ(readText(projects(project + "/draft/post.md")), front + (keepLocal ? mine + "And more.\n" : theirs));
        EXPECT_EQ(session->text(), keepLocal ? mine + "And more.\n" : theirs);
        EXPECT_EQ(readText(projects("B/draft/post.md")), bFile);
        EXPECT_EQ(pieceFolders(home), (QStringList{"projects/B/draft", "projects/" + project + "/draft"}));
    }
}

// The library's own move of the open piece: the session goes with the folder
// it moved, not to the piece of the same name the id finds first.
TEST_F(SameNamedPieces, MovingTheOpenPieceKeepsWritingToIt)
{
    EditorSession *session = model.piece().session();
    const QString mine = "# A's draft\n\nA's words.\nMine.\n";
    session->textDidChange(mine);
    const std::optional<Post> listed = [&]() -> std::optional<Post> {
        for (const Post &post : model.library().posts()) {
            if (post.id == "draft")
                return post;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(listed && listed->project == "A");
    model.writes().movePiece(*listed, "C");
    ASSERT_EQ(model.library().lastError(), std::nullopt);
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().session()->folderPath(), projects("C/draft"));
    EXPECT_EQ(model.piece().session()->text(), mine);

    model.piece().session()->textDidChange(mine + "Written after the move.\n");
    EXPECT_TRUE(model.piece().flushAll());
    EXPECT_EQ(readText(projects("C/draft/post.md")), front + mine + "Written after the move.\n");
    EXPECT_EQ(readText(projects("B/draft/post.md")), bFile);
    EXPECT_EQ(pieceFolders(home), (QStringList{"projects/B/draft", "projects/C/draft"}));
}

} // namespace
