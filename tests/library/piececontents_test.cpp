/*
 * Exercises the per-piece store: reading post.md into type, pass state, origin and body; rewriting
 * the body and front-matter keys; pass snapshots, research notes, cursor state and copied images;
 * and clearing leftovers of interrupted atomic saves. Each test runs in a fixture sandbox under
 * the test HOME, with Home and a sibling outside folder, so a write that escapes the piece shows
 * in outside. Hooks in foundation::fs::detail act at chosen moments of an atomic write (naming,
 * creating and syncing the temp), and each test sets them back to nullptr so later writes run
 * unhooked. Tests that must change the user or the memory limit run that work through inChild and
 * check the status it returns.
 */
#include "library/piececontents.h"

#include "capturedlog.h"
#include "foundation/dates.h"
#include "foundation/fs.h"
#include "library/frontmatter.h"
#include "library/piecefolder.h"
#include "library/postscan.h"
#include "library/poststore.h"
#include "review/learnings.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using foundation::fs::FileError;
using library::PassKind;
using library::Post;
using library::StoreError;
namespace PostStore = library::PostStore;

using testsupport::entries;
using testsupport::inChild;
using testsupport::modeOf;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;

namespace {

using namespace Qt::StringLiterals;

// Uses lstat, so a link's own inode is reported, and 0 stands for a failed lookup. Tests compare
// inodes to tell a file replaced by a new one from one left alone.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Sets both access and modification time to the given second. AT_SYMLINK_NOFOLLOW stamps a link
// itself, not its target, which the leftover test needs for its link case.
void setModificationTime(const QString &path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Root passes file-mode checks, so the permission test must tell when it runs as root.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// A sandbox in the test HOME with the Home inside it, so that anything written
// outside the Home shows.
class PieceContents : public ::testing::Test {
protected:
    // home and outside are siblings inside the sandbox, so outside staying empty shows that a
    // write did not leave the Home.
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        home = m_sandbox.path() + "/Home";
        outside = m_sandbox.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    // projects/Essays/<id>/post.md; answers the piece folder.
    QString piece(const QString &id, const QString &text = "---\ntype: post\n---\n# Title\n")
    {
        // Tests call this again with the same id to give the piece new text between cases.
        const QString folder = home + "/projects/Essays/" + id;
        writeFile(folder + "/post.md", text.toUtf8());
        return folder;
    }

    QString post(const QString &id) const { return home + "/projects/Essays/" + id + "/post.md"; }

    // QTemporaryDir fills in the XXXXXX part for a unique name and removes the folder when the
    // fixture is destroyed.
    QTemporaryDir m_sandbox{testsupport::tempHome() + "/piececontents-XXXXXX"};
    QString home;
    QString outside;
};

// --- Reading ------------------------------------------------------------------------

TEST_F(PieceContents, ReadPieceGivesFlagsAndBody)
{
    // Exact raw values map to their enums, and the body is everything after the block's closing
    // line.
    const QString folder = piece("a", "---\ntype: outline\npass_state: Pass-1 Done\norigin: ai\n---\n- one\n");
    const auto read = PostStore::readPiece("a", home);
    EXPECT_EQ(read.folder, folder);
    EXPECT_EQ(read.type, Post::ContentType::outline);
    EXPECT_EQ(read.passState, Post::PassState::pass1Done);
    EXPECT_EQ(read.origin, Post::Origin::ai);
    EXPECT_EQ(read.body, "- one\n");

    // Values that do not match exactly, such as a capital Outline or a bare done, fall back to
    // post and firstDraft. An absent origin gives writer.
    piece("b", "---\ntype: Outline\npass_state: done\n---\nbody");
    const auto defaults = PostStore::readPiece("b", home);
    EXPECT_EQ(defaults.type, Post::ContentType::post);
    EXPECT_EQ(defaults.passState, Post::PassState::firstDraft);
    EXPECT_EQ(defaults.origin, Post::Origin::writer);
}

TEST_F(PieceContents, ReadPieceReportsTheRealFailure)
{
    // A missing folder and a folder with no post.md both come out of readPiece as
    // fileReadNoSuchFile.
    try {
        PostStore::readPiece("missing", home);
        FAIL() << "no error";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.code(), StoreError::Code::fileReadNoSuchFile);
    }

    QDir().mkpath(home + "/projects/Essays/empty");
    try {
        PostStore::readPiece("empty", home);
        FAIL() << "no error";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.code(), StoreError::Code::fileReadNoSuchFile);
    }

    // Read in its folder, any other failure is reported as what it is, not
    // as a missing file. By name alone, such a folder is no piece, as the
    // scan lists none.
    piece("latin1");
    writeFile(post("latin1"), "---\ntype: post\n---\ncaf\xe9\n");
    piece("folder");
    QFile::remove(post("folder"));
    QDir().mkpath(post("folder"));
    piece("link");
    QFile::remove(post("link"));
    ASSERT_TRUE(QFile::link(post("latin1"), post("link")));
    // Each id is paired with the errno readPieceIn must report: EILSEQ for bytes that are not
    // UTF-8, EINVAL for a folder where post.md should be, and ELOOP for post.md as a link.
    // readPiece looks pieces up by name and calls all three missing, and readText gives nothing.
    const std::pair<const char *, int> failures[] = {{"latin1", EILSEQ}, {"folder", EINVAL}, {"link", ELOOP}};
    for (const auto &[id, code] : failures) {
        try {
            PostStore::readPieceIn(home + "/projects/Essays/" + id);
            ADD_FAILURE() << id << ": no error";
        } catch (const FileError &error) {
            EXPECT_EQ(error.code(), code) << id;
        }
        try {
            PostStore::readPiece(id, home);
            ADD_FAILURE() << id << ": no error";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.code(), StoreError::Code::fileReadNoSuchFile) << id;
        }
        EXPECT_FALSE(PostStore::readText(id, home)) << id;
    }
    // The text with the bad byte is not rewritten.
    EXPECT_THROW(PostStore::writeTextIn(library::PieceFolder(home + "/projects/Essays/latin1"), "new"), FileError);
    EXPECT_EQ(readFile(post("latin1")), "---\ntype: post\n---\ncaf\xe9\n");
}

TEST_F(PieceContents, ReadPieceReportsAPermissionFailure)
{
    const QString folder = piece("locked");
    ASSERT_EQ(::chmod(QFile::encodeName(post("locked")).constData(), 0), 0);
    // Root ignores permissions, so the reader runs in a child that drops to an
    // unprivileged user; every folder from the temp folder down to the piece
    // lets that user through meanwhile.
    QList<std::pair<QByteArray, mode_t>> opened;
    // Walks from the piece folder up through each parent still under the temp path. It records
    // each mode for restoring later and opens it to 0755, so the unprivileged child can pass
    // through.
    for (QString step = folder; step.startsWith(QDir::tempPath() + "/"); step = QFileInfo(step).path()) {
        const QByteArray name = QFile::encodeName(step);
        opened.append({name, modeOf(step)});
        ASSERT_EQ(::chmod(name.constData(), 0755), 0) << step.toStdString();
    }
    // The child's return value becomes status. 200 and 201 mark a failed setup, 202 a permission
    // failure reported as a missing file, 203 any other exception and 0 no error at all. Only the
    // errno EACCES carried by FileError passes.
    const int status = inChild([&] {
        if (runningAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 200;
        if (runningAsRoot() || ::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0
            || ::access(QFile::encodeName(post("locked")).constData(), R_OK) == 0)
            return 201; // the folder must be reachable and only post.md unreadable
        try {
            PostStore::readPieceIn(folder);
        } catch (const FileError &error) {
            return error.code();
        } catch (const StoreError &) {
            return 202; // reported as a missing file
        } catch (...) {
            return 203;
        }
        return 0;
    });
    // Modes are put back before the check, so a failing expectation does not leave the folders
    // open.
    for (const auto &[name, mode] : opened)
        ::chmod(name.constData(), mode);
    EXPECT_EQ(status, EACCES);
}

TEST_F(PieceContents, LargePostsHaveNoSizeLimit)
{
    // 17 × 1024 × 1024 bytes of one letter. Any read cap below that size would shorten the body,
    // the rewritten text or the snapshot.
    const QByteArray body(17 * 1024 * 1024, 'a');
    piece("big", "---\ntype: post\n---\n");
    writeFile(post("big"), "---\ntype: post\n---\n" + body);
    EXPECT_EQ(PostStore::readPiece("big", home).body.size(), body.size());
    PostStore::writeText("big", "short", home);
    // writeText also adds the pass_state and origin keys the block lacked, with their defaults,
    // before the closing line.
    EXPECT_EQ(readText(post("big")), "---\ntype: post\npass_state: First Draft\norigin: writer\n---\nshort");

    PostStore::writePassSnapshot("big", PassKind::pass1, QString::fromLatin1(body), home);
    const auto latest = PostStore::latestPassSnapshot("big", home);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->text.size(), body.size());
}

