// The open piece is the folder its session opened, whatever another program
// or the library's own moves then call it: a rename of the folder or of its
// project is followed, and a piece of the same name in another project is
// never read or written in its place.
#include "model/postsmodel.h"

#include "followsteps.h"
#include "foundation/fs.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "testenv.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using library::Post;
using model::EditorSession;
using model::PostsModel;
using model::SaveState;
namespace PostStore = library::PostStore;
using testsupport::pieceFolders;
using testsupport::readFile;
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
    // Lists the Home again and opens post from its row, as the writer does;
    // its session.
    EditorSession *openListed(const Post &post)
    {
        QCoro::waitFor(model.rescan());
        model.piece().selectPiece(post);
        return model.piece().session();
    }
    QString projects(const QString &relative) const
    {
        return PostStore::rootPath(home, PostStore::Root::projects) + "/" + relative;
    }
    // "# Mine" and "# Theirs" in project, the first open from its row.
    struct TwoPieces {
        Post mine;
        Post theirs;
        EditorSession *session = nullptr;
        QString mineAt;
        QString theirsAt;
        QByteArray theirBytes;
    };
    TwoPieces openMineBesideTheirs(const QString &project)
    {
        TwoPieces two;
        two.mine = PostStore::createPiece("# Mine\n\nMy words.\n", project, Post::ContentType::post,
                                          Post::Origin::writer, home);
        two.theirs = PostStore::createPiece("# Theirs\n\nTheir words.\n", project, Post::ContentType::post,
                                            Post::Origin::writer, home);
        two.session = openListed(two.mine);
        two.mineAt = *PostStore::pieceFolder(two.mine, home);
        two.theirsAt = *PostStore::pieceFolder(two.theirs, home);
        two.theirBytes = readFile(two.theirsAt + "/post.md");
        return two;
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
        model.piece().openFolder(library::PieceFolder(projects("A/draft")));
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

// The writer types word by word, as at the keyboard, each word autosaved.
void typeWords(EditorSession &session, QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        text.insert(text.size() - 1, u' ' + word);
        session.textDidChange(text);
        QCoreApplication::processEvents();
    }
}

const QString kFront = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";

// Another program (a sync client, a second editor, a git pull) saves the
// open piece's post.md: the folder is the same, so the piece stays open, the
// writer is asked, and once answered the next save lands in it. Also where
// the file system reports no birth time.
TEST_F(PieceIdentityTest, AnOutsideSaveAsksAndTheNextSaveLands)
{
    watch();
    QStringList folders;
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const testsupport::BirthTimesHidden birthTimes(hidden);
        const Post walk = PostStore::createPiece("# Walk\n\nWe walked.\n", hidden ? "Hidden" : "Shown",
                                                 Post::ContentType::post, Post::Origin::writer, home);
        EditorSession *session = openListed(walk);
        ASSERT_NE(session, nullptr);
        const QString folder = session->folderPath();
        folders << QDir(home).relativeFilePath(folder);
        QString typed = "# Walk\n\nWe walked.\n";
        typeWords(*session, typed, {"far", "and", "long"});
        saved(*session);

        // A temp renamed over post.md, as most programs save.
        writeFile(folder + "/.theirs", (kFront + "# Walk\n\nTheirs.\n").toUtf8());
        ASSERT_EQ(std::rename(QFile::encodeName(folder + "/.theirs").constData(),
                              QFile::encodeName(folder + "/post.md").constData()),
                  0);
        typeWords(*session, typed, {"on"});
        const QPointer<EditorSession> kept = session;
        ASSERT_TRUE(spinUntil([&] { return model.piece().session() != kept.data() || (kept && kept->conflictAlert()); },
                              10000));
        settle();
        ASSERT_EQ(model.piece().session(), kept.data());
        EXPECT_EQ(session->folderPath(), folder);
        EXPECT_EQ(model.piece().draft(), std::nullopt);
        EXPECT_EQ(model.library().lastError(), std::nullopt);

        session->keepLocal();
        typeWords(*session, typed, {"again"});
        saved(*session);
        EXPECT_EQ(readText(folder + "/post.md"), kFront + typed);
        EXPECT_TRUE(model.piece().flushAll());
        EXPECT_EQ(model.library().lastError(), std::nullopt);
    }
    folders.sort();
    EXPECT_EQ(pieceFolders(home), folders);
}

