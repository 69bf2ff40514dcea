/*
 * Exercises how the model handles files that live outside the library. It covers opening such a
 * file in its own editing session, also through a symbolic link, and autosaving it under a folder
 * watcher. It checks that only someone else's change raises the reload question, and that closing,
 * opening or selecting is refused while that question stands. It also covers importing outside
 * files as new first-draft pieces. Every test starts from a temporary Home holding the piece Walk,
 * already watched and rescanned. Outside files sit in a sibling Outside folder, and the
 * asynchronous model is driven by spinning the event loop until a condition holds.
 */
#include "model/postsmodel.h"

#include "foundation/fs.h"
#include "library/frontmatter.h"
#include "library/poststore.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

using library::Post;
using model::OpenPiece;
using model::PostsLibrary;
using model::PostsModel;
namespace PostStore = library::PostStore;
namespace PostFrontmatter = library::PostFrontmatter;
using testsupport::readFile;
using testsupport::spinUntil;
using testsupport::writeFile;

// The refusal the tests expect while a conflict on the open text is unanswered; it is compared to
// lastError exactly, so it must match the model's wording character for character.
const QString kReloadFirst = "This piece changed on disk underneath you — answer the reload question first.";

class PostsModelOutside : public ::testing::Test {
protected:
    // Nothing of the model may still wait on a scan when the test ends.
    void TearDown() override { model.library().settleBackgroundWork(); }
    // Home must exist before the piece is created in it, and the rescan is awaited synchronously
    // after watching starts, so each test begins with Walk listed and selectable.
    void SetUp() override
    {
        QDir().mkpath(home);
        walk = PostStore::createPiece("# Walk\n\nWe walked.\n", "Essays", Post::ContentType::post, Post::Origin::writer,
                                      home);
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }

    // Outside is a sibling of Home inside the same temporary directory, so these files are never
    // under the library root; outside("note.md") gives <tmp>/Outside/note.md.
    QString outside(const QString &name) const { return dir.path() + "/Outside/" + name; }
    // openExternalFile and the pending import list take URLs, so local paths are wrapped as file
    // URLs.
    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }
    // The piece listed under title after a rescan.
    std::optional<Post> listed(const QString &title)
    {
        // Rescanning first makes writes done since the last listing visible, by the model or by
        // the test itself.
        QCoro::waitFor(model.rescan());
        const auto found = std::find_if(model.library().posts().begin(), model.library().posts().end(),
                                        [&](const Post &p) { return p.title == title; });
        // nullopt when no listed piece has exactly this title, which tests use to show a piece is
        // missing from the list, e.g. while its file holds bytes that are not UTF-8.
        return found == model.library().posts().end() ? std::nullopt : std::optional<Post>(*found);
    }
    QByteArray postBytes(const Post &post) const
    {
        // folderPath is dereferenced unchecked, so the caller must pass a piece whose folder
        // exists in Home; only post.id is used.
        return readFile(QDir(*PostStore::folderPath(post.id, home)).filePath(PostStore::kPostFileName));
    }
    // Lets a watcher batch land (or not): the absence of a conflict needs a wait.
    static void waitPastOneBatch()
    {
        // The predicate never holds, so this always spins the event loop for the full 1500 ms; it
        // is used where the test must show that nothing happened.
        spinUntil([] { return false; }, 1500);
    }

    // Members are destroyed in reverse order: model goes first and dir last, so the model is gone
    // before the temporary files are deleted. home depends on dir being declared above it.
    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    Post walk;
    PostsModel model;
};