TEST_F(PieceContents, ReadTextGivesBodyOrWholeTextOrNone)
{
    piece("a", "---\ntype: post\n---\nbody\n");
    piece("b", "no block\n");
    // A post.md with no front-matter block is returned whole as its body, and a missing piece
    // gives no value.
    EXPECT_EQ(PostStore::readText("a", home), "body\n");
    EXPECT_EQ(PostStore::readText("b", home), "no block\n");
    EXPECT_FALSE(PostStore::readText("c", home));
}

// --- Writing the body -----------------------------------------------------------------

TEST_F(PieceContents, WriteTextKeepsTheFrontMatter)
{
    struct Case {
        const char *before;
        const char *body;
        const char *after;
    };
    // With no block, a fresh one with the three default keys is written. An existing block keeps
    // its other keys in place, sets type to post when the stored value is not exact, and gains any
    // missing keys before its closing line. A body starting with a blank line is kept as given,
    // and blank lines before the opening line are dropped.
    const Case cases[] = {
        {"# Old\n", "# New\n", "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# New\n"},
        {"---\ntitle: x\ntype: Outline\nmicropub_url: https://e.example/p\n---\nold", "new",
         "---\ntitle: x\ntype: post\nmicropub_url: https://e.example/p\npass_state: First Draft\norigin: writer\n---\nnew"},
        {"---\ntype: outline\npass_state: Pass-2 Done\norigin: ai\n---\nold", "\nleading blank\n",
         "---\ntype: outline\npass_state: Pass-2 Done\norigin: ai\n---\n\nleading blank\n"},
        {"\n\n---\ntype: post\npass_state: First Draft\norigin: writer\n---\nold", "new",
         "---\ntype: post\npass_state: First Draft\norigin: writer\n---\nnew"},
    };
    for (const Case &c : cases) {
        piece("p", c.before);
        PostStore::writeText("p", c.body, home);
        EXPECT_EQ(readText(post("p")), c.after) << c.before;
        // The same bytes through the folder itself.
        piece("p", c.before);
        // folderPath answers an optional, and dereferencing it relies on piece p having just been
        // written.
        const library::PieceFolder folder(*PostStore::folderPath("p", home));
        EXPECT_EQ(PostStore::writeTextIn(folder, c.body), PostStore::TextWrite::written);
        EXPECT_EQ(readText(folder.postFile()), c.after) << c.before;
    }
    // Both routes refuse a missing piece with StoreError rather than creating it.
    EXPECT_THROW(PostStore::writeText("missing", "x", home), StoreError);
    EXPECT_THROW(PostStore::writeTextIn(library::PieceFolder(home + "/projects/Essays/missing"), "x"), StoreError);
}

TEST_F(PieceContents, WriteTextInReplacesOnlyThePostItReadAndWritesUnderOwnFrontMatterChanges)
{
    using Write = PostStore::TextWrite;
    struct Case {
        const char *name;
        bool refuse;
        const char *meanwhile; // post.md written between the read and the swap
        Write result;
        const char *after;
    };
    const char *before = "---\ntype: post\n---\nold\n";
    // The callback gets the body read from disk and returns whether to refuse. In the meanwhile
    // cases it rewrites post.md on its first call. The write must then tell a change in the front
    // matter alone, which it merges under the new body, from a changed body, which it leaves as
    // changedMeanwhile.
    const Case cases[] = {
        {"refused", true, nullptr, Write::refused, before},
        {"unchanged", false, nullptr, Write::written,
         "---\ntype: post\npass_state: First Draft\norigin: writer\n---\nnew\n"},
        {"front matter changed", false, "---\ntype: post\nmicropub_url: https://e.example/p\n---\nold\n",
         Write::written,
         "---\ntype: post\nmicropub_url: https://e.example/p\npass_state: First Draft\norigin: writer\n---\nnew\n"},
        {"body changed", false, "---\ntype: post\n---\nsaved elsewhere\n", Write::changedMeanwhile,
         "---\ntype: post\n---\nsaved elsewhere\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        piece("p", before);
        const library::PieceFolder folder(*PostStore::folderPath("p", home));
        QStringList seen;
        const Write result = PostStore::writeTextIn(folder, "new\n", [&](const QString &disk) {
            seen << disk;
            if (c.meanwhile && seen.size() == 1)
                foundation::fs::atomicWrite(folder.postFile(), c.meanwhile);
            return c.refuse;
        });
        EXPECT_EQ(result, c.result);
        // Whatever happens later, the first call sees the body as it was before any interference.
        EXPECT_EQ(seen.first(), "old\n");
        EXPECT_EQ(readText(folder.postFile()), c.after);
    }
}

// A post.md another program saved as bytes that are no UTF-8 text: they
// are kept beside it byte for byte under a name of their own, never over a
// file there, and the writer's text goes in its place under the block last
// read; a newer save meanwhile stays, and so does nothing of this one.
TEST_F(PieceContents, WriteTextAsideKeepsTheBytesBesideAndWritesUnderTheLastBlock)
{
    using Kept = foundation::fs::KeptAside::Kind;
    const QDateTime day(QDate(2025, 6, 2), QTime(9, 0));
    const QString lastBlock = "---\ntitle: Caf\u00e9\ntags: a, b\ntype: post\npass_state: Pass-1 Done\n---\n";
    const QByteArray theirs = "---\ntitle: Caf\xe9\n---\nMine.\nCaf\xe9 outside line.\n";
    struct Case {
        const char *name;
        QByteArray disk;
        bool saveMeanwhile; // another save lands once the bytes are kept
        Kept kind;
    };
    const Case cases[] = {
        {"not UTF-8", theirs, false, Kept::replaced},
        {"UTF-8 text after all", "---\ntype: post\n---\nTheirs.\n", false, Kept::unneeded},
        {"another save meanwhile", theirs, true, Kept::changedMeanwhile},
    };
    // The hook takes no captures, so its counter and target path live in statics, reset for each
    // case.
    static int temps = 0;
    static QString postFile;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = piece("p", "x");
        writeFile(folder + "/post.md", c.disk);
        // A copy of the same second is there already: never written over.
        writeFile(folder + "/post.not-utf8-20250602-090000.md", "older");
        postFile = folder + "/post.md";
        temps = 0;
        if (c.saveMeanwhile)
            foundation::fs::detail::setTempCreatedHook([](const QString &) {
                // The second temp is the new post.md's: the bytes are kept.
                if (++temps == 2)
                    writeFile(postFile, "saved elsewhere\n");
            });
        // The kept name is post.not-utf8- plus the day's stamp; that name is taken, so the bytes
        // go to its -2 form. When the disk text is UTF-8 after all, nothing is kept. When a save
        // lands as the second temp appears, that save stays.
        const foundation::fs::KeptAside kept =
            PostStore::writeTextAside(library::PieceFolder(folder), lastBlock, "Mine. Typed.\n", day);
        foundation::fs::detail::setTempCreatedHook(nullptr);
        EXPECT_EQ(kept.kind, c.kind);
        EXPECT_EQ(readFile(folder + "/post.not-utf8-20250602-090000.md"), "older");
        switch (c.kind) {
        case Kept::replaced:
            EXPECT_EQ(kept.keptName, "post.not-utf8-20250602-090000-2.md");
            EXPECT_EQ(readFile(folder + "/" + kept.keptName), theirs);
            // The rebuilt file takes the last block read, adds origin: writer before its closing
            // line, and puts the typed text under it.
            EXPECT_EQ(readText(folder + "/post.md"), "---\ntitle: Café\ntags: a, b\ntype: post\npass_state: Pass-1 "
                                                     "Done\norigin: writer\n---\nMine. Typed.\n");
            break;
        case Kept::unneeded: EXPECT_EQ(readFile(folder + "/post.md"), c.disk); break;
        case Kept::changedMeanwhile: EXPECT_EQ(readFile(folder + "/post.md"), "saved elsewhere\n"); break;
        }
        if (c.kind != Kept::replaced) {
            // Outside the replaced case, only the two files put there remain, so no copy or temp
            // was left behind.
            EXPECT_EQ(entries(folder), (QStringList{"post.md", "post.not-utf8-20250602-090000.md"}));
        }
        // Removed so that the next case's files and listing start from nothing.
        QDir(folder).removeRecursively();
    }
    // A missing piece folder is refused with StoreError.
    EXPECT_THROW(PostStore::writeTextAside(library::PieceFolder(home + "/projects/Essays/missing"), lastBlock, "x"),
                 StoreError);
}