// A checkout, a restore from a backup or a sync client deletes the open
// piece's folder and makes it again at its path with its text: the piece is
// followed there and the writer types on into it, with or without birth
// times. Made again with other text, it is another piece: the words typed
// become a draft and nothing is written into it (or, where no birth time
// tells the two apart, the writer is asked).
TEST_F(PieceIdentityTest, AFolderMadeAgainInPlaceWithItsTextIsThePiece)
{
    watch();
    for (const bool hidden : {false, true}) {
        for (const bool sameText : {true, false}) {
            const QString project = QString(hidden ? "Hidden" : "Shown") + (sameText ? "Same" : "Other");
            SCOPED_TRACE(project.toStdString());
            const testsupport::BirthTimesHidden birthTimes(hidden);
            const Post walk = PostStore::createPiece("# Walk\n\nWe walked.\n", project, Post::ContentType::post,
                                                     Post::Origin::writer, home);
            EditorSession *session = openListed(walk);
            ASSERT_NE(session, nullptr);
            const QString folder = session->folderPath();
            QString typed = "# Walk\n\nWe walked.\n";
            typeWords(*session, typed, {"far"});
            saved(*session);

            const QByteArray onDisk = readFile(folder + "/post.md");
            const QByteArray other = (kFront + "# Walk\n\nAnother's words.\n").toUtf8();
            const quint64 inode = PostStore::folderIdentity(folder)->inode;
            // Words not yet saved when the folder goes.
            if (!sameText)
                typeWords(*session, typed, {"and", "on"});
            ASSERT_TRUE(QDir(folder).removeRecursively());
            writeFile(folder + "/post.md", sameText ? onDisk : other);
            // Where no birth time is reported, a new folder given the old
            // one's inode number at its very path cannot be told from the
            // piece saved by another program: that is asked about.
            const std::optional<PostStore::FolderIdentity> made = PostStore::folderIdentity(folder);
            const bool indistinct = !made->birthNs && made->inode == inode;
            settle();
            if (sameText) {
                ASSERT_EQ(model.piece().session(), session);
                typeWords(*session, typed, {"and", "on"});
                saved(*session);
                EXPECT_EQ(model.piece().session(), session);
                EXPECT_EQ(session->folderPath(), folder);
                EXPECT_EQ(session->folderIdentity(), PostStore::folderIdentity(folder));
                EXPECT_EQ(model.piece().draft(), std::nullopt);
                EXPECT_EQ(model.library().lastError(), std::nullopt);
                EXPECT_EQ(readText(folder + "/post.md"), kFront + typed);
            } else if (indistinct) {
                const QPointer<EditorSession> kept = session;
                ASSERT_TRUE(spinUntil(
                    [&] { return model.piece().session() != kept.data() || (kept && kept->conflictAlert()); }, 10000));
                ASSERT_EQ(model.piece().session(), kept.data());
                EXPECT_EQ(readFile(folder + "/post.md"), other);
                session->reloadFromDisk();
            } else {
                ASSERT_TRUE(spinUntil([&] { return model.piece().session() == nullptr; }, 10000));
                EXPECT_EQ(model.piece().draft() ? model.piece().draft()->text : QString(), typed);
                EXPECT_EQ(model.library().lastError(), model::OpenPiece::folderLeftMessage);
                EXPECT_EQ(readFile(folder + "/post.md"), other);
            }
            EXPECT_TRUE(model.piece().flushAll());
            model.library().setLastError(std::nullopt);
        }
    }
}

// The open piece's folder is deleted while an autosave writes it: the
// autosave meets post.md gone and asks, and the writer answers Keep Local
// before any rescan has looked. The session does not stay on the folder that
// is gone: the words end in a draft, saved as a piece when the application
// quits.
QString g_doomedPost;

void removeThePostOnce(const QString &)
{
    if (!g_doomedPost.isEmpty())
        QFile::remove(std::exchange(g_doomedPost, QString()));
}