TEST_F(PostsModelOutside, ALinkedFileEditsAndWatchesItsTarget)
{
    const QString target = writeFile(dir.path() + "/Real/note.md", "# Note\n");
    const QString link = dir.path() + "/Links/note.md";
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(target, link));

    // Walk is selected first so the test can show that opening the outside file closes the library
    // session.
    model.piece().selectPiece(walk.id);
    model.piece().openExternalFile(url(link));
    ASSERT_NE(model.piece().externalSession(), nullptr);
    EXPECT_EQ(model.piece().session(), nullptr);
    // The session works on the link's canonical target, not on the link path it was given.
    EXPECT_EQ(model.piece().externalSession()->target().filePath(), QFileInfo(target).canonicalFilePath());
    EXPECT_EQ(model.piece().externalSession()->text(), "# Note\n");
    EXPECT_TRUE(model.piece().showsProse());
    EXPECT_TRUE(model.piece().externalWatcher().isRunning());

    model.piece().externalSession()->textDidChange("# Note\n\nMore.\n");
    // flushAll forces the pending autosave now rather than waiting for its timer.
    EXPECT_TRUE(model.piece().flushAll());
    EXPECT_EQ(readFile(target), "# Note\n\nMore.\n");
    // Saving wrote through to the target; the link was not replaced by a regular file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A reload that finds no UTF-8 text keeps the text and asks.
    writeFile(target, "caf\xe9\n");
    // Only the watcher can raise this, since the session was not touched after the flush.
    EXPECT_TRUE(spinUntil([&] { return model.piece().externalSession()->conflictAlert(); }));
    EXPECT_TRUE(model.piece().externalSession()->diskNotUtf8());
    EXPECT_EQ(model.piece().externalSession()->text(), "# Note\n\nMore.\n");
    // An undecodable file on disk is put to the user as a question on the session, not reported as
    // a library error.
    EXPECT_EQ(model.library().lastError(), std::nullopt);

    // An edit elsewhere in the target's folder is seen.
    writeFile(target, "# Note\n\nTheirs.\n");
    // diskNotUtf8 follows the latest disk read: readable text clears it, while the conflict stays
    // because the disk still differs from the session's text.
    EXPECT_TRUE(spinUntil([&] { return !model.piece().externalSession()->diskNotUtf8(); }));
    EXPECT_TRUE(model.piece().externalSession()->conflictAlert());
}

TEST_F(PostsModelOutside, AFileThatIsNotUtf8OpensNothing)
{
    const QString bad = writeFile(outside("latin.md"), "caf\xe9\n");
    model.piece().selectPiece(walk.id);
    model.piece().openExternalFile(url(bad));

    // The message names only the file's name, not its path.
    EXPECT_EQ(model.library().lastError(),
              "Couldn't read latin.md — not UTF-8 text or unreadable. Nothing was changed.");
    EXPECT_EQ(model.piece().externalSession(), nullptr);
    EXPECT_FALSE(model.piece().externalWatcher().isRunning());
    // The piece had already been closed for the file.
    EXPECT_EQ(model.piece().session(), nullptr);
    // The failed open wrote nothing back to the file.
    EXPECT_EQ(readFile(bad), "caf\xe9\n");
}

TEST_F(PostsModelOutside, ChangesInTheFolderReloadAndOnlyAnOutsideEditConflicts)
{
    const QString note = writeFile(outside("note.md"), "# Note\n");

    model.piece().openExternalFile(url(note));
    ASSERT_NE(model.piece().externalSession(), nullptr);
    // No flush here: the autosave runs on its own, and the spin below waits for it to reach the
    // disk.
    model.piece().externalSession()->textDidChange("# Note\n\nTyped.\n");

    // The session's own autosave and a change of another file: no conflict.
    ASSERT_TRUE(spinUntil([&] { return readFile(note) == "# Note\n\nTyped.\n"; }));
    writeFile(outside("other.txt"), "x");
    waitPastOneBatch();
    // The folder event from other.txt makes the session look at the note, which still matches its
    // own save, so there is nothing to ask.
    EXPECT_FALSE(model.piece().externalSession()->conflictAlert());

    // A second name for the note in another folder (made after the autosave,
    // whose rename gave the note a new inode): a write through it changes the
    // note without an event in the note's folder. The next change of another
    // file reloads the note.
    const QString alias = dir.path() + "/Elsewhere/alias.md";
    QDir().mkpath(QFileInfo(alias).path());
    // A POSIX hard link: one inode under two names in different folders, so a write through the
    // alias raises events only in Elsewhere.
    ASSERT_EQ(::link(QFile::encodeName(note).constData(), QFile::encodeName(alias).constData()), 0);
    writeFile(alias, "# Note\n\nTheirs.\n");
    waitPastOneBatch();
    // Outside saw no event yet, so the changed note has not been noticed.
    EXPECT_FALSE(model.piece().externalSession()->conflictAlert());
    writeFile(outside("other.txt"), "y");
    // Any event in the note's folder makes the session compare the note again, and now the disk
    // differs from what it saved.
    EXPECT_TRUE(spinUntil([&] { return model.piece().externalSession()->conflictAlert(); }));
    // The conflict keeps the typed text; nothing on disk replaces it until the user answers.
    EXPECT_EQ(model.piece().externalSession()->text(), "# Note\n\nTyped.\n");
}