// Every write into a piece goes through the folder checked, held open:
// should another program put another piece's folder, or a link out of the
// Home, at its path between the check and the write (the switch between
// them), the write lands in the piece's own folder, wherever that went, and
// nowhere else.
TEST_F(PieceContents, EveryWriteGoesThroughTheFolderItChecked)
{
    const QString front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
    const QDateTime day(QDate(2025, 6, 2), QTime(9, 0));
    const QString image = m_sandbox.path() + "/a.png";
    writeFile(image, "png");
    using Folder = library::PieceFolder;
    // Each entry names the write, the file it changes inside the piece folder, and the type the
    // piece starts as. The conversion needs an outline so that it has something to change.
    struct Write {
        const char *what;
        std::function<void(const Folder &)> write;
        QString file; // what it writes, in the piece folder
        QString type = "post";
    };
    const Write writes[] = {
        {"the text",
         [](const Folder &f) { EXPECT_EQ(PostStore::writeTextIn(f, "Mine, saved.\n"), PostStore::TextWrite::written); },
         "post.md"},
        {"the cursor",
         [](const Folder &f) {
             PostStore::writeCursorStateIn(f, {3, 0, 0});
         },
         ".pennora-state.json"},
        {"a Pass snapshot", [](const Folder &f) { PostStore::writePassSnapshotIn(f, PassKind::pass1, "Mine.\n"); },
         "passes/pass-1.md"},
        {"a research note",
         [&](const Folder &f) {
             EXPECT_EQ(PostStore::writeResearchNoteIn(f, "Tides", "u", "", "", day), "20250602-tides.md");
         },
         "research/20250602-tides.md"},
        {"the draft statistics", [](const Folder &f) { EXPECT_TRUE(PostStore::writeDraftStatsIn(f, "Mine.\n")); },
         "post.md"},
        {"the pass state", [&](const Folder &f) { PostStore::advancePassStateIn(f, PassKind::pass1, home, {}); },
         "post.md"},
        {"a publish URL", [](const Folder &f) { PostStore::recordMicropubURLIn(f, "https://blog.example/1"); },
         "post.md"},
        {"a conversion", [](const Folder &f) { PostStore::rewriteAsPostIn(f, false); }, "post.md", "outline"},
        {"an image",
         [&](const Folder &f) { EXPECT_EQ(PostStore::ingestImage(QUrl::fromLocalFile(image), f), "assets/a.png"); },
         "assets/a.png"},
    };
    const QString mine = home + "/projects/Essays/mine";
    const QString moved = home + "/projects/Essays/mine-moved";
    const QString theirs = home + "/projects/Essays/theirs";
    // Runs every write twice: once with another piece's folder moved to mine's path, and once with
    // a link to outside put there.
    for (const bool link : {false, true}) {
        for (const Write &w : writes) {
            SCOPED_TRACE(std::string(w.what)
                         + (link ? ", a link put in its place" : ", another piece put in its place"));
            ASSERT_TRUE(QDir(home + "/projects").removeRecursively());
            piece("mine", QString(front).replace("type: post", "type: " + w.type) + "Mine.\n");
            piece("theirs", front + "Theirs.\n");
            // Folder::at checks the folder and holds it, and each write is handed this held
            // folder, not the path.
            const Folder checked = Folder::at(mine);
            const QByteArray before = readFile(mine + "/" + w.file);
            // WhenFolderHeld runs the swap once the store holds the folder. mine moves to
            // mine-moved, and theirs or a link to outside takes its path.
            const testsupport::WhenFolderHeld swap([&](const QString &) {
                ASSERT_TRUE(testsupport::replaceFolder(mine, moved, link ? outside : theirs, link));
            });
            w.write(checked);
            EXPECT_TRUE(swap.ran());
            // The change shows in mine-moved, the folder actually held. Outside stays empty, and
            // theirs, now at mine's path, keeps its one untouched post.md.
            EXPECT_NE(readFile(moved + "/" + w.file), before);
            EXPECT_EQ(entries(outside), QStringList());
            if (!link) {
                EXPECT_EQ(entries(mine), QStringList{"post.md"});
                EXPECT_EQ(readText(mine + "/post.md"), front + "Theirs.\n");
            }
        }
    }
}

TEST_F(PieceContents, PostKeepsItsModeThroughEveryWrite)
{
    piece("p", "---\ntype: post\n---\nA a a a.\n");
    const QString path = post("p");
    // 0640 is set so that a rewrite that does not carry the old mode over to the new file shows.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    PostStore::writeText("p", "a a a a.\n", home);
    EXPECT_EQ(modeOf(path), 0640u) << "writeText";
    PostStore::recordMicropubURL("p", "https://blog.example/p", home);
    EXPECT_EQ(modeOf(path), 0640u) << "recordMicropubURL";
    EXPECT_TRUE(PostStore::writeDraftStats("p", "a a a a.", home));
    EXPECT_EQ(modeOf(path), 0640u) << "writeDraftStats";
    PostStore::advancePassState("p", PassKind::pass1, home, {});
    EXPECT_EQ(modeOf(path), 0640u) << "advancePassState";
    PostStore::rewriteAsPost("p", false, home);
    EXPECT_EQ(modeOf(path), 0640u) << "rewriteAsPost";
}

// --- Leftovers of interrupted saves ------------------------------------------------------------

QString g_tempSeen;

TEST_F(PieceContents, TheNamesOfRealTempFilesAreRecognised)
{
    piece("p");
    // A short name and one long enough that the temp's name is cut.
    for (const QString &target : {post("p"), outside + "/" + QString(120, QChar(0xe9))}) {
        g_tempSeen.clear();
        // The hook records the temp path atomicWrite really creates, so the recogniser is checked
        // against real names. These include one cut short for a long target.
        foundation::fs::detail::setTempCreatedHook([](const QString &temp) { g_tempSeen = temp; });
        foundation::fs::atomicWrite(target, "text");
        foundation::fs::detail::setTempCreatedHook(nullptr);
        ASSERT_FALSE(g_tempSeen.isEmpty());
        EXPECT_TRUE(foundation::fs::isAtomicWriteTempName(QFileInfo(g_tempSeen).fileName()))
            << g_tempSeen.toStdString();
    }
}

TEST_F(PieceContents, OnlyOldLeftoversOfInterruptedSavesAreRemoved)
{
    const QString folder = piece("p");
    const time_t now = ::time(nullptr);
    // Two hours back, past the one-hour age under which a leftover is left alone.
    const time_t old = now - 2 * 60 * 60;
    const auto file = [&](const QString &name, time_t when) {
        writeFile(folder + "/" + name, "an interrupted save");
        setModificationTime(folder + "/" + name, when);
    };
    // The two names that must go are a dot, the target's name, .tmp- and sixteen lowercase hex
    // digits. The near misses below differ in letter case, digit count or a digit, a leading dot,
    // an empty target name, the separator or an extra suffix, and all must stay.
    const QStringList removed{".post.md.tmp-0123456789abcdef", "..pennora-state.json.tmp-00000000000000ff"};
    for (const QString &name : removed)
        file(name, old);
    // A leftover of post.md goes only when it holds what post.md holds.
    writeFile(folder + "/.post.md.tmp-0123456789abcdef", readFile(post("p")));
    setModificationTime(folder + "/.post.md.tmp-0123456789abcdef", old);
    // Near misses of the name, old as they are.
    for (const char *name :
         {".post.md.tmp-0123456789ABCDEF", ".post.md.tmp-0123456789abcdeg", ".post.md.tmp-0123456789abcde",
          ".post.md.tmp-0123456789abcdef0", "post.md.tmp-0123456789abcdef", "..tmp-0123456789abcdef",
          ".post.md-tmp-0123456789abcdef", ".post.md.tmp-0123456789abcdef.md", "notes.md"})
        file(name, old);
    // Younger than an hour: possibly a save under way.
    file(".post.md.tmp-fedcba9876543210", now);
    // 50 × 60 = 3000 seconds back, under the hour, so this one stays too.
    file(".post.md.tmp-1111111111111111", now - 50 * 60);
    // A folder and a link of the name, and a leftover further down.
    writeFile(folder + "/.folder.md.tmp-0123456789abcdef/inside.md", "kept");
    setModificationTime(folder + "/.folder.md.tmp-0123456789abcdef", old);
    writeFile(outside + "/target.md", "kept");
    // A link with a leftover's name is neither removed nor followed, so its outside target keeps
    // its text.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/target.md").constData(),
                        QFile::encodeName(folder + "/.link.md.tmp-0123456789abcdef").constData()),
              0);
    setModificationTime(folder + "/.link.md.tmp-0123456789abcdef", old);
    file("cards/.card.json.tmp-0123456789abcdef", old);

    // The expected listing is taken before the cleanup: everything there minus the two names that
    // should go.
    QStringList kept = entries(folder);
    for (const QString &name : removed)
        kept.removeAll(name);
    PostStore::removeSaveLeftovers(folder);
    EXPECT_EQ(entries(folder), kept);
    EXPECT_EQ(readText(post("p")), "---\ntype: post\n---\n# Title\n");
    // The cleanup does not go into subfolders.
    EXPECT_EQ(entries(folder + "/cards"), QStringList{".card.json.tmp-0123456789abcdef"});
    EXPECT_EQ(readText(outside + "/target.md"), "kept");

    // A folder that is not there is passed over.
    PostStore::removeSaveLeftovers(home + "/projects/Essays/missing");
}