TEST_F(PieceIdentityTest, AFolderDeletedUnderAnAutosaveAndKeptLocalEndsInADraft)
{
    watch();
    const Post walk =
        PostStore::createPiece("# Walk\n\nWe walked.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    EditorSession *session = openListed(walk);
    ASSERT_NE(session, nullptr);
    const QString folder = session->folderPath();
    // From here on only the session's own looks see the deletion.
    model.library().stop();
    QString typed = "# Walk\n\nWe walked.\n";
    typeWords(*session, typed, {"far"});
    saved(*session);

    g_doomedPost = folder + "/post.md";
    foundation::fs::detail::setTempCreatedHook(removeThePostOnce);
    typeWords(*session, typed, {"and", "on"});
    const bool asked = spinUntil([&] { return session->conflictAlert(); }, 10000);
    foundation::fs::detail::setTempCreatedHook(nullptr);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    session->keepLocal();
    testsupport::drainPosted();

    EXPECT_EQ(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().draft() ? model.piece().draft()->text : QString(), typed);
    EXPECT_EQ(model.library().lastError(), model::OpenPiece::folderLeftMessage);
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Quitting saves the draft as a piece.
    EXPECT_TRUE(model.piece().flushAll());
    const QStringList pieces = pieceFolders(home);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_TRUE(readText(home + "/" + pieces.first() + "/post.md").endsWith(typed));
}

// Between the look that finds the open piece's folder and the write, another
// program swaps it with another piece's folder, or puts a link out of the
// Home at its path (the switch between the identity check and the write):
// neither a flush nor an autosave writes anything but the piece's own
// folder, and the writer types on into it.
TEST_F(PieceIdentityTest, AFolderSwappedInBetweenTheLookAndTheWriteIsNeverWritten)
{
    const QString outside = dir.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    watch();
    for (const bool autosave : {false, true}) {
        for (const bool link : {false, true}) {
            const QString project = QString(autosave ? "Autosave" : "Flush") + (link ? "Link" : "Swap");
            SCOPED_TRACE(project.toStdString());
            const auto [mine, theirs, session, mineAt, theirsAt, theirBytes] = openMineBesideTheirs(project);
            ASSERT_NE(session, nullptr);
            QString typed = "# Mine\n\nMy words.\n";
            // Only the write's own look may meet the swap: a rescan for the
            // watcher's last batch would hold the folder first, on its own
            // thread, and swap it while the flush looks.
            model.library().stop();
            model.library().settleBackgroundWork();
            const testsupport::WhenFolderHeld swap([&](const QString &) {
                ASSERT_TRUE(testsupport::replaceFolder(mineAt, mineAt + "-moved", link ? outside : theirsAt, link));
                // Swapped: each folder at the other's path.
                if (!link) {
                    ASSERT_TRUE(QDir().rename(mineAt + "-moved", theirsAt));
                }
            });
            typeWords(*session, typed, {"and", "more"});
            if (autosave)
                saved(*session);
            else
                ASSERT_TRUE(model.piece().flushSession(*session));
            EXPECT_TRUE(swap.ran());
            watch();
            const QString mineNow = link ? mineAt + "-moved" : theirsAt;
            const QString theirsNow = link ? QString() : mineAt;
            EXPECT_EQ(readText(mineNow + "/post.md"), kFront + typed);
            if (!theirsNow.isEmpty()) {
                EXPECT_EQ(readFile(theirsNow + "/post.md"), theirBytes);
                EXPECT_EQ(testsupport::entries(theirsNow), QStringList{"post.md"});
            }
            EXPECT_EQ(testsupport::entries(outside), QStringList());

            // The session follows its folder, and the next words land there.
            typeWords(*session, typed, {"still"});
            saved(*session);
            EXPECT_EQ(session->folderPath(), mineNow);
            EXPECT_EQ(readText(mineNow + "/post.md"), kFront + typed);
            if (!theirsNow.isEmpty()) {
                EXPECT_EQ(readFile(theirsNow + "/post.md"), theirBytes);
            }
            EXPECT_TRUE(model.piece().flushAll());
            if (link) {
                ASSERT_TRUE(QFile::remove(mineAt));
            }
        }
    }
}

} // namespace