TEST_F(PostsModelOutside, WhileTheConflictStandsTheFileCannotBeClosedOrReplaced)
{
    const QString note = writeFile(outside("note.md"), "# Note\n");
    const QString second = writeFile(outside("second.md"), "# Second\n");
    model.piece().openExternalFile(url(note));
    model.piece().externalSession()->textDidChange("# Note\n\nMine.\n");
    writeFile(note, "# Note\n\nTheirs.\n");
    ASSERT_TRUE(spinUntil([&] { return model.piece().externalSession()->conflictAlert(); }));
    // QPointer nulls itself if the session is destroyed, so the later comparison shows the same
    // object survived every refused step.
    const QPointer<model::EditorSession> open = model.piece().externalSession();

    EXPECT_FALSE(model.piece().closeExternalFile());
    EXPECT_EQ(model.library().lastError(), kReloadFirst);
    // lastError is cleared between steps, so each later refusal is shown to set the message anew.
    model.library().setLastError(std::nullopt);
    model.piece().openExternalFile(url(second));
    EXPECT_EQ(model.library().lastError(), kReloadFirst);
    model.library().setLastError(std::nullopt);
    model.piece().selectPiece(walk.id);
    EXPECT_EQ(model.library().lastError(), kReloadFirst);
    EXPECT_EQ(model.piece().externalSession(), open.data());
    EXPECT_TRUE(model.piece().externalWatcher().isRunning());
    // No refused step wrote the session's text over the other program's.
    EXPECT_EQ(readFile(note), "# Note\n\nTheirs.\n");

    // Answered with Reload, the file closes and its watcher stops.
    model.piece().externalSession()->reloadFromDisk();
    EXPECT_EQ(model.piece().externalSession()->text(), "# Note\n\nTheirs.\n");
    EXPECT_TRUE(model.piece().closeExternalFile());
    EXPECT_EQ(model.piece().externalSession(), nullptr);
    EXPECT_FALSE(model.piece().externalWatcher().isRunning());
}

// Another program saves the open text as bytes that are no UTF-8 text: the
// folder watcher (an outside file) and the rescan (a piece) ask, as for any
// outside change, with nothing typed too; Keep Local keeps the bytes beside
// it and the text saved, and the piece is listed again.
TEST_F(PostsModelOutside, TextSavedElsewhereAsNoUtf8IsAskedAboutByTheWatchers)
{
    const QString note = writeFile(outside("note.md"), "# Note\n");
    model.piece().openExternalFile(url(note));
    // Nothing was typed, yet the write still raises the question.
    writeFile(note, "# Note\n\ncaf\xe9\n");
    ASSERT_TRUE(spinUntil([&] { return model.piece().externalSession()->conflictAlert(); }));
    EXPECT_TRUE(model.piece().externalSession()->diskNotUtf8());
    EXPECT_FALSE(model.piece().closeExternalFile());
    EXPECT_EQ(model.library().lastError(), kReloadFirst);
    model.piece().externalSession()->keepLocal();
    // Keep Local wrote the session's text back over the undecodable bytes.
    EXPECT_EQ(readFile(note), "# Note\n");
    // The undecodable bytes are kept beside the note as note.not-utf8-<something>.md; exactly one
    // such copy is expected.
    const QStringList notes = QDir(outside("")).entryList({"note.not-utf8-*.md"}, QDir::Files);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(readFile(outside(notes[0])), "# Note\n\ncaf\xe9\n");
    EXPECT_TRUE(model.piece().closeExternalFile());

    model.piece().selectPiece(walk.id);
    model::EditorSession *session = model.piece().session();
    ASSERT_NE(session, nullptr);
    const QString post = QDir(*PostStore::folderPath(walk.id, home)).filePath(PostStore::kPostFileName);
    // Everything before the first '#', which here is the front matter ahead of the "# Walk"
    // heading, so only the body is replaced below.
    const QByteArray block = readFile(post).split('#').first();
    writeFile(post, block + "# Walk\n\nWe walked to the caf\xe9.\n");
    ASSERT_TRUE(spinUntil([&] { return session->conflictAlert(); }));
    EXPECT_TRUE(session->diskNotUtf8());
    // listed() rescans, and the piece stays out of the list while its file is not UTF-8.
    EXPECT_FALSE(listed("Walk"));
    session->keepLocal();
    EXPECT_FALSE(session->conflictAlert());
    // Keep Local restored the session's body under the same front matter.
    EXPECT_EQ(readFile(post), block + "# Walk\n\nWe walked.\n");
    EXPECT_TRUE(listed("Walk"));
}