// A leftover of post.md that differs from it may be the only copy of a save
// (another program's, cut off while it was being put back): it is kept
// beside post.md under a conflict name, never removed, never over a file.
TEST_F(PieceContents, AnOldLeftoverOfPostMdThatDiffersIsKeptAsAConflictCopy)
{
    const QByteArray saved = "---\ntype: post\n---\n# Title\n";
    const QByteArray outsideSave = "---\ntype: post\n---\n# Title\n\nThe only copy of these words.\n";
    const time_t when = ::time(nullptr) - 2 * 60 * 60;
    // The conflict name carries the leftover's modification time as a local stamp, so it is built
    // from the same seconds.
    const QString stamp = foundation::dates::localStamp(QDateTime::fromSecsSinceEpoch(when), "yyyyMMdd-HHmmss");
    const QString conflict = "post.conflict-" + stamp + ".md";
    const QString leftover = ".post.md.tmp-0123456789abcdef";
    struct Case {
        const char *name;
        std::optional<QByteArray> post; // none: no post.md
        QByteArray left;                // the leftover's bytes
        QStringList taken;              // conflict names already there
        std::optional<QString> kept;    // where the leftover's bytes end up
    };
    // Same length as post.md with one byte changed, so a size comparison alone cannot match them.
    QByteArray sameSize = saved;
    sameSize[sameSize.size() - 2] = 'f';
    // Only a leftover equal to post.md is removed outright. Other bytes, empty ones included, go
    // to the conflict name, or to its -2 form when that is taken, or back to post.md when post.md
    // is gone.
    const Case cases[] = {
        {"same bytes", saved, saved, {}, std::nullopt},
        {"other bytes", saved, outsideSave, {}, conflict},
        {"same size, other bytes", saved, sameSize, {}, conflict},
        // A save cut off between moving post.md aside and linking its text in.
        {"post.md missing", std::nullopt, outsideSave, {}, "post.md"},
        {"conflict name taken", saved, outsideSave, {conflict}, "post.conflict-" + stamp + "-2.md"},
        {"empty leftover", saved, "", {}, conflict},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home + "/projects/Essays/piece-" + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.post)
            writeFile(folder + "/post.md", *c.post);
        for (const QString &name : c.taken)
            writeFile(folder + "/" + name, "someone else's");
        writeFile(folder + "/" + leftover, c.left);
        setModificationTime(folder + "/" + leftover, when);
        QStringList expected = entries(folder);
        expected.removeAll(leftover);
        // Expected afterwards: what was there, minus the leftover, plus wherever its bytes should
        // end up.
        if (c.kept)
            expected.append(*c.kept);
        expected.sort();

        testsupport::CapturedLog log;
        PostStore::removeSaveLeftovers(folder);
        QStringList now = entries(folder);
        now.sort();
        EXPECT_EQ(now, expected);
        if (c.post) {
            EXPECT_EQ(readFile(folder + "/post.md"), *c.post);
        }
        for (const QString &name : c.taken)
            EXPECT_EQ(readFile(folder + "/" + name), "someone else's");
        // A kept copy must be logged with its name and the piece folder, so that the writer can
        // find it.
        bool logged = false;
        for (const auto &line : log.lines)
            logged = logged || (c.kept && line.text.contains(*c.kept) && line.text.contains(folder));
        if (c.kept) {
            EXPECT_EQ(readFile(folder + "/" + *c.kept), c.left);
            EXPECT_TRUE(logged) << "the log names the copy kept";
        }
    }
}

// --- Cursor state ----------------------------------------------------------------------

TEST_F(PieceContents, CursorStateRoundTripsAsCompactJson)
{
    const QString folder = piece("p");
    // Arguments are location, length, piece, Home and offset. The JSON has its keys in
    // alphabetical order and no spaces.
    PostStore::writeCursorState(12, 3, "p", home, 40.5);
    EXPECT_EQ(readFile(folder + "/.pennora-state.json"),
              R"({"scrollOffset":40.5,"selectionLength":3,"selectionLocation":12})");
    EXPECT_EQ(PostStore::readCursorState("p", home), (PostStore::CursorState{12, 3, 40.5}));

    // Never throws, writes nothing for a missing piece or an unencodable offset.
    PostStore::writeCursorState(1, 0, "missing", home, 0);
    // NaN is no JSON number, so that write is dropped, as is the one for a missing piece, and the
    // earlier state stays.
    PostStore::writeCursorState(1, 0, "p", home, std::nan(""));
    EXPECT_EQ(PostStore::readCursorState("p", home), (PostStore::CursorState{12, 3, 40.5}));
}

TEST_F(PieceContents, CursorStateDecodingRefusesOtherShapes)
{
    // Refused: empty text, an array, an empty object, a fractional or string location, and a
    // missing scrollOffset. A whole number written as 2.0 is accepted, and an unknown key is
    // ignored.
    for (const char *json : {"", "[]", "{}", R"({"selectionLocation":1.5,"selectionLength":0,"scrollOffset":0})",
                             R"({"selectionLocation":"1","selectionLength":0,"scrollOffset":0})",
                             R"({"selectionLocation":1,"selectionLength":0})"})
        EXPECT_FALSE(PostStore::CursorState::decode(json)) << json;
    EXPECT_EQ(PostStore::CursorState::decode(R"({"selectionLocation":2.0,"selectionLength":0,"scrollOffset":7,"x":1})"),
              (PostStore::CursorState{2, 0, 7}));
}

// --- Front matter keys -------------------------------------------------------------------

TEST_F(PieceContents, MicropubURLIsRecordedInTheFrontMatter)
{
    // a has its key replaced in place. b had no block and gets one holding only micropub_url,
    // without the default keys writeText adds.
    piece("a", "---\ntype: post\nmicropub_url: https://old.example\n---\nbody");
    piece("b", "body");
    PostStore::recordMicropubURL("a", "https://blog.example/a", home);
    PostStore::recordMicropubURL("b", "https://blog.example/b", home);
    EXPECT_EQ(readText(post("a")), "---\ntype: post\nmicropub_url: https://blog.example/a\n---\nbody");
    EXPECT_EQ(readText(post("b")), "---\nmicropub_url: https://blog.example/b\n---\nbody");

    EXPECT_THROW(PostStore::recordMicropubURL("missing", "https://x.example", home), StoreError);
    // A line break would add a line of its own to the block.
    EXPECT_THROW(PostStore::recordMicropubURL("b", "https://x.example\npass_state: Pass-2 Done", home), FileError);
    // The refused URL left the file as it was.
    EXPECT_EQ(readText(post("b")), "---\nmicropub_url: https://blog.example/b\n---\nbody");
}