// The outline question stands for an outline the outliner would drop lines
// of; meanwhile another program swaps its folder with another piece's. The
// answer opens neither: it is refused with the folder-changed message, and
// the other piece stays as it was.
TEST_F(PieceIdentityTest, TheOutlineQuestionsAnswerOpensOnlyTheFolderItAskedAbout)
{
    const Post plan = PostStore::createPiece("- Plan\n\nA paragraph between bullets.\n\n- more\n", "A",
                                             Post::ContentType::outline, Post::Origin::writer, home);
    const Post other =
        PostStore::createPiece("# Other\n\nTheirs.\n", "A", Post::ContentType::post, Post::Origin::writer, home);
    watch();
    for (const bool asProse : {false, true}) {
        SCOPED_TRACE(asProse ? "prose" : "outline");
        model.piece().selectPiece(plan);
        ASSERT_TRUE(model.piece().outlineGuardFolder());
        ASSERT_EQ(model.piece().session(), nullptr);
        const QString planAt = *PostStore::pieceFolder(plan, home);
        const QString otherAt = *PostStore::pieceFolder(other, home);
        const auto swap = [&] {
            return testsupport::replaceFolder(planAt, planAt + "-aside", otherAt, false)
                   && QDir().rename(planAt + "-aside", otherAt);
        };
        ASSERT_TRUE(swap());
        const QByteArray otherBytes = readFile(planAt + "/post.md");

        model.library().setLastError(std::nullopt);
        model.piece().answerOutlineGuard(asProse);
        EXPECT_EQ(model.library().lastError(), model::LibraryWrites::folderChangedMessage);
        EXPECT_EQ(model.piece().session(), nullptr);
        EXPECT_EQ(model.piece().selectedFolder(), std::nullopt);
        EXPECT_EQ(model.piece().outlineGuardFolder(), std::nullopt);
        EXPECT_EQ(readFile(planAt + "/post.md"), otherBytes);
        // Put back for the next answer.
        ASSERT_TRUE(swap());
    }
}

// The writer's answer to the outline question is the piece's: it goes with
// its folder through a retitle (a new session), a move to another project and
// another program's rename (the session follows), and both of its readers
// say so; it goes when another piece opens.
TEST_F(PieceIdentityTest, TheOutlineAnswerGoesWithThePiecesFolder)
{
    const Post other =
        PostStore::createPiece("# Other\n\nTheirs.\n", "A", Post::ContentType::post, Post::Origin::writer, home);
    PostStore::createProject("B", home);
    watch();
    enum class Way { retitle, move, outsideRename };
    for (const bool asProse : {true, false}) {
        for (const Way way : {Way::retitle, Way::move, Way::outsideRename}) {
            SCOPED_TRACE(testing::Message() << (asProse ? "prose " : "outline ") << int(way));
            const Post plan = PostStore::createPiece("- Plan\nstray note\n- more", "A", Post::ContentType::outline,
                                                     Post::Origin::writer, home);
            openListed(plan);
            ASSERT_TRUE(model.piece().outlineGuardFolder());
            model.piece().answerOutlineGuard(asProse);
            ASSERT_NE(model.piece().session(), nullptr);
            const QString was = model.piece().session()->folderPath();
            const auto chosen = [&] {
                EXPECT_EQ(model.piece().proseChosen(), asProse);
                EXPECT_EQ(model.piece().showsProse(), asProse);
                EXPECT_EQ(model.piece().outlineLossChosen(), !asProse);
                EXPECT_EQ(model.piece().proseOverridePostID(),
                          asProse ? std::optional(model.piece().session()->target().id()) : std::nullopt);
            };
            chosen();
            switch (way) {
            case Way::retitle: model.writes().renamePiece(plan, "Stroll"); break;
            case Way::move: model.writes().movePiece(plan, "B"); break;
            case Way::outsideRename:
                ASSERT_TRUE(QDir().rename(was, was + "-moved"));
                QCoro::waitFor(model.rescan());
                break;
            }
            ASSERT_EQ(model.library().lastError(), std::nullopt);
            ASSERT_NE(model.piece().session(), nullptr);
            EXPECT_NE(model.piece().session()->folderPath(), was);
            EXPECT_EQ(model.piece().selectedFolder()->path(), model.piece().session()->folderPath());
            chosen();
            EXPECT_TRUE(readText(model.piece().session()->folderPath() + "/post.md").contains("stray note"));
        }
    }
    openListed(other);
    EXPECT_FALSE(model.piece().proseChosen());
    EXPECT_FALSE(model.piece().outlineLossChosen());
    EXPECT_EQ(model.piece().proseOverrideFolder(), std::nullopt);
}