TEST_F(PostsModelOutside, AnEditedDraftIsKeptWhenAnOutsideFileOpens)
{
    const QString note = writeFile(outside("note.md"), "# Note\n");
    // The draft is only in memory: it has no piece on disk before the outside file opens.
    model.piece().newPostDraft();
    model.piece().setDraftText("# Kept draft\n\nWords.\n");
    model.piece().openExternalFile(url(note));

    EXPECT_EQ(model.library().lastError(), std::nullopt);
    // The draft was saved as a piece and then cleared, and no error was reported.
    EXPECT_EQ(model.piece().draft(), std::nullopt);
    EXPECT_EQ(model.piece().session(), nullptr);
    ASSERT_NE(model.piece().externalSession(), nullptr);
    const std::optional<Post> kept = listed("Kept draft");
    ASSERT_TRUE(kept);
    // endsWith, because the store puts front matter ahead of the draft's text.
    EXPECT_TRUE(postBytes(*kept).endsWith("# Kept draft\n\nWords.\n"));
}

TEST_F(PostsModelOutside, ImportedFilesArriveAsNewFirstDraftPosts)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        Post::Origin origin;
        QByteArray expected;
    };
    // The cases cover three import rules. type and pass_state are restamped to post and First
    // Draft, origin is set to the import's origin, and other keys such as tags keep their place.
    // Front matter is added when missing. A byte-order mark is dropped and every line end becomes
    // LF.
    const std::vector<Case> cases{
        {"restamped, other keys kept",
         "---\ntype: outline\npass_state: Pass-2 Done\ntags: walking\norigin: writer\n---\n# Restamped\n",
         Post::Origin::ai, "---\ntype: post\npass_state: First Draft\ntags: walking\norigin: ai\n---\n# Restamped\n"},
        {"no front matter", "# Bare\n\nText.\n", Post::Origin::writer,
         "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Bare\n\nText.\n"},
        // Written with one line end, LF, a lone CR included.
        {"byte-order mark, CR LF and a lone CR", "\xEF\xBB\xBF# Windows\r\n\r\nOne\rends.\r\n", Post::Origin::writer,
         "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Windows\n\nOne\nends.\n"},
    };
    for (const Case &c : cases) {
        // Selecting Walk each round puts every import into Essays, the selected piece's project.
        model.piece().selectPiece(walk.id);
        // The case name becomes the file name, spaces included.
        const QString file = writeFile(outside(QString("%1.md").arg(c.name)), c.bytes);
        model.piece().setPendingImportURLs(QList<QUrl>{url(file)});
        model.piece().importPendingFiles(c.origin);
        EXPECT_EQ(model.library().lastError(), std::nullopt) << c.name;
        // Importing consumes the pending list and opens the new piece in a session.
        EXPECT_EQ(model.piece().pendingImportURLs(), std::nullopt) << c.name;
        ASSERT_TRUE(model.piece().selectedPostID()) << c.name;
        EXPECT_TRUE(model.piece().isSessionOpen(*model.piece().selectedPostID())) << c.name;
        Post imported;
        // A Post with only its id set is enough for postBytes, which looks the folder up by id.
        imported.id = *model.piece().selectedPostID();
        EXPECT_EQ(postBytes(imported), c.expected) << c.name;
        // The piece goes into the selected piece's project.
        EXPECT_TRUE(PostStore::folderPath(imported.id, home)->contains("/projects/Essays/")) << c.name;
        // The source file is left exactly as it was.
        EXPECT_EQ(readFile(file), c.bytes) << c.name;
    }
}