TEST_F(PieceContents, DraftStatsWrittenWithThreeDecimals)
{
    piece("p", "---\ntype: post\npass_state: First Draft\norigin: writer\n---\nold body\n");
    const QDateTime when(QDate(2025, 3, 14), QTime(9, 5, 0));
    ASSERT_TRUE(PostStore::writeDraftStats("p", "a a a a.", home, when));
    const QString text = readText(post("p"));
    // Ratios take three decimals, and 0.250 matches one distinct word among four. The capture time
    // is written as local time with no zone.
    EXPECT_TRUE(text.contains("\nstats_captured: 2025-03-14T09:05:00\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nstats_type_token_ratio: 0.250\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nstats_burstiness: -1.000\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("---\nold body\n"));
    // The stats keys must appear in this order, each later in the text than the one before.
    const QStringList keys{"stats_captured", "stats_burstiness", "stats_type_token_ratio", "stats_sentence_variation",
                           "stats_trigram_repetition"};
    qsizetype last = -1;
    for (const QString &key : keys) {
        const qsizetype at = text.indexOf("\n" + key + ": ");
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }

    // A later capture replaces the earlier one.
    ASSERT_TRUE(PostStore::writeDraftStats("p", "One two. Three four five six.", home, when.addDays(1)));
    const QString again = readText(post("p"));
    // A single stats_captured line remains, and it holds the new day.
    EXPECT_EQ(again.count("stats_captured"), 1);
    EXPECT_TRUE(again.contains("stats_captured: 2025-03-15T09:05:00\n"));
}

TEST_F(PieceContents, DraftStatsOnlyForUntouchedWriterDrafts)
{
    // Stats are refused, and the file left unchanged, for an ai origin, a pass already done, or an
    // outline. A bare body counts as an untouched writer draft and gets a block that starts with
    // the stats.
    for (const char *text :
         {"---\norigin: ai\n---\nbody", "---\npass_state: Pass-1 Done\n---\nbody", "---\ntype: outline\n---\n- x"}) {
        piece("p", text);
        EXPECT_FALSE(PostStore::writeDraftStats("p", "a a a a.", home)) << text;
        EXPECT_EQ(readText(post("p")), text);
    }
    EXPECT_FALSE(PostStore::writeDraftStats("missing", "a", home));
    piece("bare", "just a body");
    EXPECT_TRUE(PostStore::writeDraftStats("bare", "a", home));
    EXPECT_TRUE(readText(post("bare")).startsWith("---\nstats_captured: "));
}

// --- Pass state -----------------------------------------------------------------------------

TEST_F(PieceContents, AdvancingThePassStateNeverLowersIt)
{
    struct Case {
        const char *from;
        PassKind kind;
        Post::PassState to;
    };
    // The state only rises, so pass1 on Pass-2 Done stays Pass-2 Done.
    const Case cases[] = {
        {"First Draft", PassKind::pass1, Post::PassState::pass1Done},
        {"Pass-1 Done", PassKind::pass1, Post::PassState::pass1Done},
        {"Pass-2 Done", PassKind::pass1, Post::PassState::pass2Done},
        {"First Draft", PassKind::pass2, Post::PassState::pass2Done},
        {"Pass-2 Done", PassKind::pass2, Post::PassState::pass2Done},
    };
    for (const Case &c : cases) {
        piece("p", "---\ntitle: t\npass_state: " + QString::fromUtf8(c.from) + "\norigin: ai\n---\nbody\n");
        // A new inode shows that the file was replaced even when the state stays. The bump
        // callback runs once per call.
        const ino_t before = inodeOf(post("p"));
        int bumps = 0;
        const auto state =
            PostStore::advancePassState("p", c.kind, home, [&](const QString &, Post::ContentType) { ++bumps; });
        EXPECT_EQ(state, c.to) << c.from;
        EXPECT_EQ(readText(post("p")), "---\ntitle: t\npass_state: " + c.to.rawValue() + "\norigin: ai\n---\nbody\n");
        // Rewritten and counted even when the state stays.
        EXPECT_NE(inodeOf(post("p")), before) << c.from;
        EXPECT_EQ(bumps, 1) << c.from;
    }
}

TEST_F(PieceContents, AdvancingThePassStateCountsThePassOnTheClock)
{
    piece("essay", "# Essay\n");
    piece("plan", "---\ntype: outline\n---\n- a\n");
    // The clock counts passes under the Home by content type. Two pass1 runs on one post count
    // twice, though its state moves once.
    const PostStore::PassCountBump bump = review::LearningPassClock::bumpPassCount;

    EXPECT_EQ(PostStore::advancePassState("essay", PassKind::pass1, home, bump), Post::PassState::pass1Done);
    EXPECT_EQ(PostStore::advancePassState("essay", PassKind::pass1, home, bump), Post::PassState::pass1Done);
    EXPECT_EQ(PostStore::advancePassState("plan", PassKind::pass2, home, bump), Post::PassState::pass2Done);

    const auto counts = review::LearningPassClock::readPassCounts(home);
    EXPECT_EQ(counts.value("posts"), 2);
    EXPECT_EQ(counts.value("outlines"), 1);
    // No block before: the three keys are written above the body.
    EXPECT_EQ(readText(post("essay")), "---\ntype: post\npass_state: Pass-1 Done\norigin: writer\n---\n# Essay\n");
}

TEST_F(PieceContents, AdvancingThePassStateIgnoresAFailedCountButNotAFailedWrite)
{
    piece("p", "---\ntype: post\n---\nbody");
    // A count that throws is swallowed; the state still advances and is returned.
    const auto throwing = [](const QString &, Post::ContentType) { throw std::runtime_error("clock broken"); };
    EXPECT_EQ(PostStore::advancePassState("p", PassKind::pass1, home, throwing), Post::PassState::pass1Done);

    int bumps = 0;
    const auto counting = [&](const QString &, Post::ContentType) { ++bumps; };
    // A missing piece and a failed write both throw before any bump, so only successful writes are
    // counted.
    EXPECT_THROW(PostStore::advancePassState("missing", PassKind::pass1, home, counting), StoreError);
    // The temp file vanishes before it is renamed into place: the write fails.
    foundation::fs::detail::setTempCreatedHook([](const QString &temp) { QFile::remove(temp); });
    EXPECT_THROW(PostStore::advancePassState("p", PassKind::pass2, home, counting), FileError);
    foundation::fs::detail::setTempCreatedHook(nullptr);
    EXPECT_EQ(bumps, 0);
    // The earlier pass1 write stands, and the failed pass2 write changed nothing.
    EXPECT_EQ(readText(post("p")), "---\ntype: post\npass_state: Pass-1 Done\n---\nbody");
}

// --- Outline to post ----------------------------------------------------------------------------

TEST_F(PieceContents, RewriteAsPostChangesOnlyTheThreeKeys)
{
    // The writer's keys stay where they stand: a lost micropub_url would make
    // the next publish a second post.
    const QString outline = "---\ntype: outline\ntags: walks, rain\nmicropub_url: https://b.example/x\n"
                            "pass_state: Pass-1 Done\nslug: the-plan\norigin: ai\n---\n- Title\n  - Part\n";
    const QString block = "---\ntype: post\ntags: walks, rain\nmicropub_url: https://b.example/x\n"
                          "pass_state: Pass-1 Done\nslug: the-plan\norigin: ai\n---\n";
    piece("p", outline);
    // false keeps the body. true turns the list into headings, one level deeper per indent, and
    // drops the final newline.
    PostStore::rewriteAsPost("p", false, home);
    EXPECT_EQ(readText(post("p")), block + "- Title\n  - Part\n");

    piece("p", outline);
    PostStore::rewriteAsPost("p", true, home);
    EXPECT_EQ(readText(post("p")), block + "## Title\n### Part");

    // Missing keys are added before the closing line; no block gets a fresh one.
    piece("p", "---\ntype: outline\ntags: x\n---\n- A\n");
    PostStore::rewriteAsPost("p", false, home);
    EXPECT_EQ(readText(post("p")), "---\ntype: post\ntags: x\npass_state: First Draft\norigin: writer\n---\n- A\n");
    piece("p", "- A\n");
    PostStore::rewriteAsPost("p", false, home);
    EXPECT_EQ(readText(post("p")), "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n- A\n");

    EXPECT_THROW(PostStore::rewriteAsPost("missing", true, home), StoreError);
}

// --- Line ends --------------------------------------------------------------------------------------

// post.md saved with CR LF, CR alone or both is written back with one line
// end, LF, by every write of it: front matter and body alike, every word
// kept.
TEST_F(PieceContents, EveryWriteOfPostMdEndsItsLinesInLF)
{
    // Inputs: CR LF throughout, CR alone throughout, all three mixed, and no block with CR LF.
    const QByteArray inputs[] = {
        "---\r\ntype: post\r\npass_state: First Draft\r\norigin: writer\r\n---\r\n# Walk\r\n\r\nRain fell.\r\n",
        "---\rtype: post\rpass_state: First Draft\rorigin: writer\r---\r# Walk\r\rRain fell.\r",
        "---\ntype: post\r\npass_state: First Draft\rorigin: writer\n---\r\n# Walk\n\rRain fell.\r\n",
        "# Walk\r\n\r\nRain fell.\r\n",
    };
    struct Writer {
        const char *name;
        std::function<QString(const Post &)> write; // answers post.md's path afterwards
        QString words;                              // what post.md holds afterwards, besides the body's
    };
    // Finds the piece's folder by id, with an empty path when the id is not found.
    const auto at = [&](const Post &made) {
        return library::PieceFolder(PostStore::folderPath(made.id, home).value_or(QString()));
    };
    const Writer writers[] = {
        {"the editor's text",
         [&](const Post &made) {
             EXPECT_EQ(PostStore::writeTextIn(at(made), u"# Walk\r\n\r\nRain fell.\rTyped on.\n"_s),
                       PostStore::TextWrite::written);
             return at(made).postFile();
         },
         u"Typed on."_s},
        {"the published URL",
         [&](const Post &made) {
             PostStore::recordMicropubURLIn(at(made), u"https://blog.example/walk"_s);
             return at(made).postFile();
         },
         u"micropub_url: https://blog.example/walk"_s},
        {"the draft statistics",
         [&](const Post &made) {
             EXPECT_TRUE(PostStore::writeDraftStatsIn(at(made), u"Rain fell. Rain fell again."_s));
             return at(made).postFile();
         },
         u"stats_captured: "_s},
        {"the pass state",
         [&](const Post &made) {
             PostStore::advancePassStateIn(at(made), PassKind::pass1, home, {});
             return at(made).postFile();
         },
         u"pass_state: Pass-1 Done"_s},
        {"a conversion",
         [&](const Post &made) {
             PostStore::rewriteAsPostIn(at(made), false);
             return at(made).postFile();
         },
         u"type: post"_s},
        {"a retitle", [&](const Post &made) { return at(PostStore::renamePiece(made, u"Stroll"_s, home)).postFile(); },
         u"# Stroll"_s},
    };
    for (const Writer &w : writers) {
        for (const QByteArray &input : inputs) {
            SCOPED_TRACE(std::string(w.name) + ": "
                         + QByteArray(input).replace('\r', "\\r").replace('\n', "\\n").toStdString());
            // Each case makes a new piece and then overwrites its post.md with the raw bytes, so
            // each writer starts from the input's line ends.
            const Post made =
                PostStore::createPiece(u"# Walk\n"_s, u"Essays"_s, Post::ContentType::post, Post::Origin::writer, home);
            writeFile(at(made).postFile(), input);
            const QString after = readText(w.write(made));
            EXPECT_FALSE(after.contains(u'\r')) << after.toStdString();
            EXPECT_TRUE(after.contains(w.words)) << after.toStdString();
            // The blank line between heading and paragraph survives as two LFs, whatever the input
            // used.
            EXPECT_TRUE(after.contains(u"\n\nRain fell."_s)) << after.toStdString();
        }
    }
    // A new piece is written so too.
    const Post fresh = PostStore::createPiece(u"# Fresh\r\n\rWords.\r\n"_s, u"Essays"_s, Post::ContentType::post,
                                              Post::Origin::writer, home);
    EXPECT_EQ(readText(at(fresh).postFile()),
              u"---\ntype: post\npass_state: First Draft\norigin: writer\n---\n# Fresh\n\nWords.\n"_s);
}

// A lone CR ends a front matter line for every reader, as for every write:
// a stored post reads the same before and after a pass-state rewrite, and
// reading it writes nothing.
TEST_F(PieceContents, APostWithALoneCRReadsTheSameBeforeAndAfterAPassStateRewrite)
{
    const struct {
        const char *name;
        QByteArray bytes;
        library::Frontmatter matter;
        Post::ContentType type;
        QString title;
    } cases[] = {
        {"a lone CR in a block of LF lines",
         "---\nnote: kept\rtype: outline\n---\n- Idea\n  - more\n",
         {{"note", "kept"}, {"type", "outline"}},
         Post::ContentType::outline,
         "- Idea"},
        {"CR alone throughout",
         "---\rtitle: Walk\rorigin: ai\r---\r# Walk\r\rRain fell.\r",
         {{"title", "Walk"}, {"origin", "ai"}},
         Post::ContentType::post,
         "Walk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is named by a hash of the bytes, so each case gets a piece of its own.
        const QString folder = home + "/projects/Essays/" + QString::number(qHash(c.bytes));
        writeFile(folder + "/post.md", c.bytes);
        const QString file = folder + "/post.md";
        const ino_t stored = inodeOf(file);
        // Reads through readPieceIn, the library scan and the front-matter parser; all three must
        // agree on type and title.
        const auto read = [&] {
            const auto piece = PostStore::readPieceIn(library::PieceFolder(folder));
            const QList<Post> scanned = library::PostScan::scanLibrary(home);
            const auto it = std::find_if(scanned.cbegin(), scanned.cend(),
                                         [&](const Post &p) { return p.id == QFileInfo(folder).fileName(); });
            EXPECT_NE(it, scanned.cend());
            EXPECT_EQ(piece.type, c.type);
            if (it != scanned.cend()) {
                EXPECT_EQ(it->type, c.type);
                EXPECT_EQ(it->title, c.title);
            }
            return library::PostFrontmatter::parseFrontmatter(readText(file));
        };
        library::Frontmatter expected = read();
        EXPECT_EQ(expected, c.matter);
        // Read, not written.
        EXPECT_EQ(readFile(file), c.bytes);
        // Same bytes and same inode, so reading did not rewrite the file.
        EXPECT_EQ(inodeOf(file), stored);
        PostStore::advancePassStateIn(library::PieceFolder(folder), PassKind::pass1, home, {});
        // After the rewrite the parsed block is the same plus pass_state, and no CR remains.
        expected.insert("pass_state", "Pass-1 Done");
        EXPECT_EQ(read(), expected);
        EXPECT_FALSE(readText(file).contains(u'\r'));
    }
}

// --- Pass snapshots -------------------------------------------------------------------------------

TEST_F(PieceContents, SnapshotsAreWrittenAndTheNewestWins)
{
    const QString folder = piece("p");
    EXPECT_FALSE(PostStore::latestPassSnapshot("p", home));

    PostStore::writePassSnapshot("p", PassKind::pass2, "second", home);
    auto latest = PostStore::latestPassSnapshot("p", home);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->kind, PassKind::pass2);
    EXPECT_EQ(latest->text, "second");

    PostStore::writePassSnapshot("p", PassKind::pass1, "first", home);
    PostStore::writePassSnapshot("p", PassKind::pass1, "first again", home);
    // A second snapshot of the same kind replaces passes/pass-1.md.
    EXPECT_EQ(readText(folder + "/passes/pass-1.md"), "first again");

    // The newest is picked by modification time: 1'700'000'100 is later than 1'700'000'000, so
    // pass 2 wins here.
    setModificationTime(folder + "/passes/pass-1.md", 1'700'000'000);
    setModificationTime(folder + "/passes/pass-2.md", 1'700'000'100);
    EXPECT_EQ(PostStore::latestPassSnapshot("p", home)->kind, PassKind::pass2);

    // The same date: Pass 1 wins.
    setModificationTime(folder + "/passes/pass-2.md", 1'700'000'000);
    latest = PostStore::latestPassSnapshot("p", home);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->kind, PassKind::pass1);
    EXPECT_EQ(latest->text, "first again");

    EXPECT_THROW(PostStore::writePassSnapshot("missing", PassKind::pass1, "x", home), StoreError);
    EXPECT_FALSE(PostStore::latestPassSnapshot("missing", home));
}

TEST_F(PieceContents, SymlinkedPassesFolderIsRefused)
{
    const QString folder = piece("p");
    // passes is a link out of the piece. Writing throws FileError and reading finds no snapshot,
    // so the outside file is neither written nor read.
    ASSERT_TRUE(QFile::link(outside, folder + "/passes"));
    writeFile(outside + "/pass-1.md", "not a snapshot of this piece");

    EXPECT_THROW(PostStore::writePassSnapshot("p", PassKind::pass2, "text", home), FileError);
    EXPECT_EQ(entries(outside), QStringList{"pass-1.md"});
    EXPECT_FALSE(PostStore::latestPassSnapshot("p", home));
}

// --- Research notes ---------------------------------------------------------------------------------

class ResearchNotes : public PieceContents {
protected:
    // Late in the evening, yet notes carry 20250602, so the stamp follows this local date.
    const QDateTime day{QDate(2025, 6, 2), QTime(23, 30)};
};

TEST_F(ResearchNotes, NoteLayout)
{
    const QString folder = piece("p");
    struct Case {
        QString title, url, quote, note, text;
    };
    // Line breaks in title and source become spaces; the CR LF in the title gives two. The note
    // comes before the quote, and each quote line gets a "> " prefix, blank lines included.
    const QList<Case> cases{
        {"Bare", "https://a.example", "", "", "---\nsource: https://a.example\nkept: 20250602\n---\n\n# Bare\n"},
        {"Full\r\nTitle", "https://a.example/\nx", "One line", "Note line 1\nline 2",
         "---\nsource: https://a.example/ x\nkept: 20250602\n---\n\n# Full  Title\n\nNote line 1\nline 2\n\n> One line\n"},
        {"Multi", "u", "first\n\nthird\r\nfourth", "",
         "---\nsource: u\nkept: 20250602\n---\n\n# Multi\n\n> first\n> \n> third\n> fourth\n"},
    };
    for (const Case &c : cases) {
        const QString name =
            PostStore::writeResearchNoteIn(library::PieceFolder(folder), c.title, c.url, c.quote, c.note, day);
        EXPECT_EQ(readText(folder + "/research/" + name), c.text) << c.title.toStdString();
    }
}

TEST_F(ResearchNotes, NamesAreDatedSlugsMadeUnique)
{
    const QString folder = piece("p");
    // Names are the day stamp and an ASCII slug of the title. The same name on the same day gets
    // -2, and a new day starts over.
    EXPECT_EQ(PostStore::writeResearchNoteIn(library::PieceFolder(folder), "Café Notes", "u", "", "", day),
              "20250602-cafe-notes.md");
    EXPECT_EQ(PostStore::writeResearchNoteIn(library::PieceFolder(folder), "Café Notes", "u", "", "second", day),
              "20250602-cafe-notes-2.md");
    EXPECT_EQ(PostStore::writeResearchNoteIn(library::PieceFolder(folder), "Café Notes", "u", "", "", day.addDays(1)),
              "20250603-cafe-notes.md");
    EXPECT_EQ(entries(folder + "/research").size(), 3);

    // Titles in many-byte scripts are cut to fit the file-name limit.
    const QString han = QStringLiteral("\U00020B9F").repeated(80);
    for (int i = 0; i < 2; ++i) {
        const QString name = PostStore::writeResearchNoteIn(library::PieceFolder(folder), han, "u", "", "", day);
        // 255 bytes is the limit checked. The cut keeps whole characters, since the first
        // character after the date must still be there.
        EXPECT_LE(name.toUtf8().size(), 255) << i;
        EXPECT_TRUE(name.startsWith("20250602-\U00020B9F")) << i;
    }
}

TEST_F(ResearchNotes, AFolderWithoutPostMdOrWithALinkedResearchFolderIsRefused)
{
    const auto refusal = [&](const QString &folder) -> QString {
        try {
            PostStore::writeResearchNoteIn(library::PieceFolder(folder), "T", "u", "q", "n", day);
        } catch (const PostStore::ResearchNoteError &error) {
            return error.message();
        }
        return "(no refusal)";
    };
    // A folder that holds no post.md is not a piece.
    QDir().mkpath(home + "/projects/Essays/bare");
    // The message names the folder, and no research folder is made in it.
    EXPECT_EQ(refusal(home + "/projects/Essays/bare"), "piece not found: " + home + "/projects/Essays/bare");
    EXPECT_FALSE(QFileInfo::exists(home + "/projects/Essays/bare/research"));

    const QString linked = piece("linked");
    ASSERT_TRUE(QFile::link(outside, linked + "/research"));
    // A research link out of the piece is refused, and nothing is written through it.
    EXPECT_EQ(refusal(linked), "research path is a symlink: " + linked + "/research");
    EXPECT_EQ(entries(outside), QStringList());
}

// A note is kept when a file of research/ holds that very note: its title,
// source, quote and note, kept on whatever day. Another quote from the same
// source is another note.
TEST_F(ResearchNotes, KeptIsTheWholeNote)
{
    const QString folder = piece("p");
    const QString name = PostStore::writeResearchNoteIn(library::PieceFolder(folder), "Tides", "https://t.example",
                                                        "High water.", "Para two.", day.addDays(-3));
    struct Case {
        const char *what;
        QString title, url, quote, note;
        bool kept;
    };
    const QList<Case> cases{
        {"the same note", "Tides", "https://t.example", "High water.", "Para two.", true},
        {"another quote", "Tides", "https://t.example", "Low water.", "Para two.", false},
        {"another note", "Tides", "https://t.example", "High water.", "Para three.", false},
        {"another source", "Tides", "https://u.example", "High water.", "Para two.", false},
        {"another title", "Tide", "https://t.example", "High water.", "Para two.", false},
    };
    // Only a full match of title, source, quote and note finds the earlier file, kept three days
    // before.
    for (const Case &c : cases)
        EXPECT_EQ(PostStore::keptResearchNoteIn(library::PieceFolder(folder), c.title, c.url, c.quote, c.note),
                  c.kept ? std::optional<QString>(name) : std::nullopt)
            << c.what;
    // Two quotes from one source give two files.
    PostStore::writeResearchNoteIn(library::PieceFolder(folder), "Tides", "https://t.example", "Low water.",
                                   "Para two.", day);
    EXPECT_EQ(entries(folder + "/research").size(), 2);
    // A note edited by the writer is no longer that note.
    writeFile(folder + "/research/" + name, readFile(folder + "/research/" + name) + "Mine.\n");
    EXPECT_EQ(PostStore::keptResearchNoteIn(library::PieceFolder(folder), "Tides", "https://t.example", "High water.",
                                            "Para two."),
              std::nullopt);
}

// --- Images ---------------------------------------------------------------------------------

class ImageIngest : public PieceContents {
protected:
    void SetUp() override
    {
        PieceContents::SetUp();
        folder = piece("p");
        drops = m_sandbox.path() + "/drops";
        QDir().mkpath(drops);
    }

    QUrl drop(const QString &name, const QByteArray &bytes = "\x89PNG data")
    {
        writeFile(drops + "/" + name, bytes);
        return QUrl::fromLocalFile(drops + "/" + name);
    }

    // Answers the IngestError message, or a marker when nothing was refused, so tests compare
    // messages directly.
    QString refusal(const QUrl &source)
    {
        try {
            PostStore::ingestImage(source, library::PieceFolder(folder));
        } catch (const PostStore::IngestError &error) {
            return error.message();
        }
        return "(no refusal)";
    }

    QString folder;
    QString drops;
};

TEST_F(ImageIngest, CopiesUnderAFreeSluggedName)
{
    // Names are lowercased and slugged, and a taken name gets -2. A name with nothing usable
    // becomes untitled. Dots inside the stem are dropped, and only the last extension is kept,
    // lowercased.
    EXPECT_EQ(PostStore::ingestImage(drop("Photo.JPG", "one"), library::PieceFolder(folder)), "assets/photo.jpg");
    EXPECT_EQ(PostStore::ingestImage(drop("photo.jpg", "two"), library::PieceFolder(folder)), "assets/photo-2.jpg");
    EXPECT_EQ(PostStore::ingestImage(drop("!!!.png"), library::PieceFolder(folder)), "assets/untitled.png");
    EXPECT_EQ(PostStore::ingestImage(drop("My Trip.tar.Webp"), library::PieceFolder(folder)), "assets/my-triptar.webp");
    EXPECT_EQ(readFile(folder + "/assets/photo.jpg"), "one");
    EXPECT_EQ(readFile(folder + "/assets/photo-2.jpg"), "two");
    // The source stays where it was.
    EXPECT_EQ(readFile(drops + "/Photo.JPG"), "one");
    EXPECT_EQ(entries(folder + "/assets"),
              (QStringList{"my-triptar.webp", "photo-2.jpg", "photo.jpg", "untitled.png"}));
}

TEST_F(ImageIngest, RefusedDropsNameTheFile)
{
    EXPECT_EQ(refusal(drop("notes.txt")), "“notes.txt” isn’t publishable — PNG, JPEG, GIF, WebP, or SVG.");
    // A 45-character stem is shown cut to 40 in the message.
    const QString longName = QString(45, u'x') + ".txt";
    EXPECT_EQ(refusal(drop(longName)), "“" + QString(40, u'x') + "” isn’t publishable — PNG, JPEG, GIF, WebP, or SVG.");
    // A missing file and a URL that is not local get the same could-not-read message.
    EXPECT_EQ(refusal(QUrl::fromLocalFile(drops + "/gone.png")),
              "“gone.png” couldn’t be read — it may have moved since the drag began.");
    EXPECT_EQ(refusal(QUrl("https://example.com/web.png")),
              "“web.png” couldn’t be read — it may have moved since the drag began.");

    const QUrl target = drop("real.png");
    ASSERT_TRUE(QFile::link(drops + "/real.png", drops + "/link.png"));
    EXPECT_EQ(refusal(QUrl::fromLocalFile(drops + "/link.png")), "“link.png” is a link, not an image file.");
    QDir().mkpath(drops + "/shots.png");
    EXPECT_EQ(refusal(QUrl::fromLocalFile(drops + "/shots.png")), "“shots.png” is a folder, not an image.");
    // A FIFO would hold the copy up waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(drops + "/pipe.png").constData(), 0600), 0);
    EXPECT_EQ(refusal(QUrl::fromLocalFile(drops + "/pipe.png")), "“pipe.png” isn’t an image file.");
    // None of these refusals made assets/.
    EXPECT_FALSE(foundation::fs::existsNoFollow(folder + "/assets"));
}

TEST_F(ImageIngest, AssetsMustBeAPlainFolder)
{
    const QUrl image = drop("a.png");
    const QString message = "assets/ isn’t a plain folder in this piece.";
    // A plain file and a link at assets/ both get this message.
    writeFile(folder + "/assets", "a file");
    EXPECT_EQ(refusal(image), message);
    QFile::remove(folder + "/assets");
    ASSERT_TRUE(QFile::link(outside, folder + "/assets"));
    EXPECT_EQ(refusal(image), message);
    EXPECT_EQ(entries(outside), QStringList());

    // The piece folder swapped for a link after the piece was opened, with
    // and without an assets/ inside the link's target: the piece's folder is
    // elsewhere, which is no fault of its assets/.
    QFile::remove(folder + "/assets");
    // The piece folder moves aside and a link to outside takes its path.
    ASSERT_TRUE(QDir(folder).rename(folder, folder + "-moved"));
    ASSERT_TRUE(QFile::link(outside, folder));
    const QString left = "the piece's folder moved or left the library.";
    EXPECT_EQ(refusal(image), left);
    EXPECT_EQ(entries(outside), QStringList());
    QDir().mkpath(outside + "/assets");
    EXPECT_EQ(refusal(image), left);
    EXPECT_EQ(entries(outside + "/assets"), QStringList());
    QFile::remove(folder);
    ASSERT_TRUE(QDir(folder).rename(folder + "-moved", folder));
    // A trailing slash on the folder path is accepted.
    EXPECT_EQ(PostStore::ingestImage(image, library::PieceFolder(folder + "/")), "assets/a.png");
}

// The piece folder no longer at its place: gone, another folder there, or a
// file; each is told as the piece's folder having moved or left, never as
// assets/ not being a plain folder, and nothing is written anywhere.
TEST_F(ImageIngest, APieceFolderNoLongerAtItsPlaceIsToldFromAssets)
{
    const QUrl image = drop("a.png");
    // opened holds the folder as it was checked, so each later refusal comes from its path no
    // longer holding that folder.
    const library::PieceFolder opened = library::PieceFolder::at(folder);
    const auto refusedIn = [&](const library::PieceFolder &piece) -> QString {
        try {
            PostStore::ingestImage(image, piece);
        } catch (const PostStore::IngestError &error) {
            return error.message();
        }
        return "(no refusal)";
    };
    const QString left = "the piece's folder moved or left the library.";
    ASSERT_TRUE(QDir().rename(folder, folder + "-moved"));
    EXPECT_EQ(refusedIn(opened), left);
    // Another folder made at its place.
    QDir().mkpath(folder);
    EXPECT_EQ(refusedIn(opened), left);
    EXPECT_EQ(entries(folder), QStringList());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "a file");
    EXPECT_EQ(refusedIn(opened), left);
    // A PieceFolder built on the path that now holds a file is refused the same way.
    EXPECT_EQ(refusedIn(library::PieceFolder(folder)), left);
    EXPECT_EQ(entries(folder + "-moved"), QStringList{"post.md"});
    // Back at its place, the same folder takes the image.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(folder + "-moved", folder));
    EXPECT_EQ(PostStore::ingestImage(image, opened), "assets/a.png");
}

// assets/ swapped for a link to a folder outside the piece while the image is
// being copied: nothing lands outside, and no copy or temp stays anywhere.
QString g_swapFolder; // the piece folder whose assets/ is swapped
QString g_swapTarget; // what the link points to
// Makes the swap happen once per case even when a hook fires several times.
bool g_swapped = false;

// Moves the real assets/ aside and puts a link to g_swapTarget in its place, on the first call
// only. The hooks below call it at different moments of the copy.
void swapAssetsForLink()
{
    if (std::exchange(g_swapped, true))
        return;
    ASSERT_TRUE(QDir().rename(g_swapFolder + "/assets", g_swapFolder + "/assets-before"));
    ASSERT_TRUE(QFile::link(g_swapTarget, g_swapFolder + "/assets"));
}

// Swaps at the moment the temp's name is asked for.
QString swapAtTempName(int)
{
    swapAssetsForLink();
    return {};
}

void swapAtTempCreated(const QString &)
{
    swapAssetsForLink();
}

// Swaps only at the syncFile step, just before the copy would be published.
void swapAtTempFlushed(foundation::fs::detail::Step step, const QString &)
{
    if (step == foundation::fs::detail::Step::syncFile)
        swapAssetsForLink();
}

TEST_F(ImageIngest, AssetsSwappedForALinkDuringTheCopyGetsNothing)
{
    namespace detail = foundation::fs::detail;
    struct Case {
        const char *moment;
        std::function<void()> arm;
    };
    const Case cases[] = {
        {"as the temp is named", [] { detail::setTempNameHook(swapAtTempName); }},
        {"once the temp exists", [] { detail::setTempCreatedHook(swapAtTempCreated); }},
        {"before the copy is published", [] { detail::setStepObserver(swapAtTempFlushed); }},
    };
    const QUrl image = drop("a.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moment);
        QDir().mkpath(folder + "/assets");
        g_swapFolder = folder;
        g_swapTarget = outside;
        g_swapped = false;
        // Whichever hook was armed, all three are cleared after the case.
        c.arm();
        EXPECT_EQ(refusal(image), "assets/ isn’t a plain folder in this piece.");
        detail::setTempNameHook(nullptr);
        detail::setTempCreatedHook(nullptr);
        detail::setStepObserver(nullptr);
        EXPECT_TRUE(g_swapped);
        EXPECT_EQ(entries(outside), QStringList());
        EXPECT_EQ(entries(folder + "/assets-before"), QStringList());
        // The link stays at assets/, the real folder sits empty beside it, and no copy reached
        // outside.
        EXPECT_EQ(entries(folder), (QStringList{"assets", "assets-before", "post.md"}));
        QFile::remove(folder + "/assets");
        QDir(folder + "/assets-before").removeRecursively();
    }
}

TEST_F(ImageIngest, AFailedCopyLeavesNothingBehind)
{
    // The copy's temp vanishes before it is published: the platform's error,
    // and no file in assets/.
    const QUrl image = drop("pipe.png", "bytes");
    // The temp is removed as soon as it exists, so publishing it fails with FileError.
    foundation::fs::detail::setTempCreatedHook([](const QString &temp) { QFile::remove(temp); });
    EXPECT_THROW(PostStore::ingestImage(image, library::PieceFolder(folder)), FileError);
    foundation::fs::detail::setTempCreatedHook(nullptr);
    EXPECT_EQ(entries(folder + "/assets"), QStringList());

    // Nothing is ever overwritten: a taken name moves on to the next one.
    writeFile(folder + "/assets/cat.gif", "theirs");
    EXPECT_EQ(PostStore::ingestImage(drop("Cat.gif", "mine"), library::PieceFolder(folder)), "assets/cat-2.gif");
    EXPECT_EQ(readFile(folder + "/assets/cat.gif"), "theirs");
}

// A drop of any size is copied in chunks: with a memory limit well below
// the image's size the copy still succeeds, byte for byte.
TEST_F(ImageIngest, ALargeDropIsCopiedWithoutReadingItWhole)
{
    // 64 × 1024 × 1024 bytes, twice the room the child's cap leaves beyond what it already uses.
    constexpr qint64 kSize = 64 * 1024 * 1024;
    const QString big = drops + "/Big Scan.png";
    {
        // Sparse, with a few marks so that misplaced bytes show.
        const int fd = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        // Marks sit at the start, a little past the middle and at the very end, so a shifted or
        // truncated copy compares unequal.
        for (const qint64 at : {qint64(0), kSize / 2 + 3, kSize - 4})
            ASSERT_EQ(::pwrite(fd, "MARK", 4, at), 4);
        ::close(fd);
    }

    const int status = inChild([&] {
        // Room for the work around the copy, not for the image itself.
        QFile statusFile(QStringLiteral("/proc/self/status"));
        if (!statusFile.open(QIODevice::ReadOnly))
            return 100;
        // VmSize is given in kB, so it is multiplied by 1024 to compare with the byte cap.
        qint64 used = -1;
        for (const QByteArray &line : statusFile.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                used = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        // The cap is the current size plus 32 MiB, so the copy must go in chunks far below the
        // image's size.
        const rlim_t limit = rlim_t(used + kSize / 2);
        const struct rlimit cap {
            limit, limit
        };
        if (used < 0 || ::setrlimit(RLIMIT_AS, &cap) != 0)
            return 101;
        try {
            // Each failure kind gets its own status, so the parent's check shows which path
            // failed.
            return PostStore::ingestImage(QUrl::fromLocalFile(big), library::PieceFolder(folder))
                           == "assets/big-scan.png"
                       ? 0
                       : 102;
        } catch (const FileError &) {
            return 103;
        } catch (const PostStore::IngestError &) {
            return 104;
        } catch (...) {
            return 105;
        }
    });
    ASSERT_EQ(status, 0);

    QFile source(big);
    QFile copy(folder + "/assets/big-scan.png");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.size(), kSize);
    // Compared in 1 MiB steps, so the parent never holds either file whole.
    for (qint64 at = 0; at < kSize; at += 1024 * 1024)
        ASSERT_EQ(copy.read(1024 * 1024), source.read(1024 * 1024)) << "at " << at;
    EXPECT_EQ(entries(folder + "/assets"), QStringList{"big-scan.png"});
}

} // namespace