// Another program exchanges the open piece's folder with another piece's
// around the autosave's follow (before its look, before its text read, once
// it answered) a few times, and they end back in place: the session still
// holds its own folder, so archiving the open piece's row archives it,
// never the other piece. With and without birth times.
TEST_F(PieceIdentityTest, ARowActionAfterExchangedAutosavesActsOnTheSessionsOwnFolder)
{
    watch();
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const testsupport::BirthTimesHidden birthTimes(hidden);
        const QString project = hidden ? "Hidden" : "Shown";
        const auto [mine, theirs, session, mineAt, theirsAt, theirBytes] = openMineBesideTheirs(project);
        ASSERT_NE(session, nullptr);
        const std::optional<PostStore::FolderIdentity> mineID = session->folderIdentity();
        // Only the autosave's own looks meet the exchanges.
        model.library().stop();
        model.library().settleBackgroundWork();

        QString typed = "# Mine\n\nMy words.\n";
        const auto exchange = [&] { ASSERT_TRUE(testsupport::exchangeFolders(mineAt, theirsAt)); };
        for (const char *word : {"one", "two", "three"}) {
            exchange();
            {
                const testsupport::AtFollowSteps steps(exchange, exchange);
                typeWords(*session, typed, {word});
                ASSERT_TRUE(spinUntil([&] { return !session->autosavePending(); }));
            }
            if (!library::PieceFolder::isSameFolder(PostStore::folderIdentity(mineAt), mineID))
                exchange();
            EXPECT_TRUE(library::PieceFolder::isSameFolder(session->folderIdentity(), mineID));
            EXPECT_EQ(readFile(theirsAt + "/post.md"), theirBytes);
        }

        watch();
        std::optional<Post> row;
        for (const Post &post : model.library().posts())
            if (post.id == mine.id && post.project == project)
                row = post;
        ASSERT_TRUE(row);
        model.library().setLastError(std::nullopt);
        model.writes().archivePiece(*row);
        EXPECT_EQ(model.library().lastError(), std::nullopt);
        const QString archived = PostStore::rootPath(home, PostStore::Root::archive) + "/" + project + "/" + mine.id;
        EXPECT_TRUE(library::PieceFolder::isSameFolder(PostStore::folderIdentity(archived), mineID));
        EXPECT_TRUE(readText(archived + "/post.md").endsWith(typed));
        EXPECT_FALSE(QFileInfo::exists(mineAt));
        EXPECT_EQ(readFile(theirsAt + "/post.md"), theirBytes);
    }
}

// Another program puts another folder at a listed piece's place before the
// list has caught up: the row's actions, opening it too, refuse with the
// folder-changed message and change nothing; the rescan then lists what is
// there.
TEST_F(PieceIdentityTest, ARowsActionOnAnotherFolderAtItsPlaceIsRefused)
{
    const Post essay =
        PostStore::createPiece("# Essay\n\nMine.\n", "B", Post::ContentType::post, Post::Origin::writer, home);
    const Post other =
        PostStore::createPiece("# Other\n\nTheirs.\n", "A", Post::ContentType::post, Post::Origin::writer, home);
    watch();
    std::optional<Post> row;
    for (const Post &post : model.library().posts())
        if (post.id == essay.id)
            row = post;
    ASSERT_TRUE(row && row->folderIdentity);
    const QString at = *PostStore::pieceFolder(*row, home);
    // No event runs between the swap and the actions.
    ASSERT_TRUE(testsupport::replaceFolder(at, at + "-moved", *PostStore::pieceFolder(other, home), false));
    const QStringList before = pieceFolders(home);
    const std::function<void()> actions[] = {
        [&] { model.writes().renamePiece(*row, "Renamed"); },
        [&] { model.writes().movePiece(*row, "C"); },
        [&] { model.writes().archivePiece(*row); },
        [&] { model.writes().trashPiece(*row); },
        [&] { model.piece().selectPiece(*row); },
    };
    for (const auto &action : actions) {
        model.library().setLastError(std::nullopt);
        action();
        EXPECT_EQ(model.library().lastError(), model::LibraryWrites::folderChangedMessage);
        EXPECT_EQ(pieceFolders(home), before);
    }
    EXPECT_EQ(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().selectedFolder(), std::nullopt);
    EXPECT_TRUE(readText(at + "/post.md").endsWith("# Other\n\nTheirs.\n"));
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(model.library().posts().cbegin(), model.library().posts().cend(),
                           [&](const Post &post) { return post.id == essay.id + "-moved"; });
    }));
}