TEST_F(PostsModelOutside, OfTwoImportsTheBadOneFailsAndTheGoodOneOpens)
{
    const QString good = writeFile(outside("good.md"), "# Same\n\nFirst.\n");
    const QString twin = writeFile(outside("twin.md"), "# Same\n\nSecond.\n");
    const QString bad = writeFile(outside("bad.md"), "\xff\xfe bytes\n");
    QString readError;
    try {
        // The expected message is taken from readOutsideFile itself rather than written out here;
        // if it did not throw, readError stays empty and the assert below stops the test.
        model::EditorSession::readOutsideFile(bad);
    } catch (const foundation::fs::FileError &error) {
        readError = error.message();
    }
    ASSERT_FALSE(readError.isEmpty());

    model.piece().setPendingImportURLs(QList<QUrl>{url(good), url(twin), url(bad)});
    model.piece().importPendingFiles(Post::Origin::writer);
    // Only the failing file is reported, prefixed with its name; the two good imports went ahead.
    EXPECT_EQ(model.library().lastError(), "Import failed — bad.md: " + readError);
    // The same first line gives the second piece the next free name, and the
    // last one imported is open.
    EXPECT_EQ(model.piece().selectedPostID(), "same-2");
    EXPECT_TRUE(model.piece().isSessionOpen("same-2"));
    EXPECT_EQ(model.piece().session()->text(), "# Same\n\nSecond.\n");
    EXPECT_TRUE(PostStore::folderPath("same", home));
}

TEST_F(PostsModelOutside, RefusedImportsConsumeTheListAndWriteNothing)
{
    const QString file = writeFile(outside("a.md"), "# A\n");
    // The listing of projects before the refused import, to prove afterwards that nothing was
    // added.
    const QStringList before = testsupport::entries(home + "/projects");

    // A project name that would leave projects/.
    model.piece().setPendingProject("../Escape");
    model.piece().setPendingImportURLs(QList<QUrl>{url(file)});
    model.piece().importPendingFiles(Post::Origin::writer);
    EXPECT_EQ(model.library().lastError(),
              library::StoreError::description(library::StoreError::Code::fileWriteInvalidFileName));
    EXPECT_EQ(model.piece().pendingImportURLs(), std::nullopt);
    EXPECT_EQ(testsupport::entries(home + "/projects"), before);
    // Only Home and Outside sit in the temporary directory, so the ../ name created no folder
    // beside projects either.
    EXPECT_EQ(testsupport::entries(dir.path()).size(), 2); // Home and Outside

    // No library open.
    PostsLibrary noLibrary;
    // This OpenPiece is bound to a library that never started watching a Home.
    OpenPiece closed{noLibrary};
    closed.setPendingImportURLs(QList<QUrl>{url(file)});
    closed.importPendingFiles(Post::Origin::writer);
    EXPECT_EQ(noLibrary.lastError(), PostsLibrary::noLibraryMessage);
    // A refusal consumes the pending list just as a success does.
    EXPECT_EQ(closed.pendingImportURLs(), std::nullopt);

    // Cancelled.
    closed.setPendingImportURLs(QList<QUrl>{url(file)});
    // Cancelling drops the list without importing anything.
    closed.clearPendingImports();
    EXPECT_EQ(closed.pendingImportURLs(), std::nullopt);
}

} // namespace
