#include "library/poststore.h"

#include "library/piececontents.h"

#include "followsteps.h"
#include "foundation/fs.h"
#include "foundation/text.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

using library::Post;
using library::StoreError;
namespace PostStore = library::PostStore;
using Code = StoreError::Code;
using testsupport::entries;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;

namespace {

// A sandbox folder in the test HOME with the Home inside it, so that writes
// escaping the Home can be seen.
class PostStoreHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        home = m_sandbox.path() + "/Home";
        ASSERT_TRUE(QDir().mkpath(home));
    }

    QString path(const QString &relative) const { return home + "/" + relative; }

    // A piece folder with a post.md; returns its Post as the scan lists it
    // (its place: id, project, root).
    Post piece(const QString &relative, const QString &text = "# Title\n")
    {
        writeFile(path(relative + "/post.md"), text.toUtf8());
        return listed(relative);
    }
    // The Post of the piece folder at relative, place only (only the id for
    // a place no piece can have).
    Post listed(const QString &relative) const
    {
        if (const std::optional<Post> place = PostStore::placeOf(path(relative), home))
            return *place;
        Post post;
        post.id = QFileInfo(relative).fileName();
        return post;
    }

    bool exists(const QString &relative) const { return foundation::fs::existsNoFollow(path(relative)); }

    // Everything in the sandbox outside the Home.
    QStringList outsideHome() const
    {
        QStringList found;
        QDirIterator it(m_sandbox.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            if (p != home && !p.startsWith(home + "/"))
                found << p;
        }
        return found;
    }

    // Every path under the Home with the contents of its files.
    QStringList snapshot() const
    {
        QStringList entries;
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo info(p);
            entries << p.mid(home.size()) + (info.isFile() ? "=" + readText(p) : QString());
        }
        entries.sort();
        return entries;
    }

    QString home;

private:
    QTemporaryDir m_sandbox{testsupport::tempHome() + "/poststore-XXXXXX"};
};

template<typename F>
void expectStoreError(Code code, F &&operation, const char *what = "")
{
    try {
        operation();
        ADD_FAILURE() << "no error: " << what;
    } catch (const StoreError &error) {
        EXPECT_EQ(error.code(), code) << what;
        EXPECT_FALSE(error.message().isEmpty());
    }
}

} // namespace

TEST(PostStoreSlug, Table)
{
    struct Case {
        QString title;
        QString slug;
    };
    const QString a79(79, 'a');
    const Case cases[] = {
        {"Café déjà vu", "cafe-deja-vu"},
        {"Well-known  title!", "wellknown-title"},
        {"A - B", "a-b"},
        {"  Hello", "hello"},
        {"Hello \n\tWorld \n", "hello-world"},
        {"snake_case", "snakecase"},
        {"Über Straße 2", "uber-straße-2"},
        {"Ελληνικά κείμενα", "ελληνικα-κειμενα"},
        {"", "untitled"},
        {"   ", "untitled"},
        {"!!!", "untitled"},
        {a79 + " bcd", a79}, // the cut leaves a "-" that goes
        {QString(100, 'x'), QString(80, 'x')},
        {QString(90, QChar(0x00e9)), QString(80, 'e')},
        // Characters are clusters: a consonant with its vowel sign is one.
        {QString("\u0915\u093f").repeated(90), QString("\u0915\u093f").repeated(80)},
        // Read a piece at a time: a cluster across a piece's end stays whole,
        // and the name's words may start far in.
        {QString(1020, '!') + "Cafe\u0301 de\u0301ja\u0300 vu", "cafe-deja-vu"},
        {QString(5000, '!') + " Late  title", "late-title"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostStore::slug(c.title), c.slug) << ::testing::PrintToString(c.title);
}

TEST_F(PostStoreHome, UniqueNameAcrossBothRoots)
{
    piece("projects/a/foo");
    piece("archive/b/foo-2");
    EXPECT_EQ(PostStore::uniquePieceName("Foo", home), "foo-3");
    EXPECT_EQ(PostStore::uniquePieceName("Bar", home), "bar");
    // The suffix comes after the 80-character cut.
    piece("projects/a/" + QString(80, 'x'));
    EXPECT_EQ(PostStore::uniquePieceName(QString(100, 'x'), home), QString(80, 'x') + "-2");
}

TEST_F(PostStoreHome, UniqueNameCountsCaseHiddenAndPlainFiles)
{
    QDir().mkpath(path("projects/a/FOO"));
    writeFile(path("archive/b/.hidden"), "x");
    writeFile(path("projects/c/notes"), "a plain file");
    writeFile(path("projects/loose-file"), "not a project");
    EXPECT_EQ(PostStore::uniquePieceName("foo", home), "foo-2");
    EXPECT_EQ(PostStore::uniquePieceName(".hidden", home), "hidden");
    EXPECT_EQ(PostStore::uniquePieceName("hidden", home), "hidden");
    EXPECT_EQ(PostStore::uniquePieceName("Notes", home), "notes-2");
}

// Names compare under full case folding: a final sigma or ß is no new name.
TEST_F(PostStoreHome, NamesCollideUnderFullCaseFolding)
{
    piece("projects/a/οδος");
    EXPECT_EQ(PostStore::uniquePieceName("ΟΔΟΣ", home), PostStore::slug("ΟΔΟΣ") + "-2");
    piece("projects/a/strasse");
    EXPECT_EQ(PostStore::uniquePieceName("Straße", home), "straße-2");

    PostStore::createProject("Straße", home);
    expectStoreError(Code::fileWriteFileExists, [&] { PostStore::createProject("STRASSE", home); });
    const Post created = PostStore::createPiece("# T", "STRASSE", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_EQ(created.project, "Straße");
}

TEST_F(PostStoreHome, UniqueNameExclusionCoversOnlyThePlainSlug)
{
    piece("projects/a/my-post");
    piece("projects/a/foo");
    piece("projects/a/foo-2");
    EXPECT_EQ(PostStore::uniquePieceName("My Post!", home, QString("my-post")), "my-post");
    EXPECT_EQ(PostStore::uniquePieceName("Foo", home, QString("foo-2")), "foo-3");
}

TEST(PostStoreProjectName, ValidationTable)
{
    const QString refused[] = {
        "",         "   ",    ".hidden", "..", "../../x", "a/b", "a:b", "a\tb", QString("a") + QChar(0) + "b",
        "a\u200bb", "x\u0007"};
    for (const QString &name : refused)
        expectStoreError(
            Code::fileWriteInvalidFileName, [&] { PostStore::validateProjectName(name); }, name.toUtf8().constData());
    EXPECT_EQ(PostStore::validateProjectName("  Notes  "), "Notes");
    EXPECT_EQ(PostStore::validateProjectName("\nBlog 2025 — drafts\n"), "Blog 2025 — drafts");
}

// A whole pasted text of 10 MB on one line, its words accented: the first
// line is the title, which names the folder by its first words, and the
// text reaches post.md whole. (Normalizing all of the title at once takes
// minutes.)
TEST_F(PostStoreHome, APieceOfTenMegabytesOnOneLineIsNamedByItsFirstWords)
{
    const QString words = "Café déjà vu au bord de l'eau, ";
    const QString text = words.repeated(10'000'000 / words.size());
    const Post post = PostStore::createPiece(text, "Blog", Post::ContentType::post, Post::Origin::ai, home);
    EXPECT_EQ(post.id, PostStore::slug(words.repeated(4)));
    EXPECT_TRUE(post.id.startsWith("cafe-deja-vu-au-bord-de-leau-cafe-")) << post.id.toStdString();
    EXPECT_TRUE(readText(path("projects/Blog/" + post.id + "/post.md"))
                == "---\ntype: post\npass_state: First Draft\norigin: ai\n---\n" + text);
}

TEST_F(PostStoreHome, CreateProject)
{
    PostStore::createProject("  Notes  ", home);
    EXPECT_TRUE(foundation::fs::isDirectoryNoFollow(path("projects/Notes")));
    expectStoreError(Code::fileWriteFileExists, [&] { PostStore::createProject("notes", home); });
    expectStoreError(Code::fileWriteInvalidFileName, [&] { PostStore::createProject("../up", home); });
    EXPECT_TRUE(outsideHome().isEmpty());
}

TEST_F(PostStoreHome, CreatePieceWritesDefaultFrontmatterAndUniqueFolder)
{
    piece("archive/old/my-idea");
    const Post post =
        PostStore::createPiece("# My Idea\n\nText", "Blog", Post::ContentType::post, Post::Origin::ai, home);
    EXPECT_EQ(post.id, "my-idea-2");
    EXPECT_EQ(post.title, "My Idea");
    EXPECT_EQ(post.project, "Blog");
    EXPECT_EQ(post.origin, Post::Origin::ai);
    EXPECT_EQ(post.type, Post::ContentType::post);
    EXPECT_EQ(post.passState, Post::PassState::firstDraft);
    EXPECT_FALSE(post.isArchived);
    EXPECT_FALSE(post.micropubURL);
    EXPECT_FALSE(post.firstDraftStats);
    EXPECT_EQ(readText(path("projects/Blog/my-idea-2/post.md")),
              "---\ntype: post\npass_state: First Draft\norigin: ai\n---\n# My Idea\n\nText");

    const Post outline =
        PostStore::createPiece("- Idea\n  - sub", "Blog", Post::ContentType::outline, Post::Origin::writer, home);
    EXPECT_EQ(outline.title, "- Idea");
    EXPECT_EQ(outline.id, "idea");
    EXPECT_EQ(readText(path("projects/Blog/idea/post.md")),
              "---\ntype: outline\npass_state: First Draft\norigin: writer\n---\n- Idea\n  - sub");

    const Post empty = PostStore::createPiece("", "Blog", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_EQ(empty.id, "untitled");
    EXPECT_EQ(empty.title, "untitled");

    // 80 Thai clusters of three code points each pass 255 bytes as a slug:
    // the folder name is cut further, by whole clusters, and still made unique.
    const QString thai = QStringLiteral("\u0E2A\u0E27\u0E31").repeated(80);
    for (const bool second : {false, true}) {
        const Post p = PostStore::createPiece("# " + thai, "Blog", Post::ContentType::post, Post::Origin::writer, home);
        EXPECT_LE(p.id.toUtf8().size(), 255);
        EXPECT_EQ(p.id.endsWith("-2"), second);
        EXPECT_TRUE(foundation::fs::isRegularFileNoFollow(path("projects/Blog/" + p.id + "/post.md")));
    }
}

// The folder is made under the name that was validated: line ends and
// spaces around it are no part of the project's name.
TEST_F(PostStoreHome, CreatePieceUsesTheTrimmedProjectName)
{
    struct Case {
        QString given;
        QString folder;
    };
    const Case cases[] = {
        {"Blog\n", "Blog"},
        {" Spaced ", "Spaced"},
        {"\tNotes\r\n", "Notes"},
        {"\n blog \n", "Blog"}, // the folder made above, under NFC + lower case
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.given));
        const Post post = PostStore::createPiece("# T", c.given, Post::ContentType::post, Post::Origin::writer, home);
        EXPECT_EQ(post.project, c.folder);
        EXPECT_TRUE(exists("projects/" + c.folder + "/" + post.id + "/post.md"));
    }
    EXPECT_EQ(QDir(path("projects")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join("|"),
              "Blog|Notes|Spaced");
}

TEST_F(PostStoreHome, CreatePieceRefusesEscapingProjectNames)
{
    QDir().mkpath(path("projects"));
    const QStringList names{"../../x", "../x", "..", "a/b", ".hidden", "", "a:b"};
    for (const QString &name : names)
        expectStoreError(
            Code::fileWriteInvalidFileName,
            [&] { PostStore::createPiece("# T", name, Post::ContentType::post, Post::Origin::writer, home); },
            name.toUtf8().constData());
    EXPECT_TRUE(outsideHome().isEmpty()) << outsideHome().join(", ").toStdString();
    EXPECT_EQ(entries(path("projects")), QStringList());
}

TEST_F(PostStoreHome, CreatePieceRefusesASymlinkedProjectFolder)
{
    const QString elsewhere = home + "/../elsewhere";
    QDir().mkpath(elsewhere);
    QDir().mkpath(path("projects"));
    ASSERT_TRUE(QFile::link(elsewhere, path("projects/Linked")));
    EXPECT_THROW(PostStore::createPiece("# T", "Linked", Post::ContentType::post, Post::Origin::writer, home),
                 foundation::fs::FileError);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(PostStoreHome, CreatingNeverMakesAMissingHome)
{
    // An unplugged drive leaves an empty mount point where the Home was.
    const QString gone = home + "/unplugged";
    EXPECT_THROW(PostStore::createPiece("# T", "Blog", Post::ContentType::post, Post::Origin::writer, gone),
                 foundation::fs::FileError);
    EXPECT_THROW(PostStore::createProject("Blog", gone), foundation::fs::FileError);
    EXPECT_FALSE(QFileInfo::exists(gone));
    // A Home without projects/ yet is fine.
    PostStore::createProject("Blog", home);
    EXPECT_TRUE(foundation::fs::isDirectoryNoFollow(path("projects/Blog")));
}

TEST_F(PostStoreHome, CreatePieceLeavesNoFolderWithoutPostMd)
{
    // The write fails at its last step: the temp vanishes before its rename.
    foundation::fs::detail::setTempCreatedHook([](const QString &temp) { QFile::remove(temp); });
    EXPECT_THROW(PostStore::createPiece("# Lost", "Blog", Post::ContentType::post, Post::Origin::writer, home),
                 foundation::fs::FileError);
    foundation::fs::detail::setTempCreatedHook(nullptr);
    EXPECT_TRUE(exists("projects/Blog"));
    EXPECT_FALSE(exists("projects/Blog/lost"));
}

// A project name that differs only in case or composition names the same
// project: writes land in the existing folder rather than a second one.
TEST_F(PostStoreHome, WritesReuseTheProjectFolderOfTheSameName)
{
    QDir().mkpath(path("projects/Blog"));
    const Post created = PostStore::createPiece("# New", "blog", Post::ContentType::post, Post::Origin::writer, home);
    EXPECT_EQ(created.project, "Blog");
    EXPECT_TRUE(exists("projects/Blog/new/post.md"));
    EXPECT_FALSE(exists("projects/blog"));

    PostStore::movePiece(piece("projects/essays/p"), "BLOG", home);
    EXPECT_TRUE(exists("projects/Blog/p/post.md"));
    EXPECT_FALSE(exists("projects/BLOG"));

    QDir().mkpath(path("archive/BLOG"));
    PostStore::archivePiece(listed("projects/Blog/p"), home);
    EXPECT_TRUE(exists("archive/BLOG/p/post.md"));
    EXPECT_FALSE(exists("archive/Blog"));

    PostStore::unarchiveProject("BLOG", home);
    EXPECT_TRUE(exists("projects/Blog/p/post.md"));
    EXPECT_FALSE(exists("projects/BLOG"));
    EXPECT_FALSE(exists("archive/BLOG"));

    // Composed and decomposed forms are one name too.
    QDir().mkpath(path("projects/Caf\u00e9"));
    PostStore::movePiece(listed("projects/Blog/p"), "cafe\u0301", home);
    EXPECT_TRUE(exists("projects/Caf\u00e9/p/post.md"));
}

TEST_F(PostStoreHome, FolderURLOrderAndSkips)
{
    piece("archive/a/only");
    piece("projects/b/live");
    EXPECT_EQ(PostStore::folderPath("only", home), path("archive/a/only"));
    EXPECT_EQ(PostStore::folderPath("live", home), path("projects/b/live"));
    EXPECT_FALSE(PostStore::folderPath("missing", home));

    // A symlinked or hidden project folder, and a symlinked piece folder, are
    // never answers.
    const QString outside = home + "/../outside";
    writeFile(outside + "/secret/post.md", "x");
    ASSERT_TRUE(QFile::link(outside, path("projects/linked")));
    piece("projects/.hidden/ghost");
    QDir().mkpath(path("projects/a"));
    ASSERT_TRUE(QFile::link(outside + "/secret", path("projects/a/sneaky")));
    EXPECT_FALSE(PostStore::folderPath("secret", home));
    EXPECT_FALSE(PostStore::folderPath("ghost", home));
    EXPECT_FALSE(PostStore::folderPath("sneaky", home));
    // A plain file is no piece folder.
    writeFile(path("projects/a/file"), "x");
    EXPECT_FALSE(PostStore::folderPath("file", home));
}

TEST_F(PostStoreHome, FolderURLRefusesTraversalIDs)
{
    piece("projects/a/p");
    piece("projects/a/.hidden");
    const QString ids[] = {"", ".", "..", "../a", "p/../p", "a/p", ".hidden", QString("p") + QChar(0)};
    for (const QString &id : ids)
        EXPECT_FALSE(PostStore::folderPath(id, home)) << ::testing::PrintToString(id);
    // Nothing id-based reaches outside: ".." would be the project folder.
    Post up;
    up.id = "..";
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::trashPiece(up, home); });
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::archivePiece(up, home); });
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::renamePiece(up, "X", home); });
    EXPECT_TRUE(exists("projects/a/p/post.md"));
    EXPECT_TRUE(outsideHome().isEmpty());
}

// A piece folder is followed by what it is, not by its name: renamed, its
// project renamed, archived; made again in its place with its text. Gone
// from the Home it is nowhere, even when a folder of its name stands in
// another project or a new folder with other text stands in its own place.
// On a file system with birth times and on one without (the switch hides
// them).
TEST_F(PostStoreHome, FollowPieceFindsThePieceByIdentityNeverByName)
{
    struct Case {
        const char *name;
        std::function<void()> change;
        std::optional<QString> expected; // relative to the Home
    };
    const auto away = [&] { QDir().rename(path("projects/a/draft"), home + "/../draft"); };
    const Case cases[] = {
        {"left alone", [] {}, "projects/a/draft"},
        {"saved by another program", [&] { writeFile(path("projects/a/draft/post.md"), "# Theirs\n"); },
         "projects/a/draft"},
        {"renamed", [&] { QDir().rename(path("projects/a/draft"), path("projects/a/draft-2")); }, "projects/a/draft-2"},
        {"project renamed", [&] { QDir().rename(path("projects/a"), path("projects/z")); }, "projects/z/draft"},
        {"archived",
         [&] {
             QDir().mkpath(path("archive/a"));
             QDir().rename(path("projects/a/draft"), path("archive/a/draft"));
         },
         "archive/a/draft"},
        {"hidden", [&] { QDir().rename(path("projects/a/draft"), path("projects/a/.draft")); }, std::nullopt},
        {"out of the Home", away, std::nullopt},
        {"made again in its place",
         [&] {
             away();
             piece("projects/a/draft", "# Mine\n");
         },
         "projects/a/draft"},
        {"another made in its place",
         [&] {
             away();
             piece("projects/a/draft", "# Another\n");
         },
         std::nullopt},
    };
    for (const bool hidden : {false, true}) {
        const testsupport::BirthTimesHidden birthTimes(hidden);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hidden ? ", no birth times" : ""));
            QDir(path("projects")).removeRecursively();
            QDir(path("archive")).removeRecursively();
            QDir(home + "/../draft").removeRecursively();
            piece("projects/a/draft", "# Mine\n");
            piece("projects/b/draft", "# Theirs\n");
            const library::PieceFolder last = library::PieceFolder::at(path("projects/a/draft"));
            ASSERT_TRUE(last.identity());
            EXPECT_NE(PostStore::folderIdentity(path("projects/b/draft")), last.identity());
            c.change();
            const std::optional<library::PieceFolder> found = PostStore::followPiece(
                last, PostStore::lookInHome(home, [](const QString &body) { return body == "# Mine\n"; }));
            EXPECT_EQ(found ? std::optional<QString>(found->path()) : std::nullopt,
                      c.expected ? std::optional<QString>(path(*c.expected)) : std::nullopt);
            if (found) {
                EXPECT_EQ(found->identity(), PostStore::folderIdentity(found->path()));
            }
        }
    }
    EXPECT_EQ(PostStore::folderIdentity(path("projects/b/draft/post.md")), std::nullopt);
}

// The one follow rule, with what the disk shows handed in: whatever the file
// system at hand reports, each step of the rule is tried here.
TEST(PostStoreFollow, TheOneRuleTakesTheFolderThenTheInodeThenTheText)
{
    using Identity = PostStore::FolderIdentity;
    const QString last = "/Home/projects/a/draft";
    const QString moved = "/Home/projects/b/draft";
    constexpr qint64 born = 1700000000123456789;
    constexpr qint64 later = 1700000099000000000;
    const Identity known{7, 4242, born};
    const Identity unborn{7, 4242, std::nullopt};
    struct Case {
        const char *name;
        Identity known;
        std::optional<Identity> atLast;    // the folder at the last path
        std::optional<Identity> elsewhere; // the folder at moved
        QStringList holdingText;           // the folders whose post.md holds the last text
        std::optional<QString> expected;
        bool textAsked; // whether any post.md was read
    };
    const Case cases[] = {
        // No birth time reported.
        {"no birth time: at the last path, other text (an outside save)", unborn, unborn, {}, {}, last, false},
        {"no birth time: moved, same inode, other text (its number given to another)", unborn, {}, unborn, {}, {}, true},
        {"no birth time: moved, same inode, the last text", unborn, {}, unborn, {moved}, moved, true},
        {"no birth time: made again in place with the last text", unborn, Identity{7, 5151, {}}, {}, {last}, last, true},
        {"no birth time: made again in place with other text", unborn, Identity{7, 5151, {}}, {}, {}, {}, true},
        // Birth times reported.
        {"the folder at the last path, other text", known, known, {}, {}, last, false},
        {"made again in place with the last text", known, Identity{7, 5151, later}, {}, {last}, last, true},
        {"made again in place with other text", known, Identity{7, 5151, later}, {}, {}, {}, true},
        {"made again in place on its freed inode number, other text", known, Identity{7, 4242, later}, {}, {}, {}, true},
        {"moved: same inode and birth time elsewhere, other text", known, {}, known, {}, moved, false},
        {"other birth time elsewhere, the last text", known, {}, Identity{7, 4242, later}, {moved}, {}, false},
        {"same inode on another device elsewhere", known, {}, Identity{8, 4242, born}, {moved}, {}, false},
        {"moved, and made again in its place with the last text",
         known,
         Identity{7, 5151, later},
         known,
         {last},
         moved,
         false},
        {"gone", known, {}, {}, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        PostStore::FolderLook look;
        look.identityAt = [&](const QString &folder) { return folder == last ? c.atLast : c.elsewhere; };
        look.pieceFolders = [&] { return QStringList{last, moved}; };
        look.heldWithLastText = [&](const QString &folder) -> std::optional<Identity> {
            ++asked;
            if (!c.holdingText.contains(folder))
                return std::nullopt;
            return folder == last ? c.atLast : c.elsewhere;
        };
        const std::optional<library::PieceFolder> found =
            PostStore::followPiece(library::PieceFolder(last, c.known), look);
        EXPECT_EQ(found ? std::optional<QString>(found->path()) : std::nullopt, c.expected);
        if (found) {
            EXPECT_EQ(found->identity(), found->path() == last ? c.atLast : c.elsewhere);
        }
        EXPECT_EQ(asked > 0, c.textAsked);
    }
    // A folder never found has nothing to be followed by.
    PostStore::FolderLook anything;
    anything.identityAt = [&](const QString &) { return std::optional<Identity>(known); };
    anything.pieceFolders = [&] { return QStringList{last}; };
    anything.heldWithLastText = [&](const QString &) { return std::optional<Identity>(known); };
    EXPECT_EQ(PostStore::followPiece(library::PieceFolder(last), anything), std::nullopt);
}

// Another program exchanges the piece's folder with another piece's (a sync
// client renaming back and forth): before the rule looks, right after its
// look at the last path, and between a look and the read of a post.md.
// Whatever the rule answers is the folder the piece's text was read in (or
// its very identity), never the other piece's folder; with and without
// birth times.
TEST_F(PostStoreHome, AFolderExchangedAroundTheFollowIsNeverTakenForThePiece)
{
    const QString mine = path("projects/a/draft");
    const QString theirs = path("projects/b/draft");
    for (const bool hidden : {false, true}) {
        const testsupport::BirthTimesHidden birthTimes(hidden);
        for (int exchanges = 0; exchanges < 8; ++exchanges) {
            const bool beforeLook = exchanges & 1;
            const bool afterLook = exchanges & 2;
            const bool beforeRead = exchanges & 4;
            SCOPED_TRACE(std::string(beforeLook ? "before the look, " : "") + (afterLook ? "after the look, " : "")
                         + (beforeRead ? "before the read, " : "") + (hidden ? "no birth times" : "birth times"));
            QDir(path("projects")).removeRecursively();
            piece("projects/a/draft", "# Mine\n");
            piece("projects/b/draft", "# Theirs\n");
            const library::PieceFolder last = library::PieceFolder::at(mine);
            const std::optional<PostStore::FolderIdentity> other = PostStore::folderIdentity(theirs);
            ASSERT_TRUE(last.identity() && other);
            const auto exchange = [&] { ASSERT_TRUE(testsupport::exchangeFolders(mine, theirs)); };

            PostStore::FolderLook look =
                PostStore::lookInHome(home, [](const QString &body) { return body == "# Mine\n"; });
            const auto identityAt = look.identityAt;
            bool looked = false;
            look.identityAt = [&](const QString &folder) {
                const std::optional<PostStore::FolderIdentity> seen = identityAt(folder);
                if (afterLook && !std::exchange(looked, true))
                    exchange();
                return seen;
            };
            std::optional<library::PieceFolder> found;
            {
                const testsupport::AtFollowSteps steps(beforeRead ? std::function<void()>(exchange) : nullptr, {});
                if (beforeLook)
                    exchange();
                found = PostStore::followPiece(last, look);
            }

            if (found) {
                EXPECT_TRUE(library::PieceFolder::isSameFolder(found->identity(), last.identity()));
                EXPECT_FALSE(library::PieceFolder::isSameFolder(found->identity(), other));
            }
            // Left alone, or exchanged once before the rule looked: the
            // piece is where it is.
            if (exchanges == 0 || exchanges == 1) {
                EXPECT_EQ(found ? std::optional<QString>(found->path()) : std::nullopt, exchanges == 0 ? mine : theirs);
            }
        }
    }
}

// The rule reads a post.md in the folder it holds, and answers that folder:
// when another folder stands at the path by the time of the read, the answer
// carries the identity of the folder read, not the one looked at.
TEST(PostStoreFollow, TheAnswerIsTheFolderTheTextWasReadIn)
{
    using Identity = PostStore::FolderIdentity;
    const QString last = "/Home/projects/a/draft";
    const QString moved = "/Home/projects/b/draft";
    const Identity mine{7, 4242, std::nullopt};
    const Identity theirs{7, 5151, std::nullopt};
    struct Case {
        const char *name;
        std::optional<Identity> lookedAtLast;
        std::optional<Identity> lookedElsewhere;
        std::optional<Identity> readAtLast; // the folder held when post.md there held the last text
        std::optional<Identity> readElsewhere;
        std::optional<library::PieceFolder> expected;
    };
    const Case cases[] = {
        {"theirs looked at, then mine read at the last path", theirs, mine, mine, {}, library::PieceFolder(last, mine)},
        {"mine looked at elsewhere, then another inode read there", theirs, mine, {}, theirs, {}},
        {"mine looked at elsewhere and read there", theirs, mine, {}, mine, library::PieceFolder(moved, mine)},
        {"a folder made again in place, read as looked at", theirs, {}, theirs, {}, library::PieceFolder(last, theirs)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PostStore::FolderLook look;
        look.identityAt = [&](const QString &folder) { return folder == last ? c.lookedAtLast : c.lookedElsewhere; };
        look.pieceFolders = [&] { return QStringList{last, moved}; };
        look.heldWithLastText = [&](const QString &folder) { return folder == last ? c.readAtLast : c.readElsewhere; };
        EXPECT_EQ(PostStore::followPiece(library::PieceFolder(last, mine), look), c.expected);
    }
}

// A bare name finds a folder only where it is the one readable piece of that
// name: folders without a readable post.md are passed over as the scan
// passes them, and two readable ones are refused, naming both, by every
// operation that has only the name.
TEST_F(PostStoreHome, ANameTwoReadablePiecesShareIsRefusedNamingBoth)
{
    const QString front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
    struct Case {
        const char *name;
        std::function<void()> makeA; // projects/A/essay, before projects/B/essay
        bool shared;
    };
    const Case cases[] = {
        {"A's post.md missing", [&] { QDir().mkpath(path("projects/A/essay")); }, false},
        {"A's post.md not UTF-8", [&] { writeFile(path("projects/A/essay/post.md"), "# A\xff\xfe\n"); }, false},
        {"A's post.md a folder", [&] { QDir().mkpath(path("projects/A/essay/post.md")); }, false},
        {"both readable", [&] { piece("projects/A/essay", front + "# A's essay\n"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("projects")).removeRecursively();
        c.makeA();
        piece("projects/B/essay", front + "# B's essay\n");
        const QStringList before = entries(home);
        if (!c.shared) {
            EXPECT_EQ(PostStore::findPieceFolder("essay", home), path("projects/B/essay"));
            EXPECT_EQ(PostStore::readPiece("essay", home).body, "# B's essay\n");
            continue;
        }
        try {
            PostStore::findPieceFolder("essay", home);
            ADD_FAILURE() << "a shared name was answered";
        } catch (const PostStore::SharedNameError &error) {
            EXPECT_EQ(error.message(), "Two pieces are named \u201cessay\u201d \u2014 projects/A/essay and "
                                       "projects/B/essay. Rename one of them first; nothing was changed.");
            EXPECT_EQ(error.folders(), (QStringList{"projects/A/essay", "projects/B/essay"}));
        }
        EXPECT_EQ(PostStore::folderPath("essay", home), std::nullopt);
        EXPECT_EQ(PostStore::readText("essay", home), std::nullopt);
        const std::function<void()> writes[] = {
            [&] { PostStore::writeText("essay", "Typed.\n", home); },
            [&] { PostStore::writePassSnapshot("essay", library::PassKind::pass1, "Snapshot.\n", home); },
            [&] { PostStore::recordMicropubURL("essay", "https://blog.example/essay", home); },
            [&] { PostStore::advancePassState("essay", library::PassKind::pass1, home, {}); },
            [&] { PostStore::rewriteAsPost("essay", true, home); },
        };
        for (const auto &write : writes)
            EXPECT_THROW(write(), PostStore::SharedNameError);
        EXPECT_FALSE(PostStore::writeDraftStats("essay", "Some words here.\n", home));
        EXPECT_EQ(entries(home), before);
        EXPECT_EQ(readText(path("projects/A/essay/post.md")), front + "# A's essay\n");
        EXPECT_EQ(readText(path("projects/B/essay/post.md")), front + "# B's essay\n");
    }
}

// A listed piece is its folder: every operation handed its Post acts on the
// folder it was listed in, never on the first folder of its name, whether
// that one reads or not.
TEST_F(PostStoreHome, OperationsOnAListedPieceActOnItsOwnFolder)
{
    const QString front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
    struct Namesake {
        const char *name;
        QByteArray bytes; // A's post.md; none: no post.md
        bool hasPost;
    };
    const Namesake namesakes[] = {
        {"A readable", (front + "# A's essay\n").toUtf8(), true},
        {"A's post.md missing", {}, false},
        {"A's post.md not UTF-8", "# A\xff\n", true},
    };
    struct Operation {
        const char *name;
        std::function<void(const Post &)> run;
        QString bAfter; // where B's post.md is after it, "" when in the Trash
    };
    const Operation operations[] = {
        {"retitle", [&](const Post &b) { PostStore::renamePiece(b, "Long Essay", home); },
         "projects/B/long-essay/post.md"},
        {"move", [&](const Post &b) { PostStore::movePiece(b, "C", home); }, "projects/C/essay/post.md"},
        {"archive", [&](const Post &b) { PostStore::archivePiece(b, home); }, "archive/B/essay/post.md"},
        {"trash", [&](const Post &b) { PostStore::trashPiece(b, home); }, ""},
        {"restore",
         [&](const Post &b) {
             Post archived = b;
             PostStore::archivePiece(b, home);
             archived.isArchived = true;
             PostStore::unarchivePiece(archived, home);
         },
         "projects/B/essay/post.md"},
    };
    for (const Namesake &a : namesakes) {
        for (const Operation &op : operations) {
            SCOPED_TRACE(std::string(a.name) + ", " + op.name);
            QDir(path("projects")).removeRecursively();
            QDir(path("archive")).removeRecursively();
            QDir().mkpath(path("projects/A/essay"));
            if (a.hasPost)
                writeFile(path("projects/A/essay/post.md"), a.bytes);
            const Post b = piece("projects/B/essay", front + "# B's essay\n");
            op.run(b);
            if (a.hasPost)
                EXPECT_EQ(readFile(path("projects/A/essay/post.md")), a.bytes);
            else
                EXPECT_TRUE(entries(path("projects/A/essay")).isEmpty());
            EXPECT_FALSE(exists("archive/A"));
            if (op.bAfter.isEmpty()) {
                EXPECT_FALSE(exists("projects/B/essay"));
                continue;
            }
            ASSERT_TRUE(exists(op.bAfter));
            const QString heading = op.bAfter.contains("long-essay") ? "# Long Essay\n" : "# B's essay\n";
            EXPECT_EQ(readText(path(op.bAfter)), front + heading);
        }
    }
    // A Post whose own folder is gone is refused: never its namesake's.
    piece("projects/A/gone", front + "# A\n");
    Post b = listed("projects/A/gone");
    b.project = "B";
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::trashPiece(b, home); });
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::renamePiece(b, "X", home); });
    EXPECT_TRUE(exists("projects/A/gone/post.md"));
}

// A row's action acts only on the folder the row was listed with: another
// folder at its place (put there before the action, or between the action's
// check and its move) is refused as a changed folder, asking for a rescan,
// and nothing in the Home changes.
TEST_F(PostStoreHome, ARowsActionRefusesAnotherFolderAtItsPlace)
{
    const QString front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
    struct Operation {
        const char *name;
        bool archived; // the row is of an archived piece
        std::function<void(const Post &)> run;
    };
    const Operation operations[] = {
        {"retitle", false, [&](const Post &row) { PostStore::renamePiece(row, "Long Essay", home); }},
        {"move", false, [&](const Post &row) { PostStore::movePiece(row, "C", home); }},
        {"archive", false, [&](const Post &row) { PostStore::archivePiece(row, home); }},
        {"trash", false, [&](const Post &row) { PostStore::trashPiece(row, home); }},
        {"restore", true, [&](const Post &row) { PostStore::unarchivePiece(row, home); }},
    };
    for (const bool inTheSwitch : {false, true}) {
        for (const Operation &op : operations) {
            SCOPED_TRACE(std::string(op.name)
                         + (inTheSwitch ? ", swapped between check and move" : ", swapped before"));
            QDir(path("projects")).removeRecursively();
            QDir(path("archive")).removeRecursively();
            const QString root = op.archived ? "archive" : "projects";
            Post row = piece(root + "/B/essay", front + "# B's essay\n");
            row.folderIdentity = PostStore::folderIdentity(path(root + "/B/essay"));
            ASSERT_TRUE(row.folderIdentity);
            piece("projects/A/essay", front + "# A's essay\n");
            const auto swap = [&] {
                ASSERT_TRUE(testsupport::replaceFolder(path(root + "/B/essay"), path(root + "/B/essay-moved"),
                                                       path("projects/A/essay"), false));
            };
            QStringList before;
            std::optional<testsupport::WhenFolderHeld> when;
            if (inTheSwitch) {
                when.emplace([&](const QString &) {
                    swap();
                    before = snapshot();
                });
            } else {
                swap();
                before = snapshot();
            }
            try {
                op.run(row);
                ADD_FAILURE() << "not refused";
            } catch (const PostStore::FolderChangedError &error) {
                EXPECT_EQ(error.message(), PostStore::FolderChangedError::text());
            }
            if (when) {
                EXPECT_TRUE(when->ran());
            }
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(readText(path(root + "/B/essay/post.md")), front + "# A's essay\n");
        }
    }
}

TEST(PostStoreHeading, ReplaceTitleHeadingTable)
{
    struct Case {
        QString body;
        QString expected;
    };
    const Case cases[] = {
        {"Intro line\n\nText", "# New\nIntro line\n\nText"},
        {"\n\n## Old\nText", "\n\n# New\nText"},
        {"", "# New"},
        {"\n  \n", "# New"},
        {"  # Old  \nText\n", "# New\nText\n"},
        // The heading's line ends where the title's does: the words after a
        // lone CR stay.
        {"# Old\r\rRain fell.\r", "# New\n\nRain fell.\n"},
        {"\r\n# Old\r\nText", "\n# New\nText"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostStore::replaceTitleHeading(c.body, "# New"), c.expected) << ::testing::PrintToString(c.body);
}

TEST_F(PostStoreHome, RenameKeepsFolderWhenSlugIsUnchanged)
{
    Post post = piece("projects/a/my-post", "---\ntype: post\n---\n# Old\nBody\n");
    post.passState = Post::PassState::pass1Done;
    post.project = "a";
    post.micropubURL = QString("https://example.com/p");
    const Post renamed = PostStore::renamePiece(post, "My Post!", home);
    EXPECT_EQ(renamed.id, "my-post");
    EXPECT_EQ(renamed.title, "My Post!");
    EXPECT_EQ(renamed.passState, Post::PassState::pass1Done);
    EXPECT_EQ(renamed.project, "a");
    EXPECT_FALSE(renamed.micropubURL);
    EXPECT_EQ(readText(path("projects/a/my-post/post.md")), "---\ntype: post\n---\n# My Post!\nBody\n");
}

TEST_F(PostStoreHome, RenameMovesToTheNextFreeName)
{
    piece("projects/a/foo");
    const Post post = piece("archive/b/foo-2", "Intro");
    const Post renamed = PostStore::renamePiece(post, "Foo", home);
    EXPECT_EQ(renamed.id, "foo-3");
    EXPECT_FALSE(exists("archive/b/foo-2"));
    EXPECT_EQ(readText(path("archive/b/foo-3/post.md")), "# Foo\nIntro");

    Post missing;
    missing.id = "nope";
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::renamePiece(missing, "X", home); });
}

TEST_F(PostStoreHome, RenameKeepsAPastedLineBreakOutOfTheBody)
{
    const Post post = piece("projects/a/old", "# Old\nBody\n");
    const Post renamed = PostStore::renamePiece(post, "New\nTitle", home);
    EXPECT_EQ(renamed.id, "new-title");
    EXPECT_EQ(renamed.title, "New Title");
    EXPECT_EQ(readText(path("projects/a/new-title/post.md")), "# New Title\nBody\n");
}

TEST_F(PostStoreHome, RenameRefusesTextThatIsNotUTF8)
{
    const Post post = piece("projects/a/p");
    const QByteArray latin1 = "---\ntype: post\n---\n# Caf\xe9\n";
    writeFile(path("projects/a/p/post.md"), latin1);
    EXPECT_THROW(PostStore::renamePiece(post, "New", home), foundation::fs::FileError);
    EXPECT_EQ(readFile(path("projects/a/p/post.md")), latin1);
    EXPECT_TRUE(exists("projects/a/p"));
}

TEST_F(PostStoreHome, MovePiece)
{
    PostStore::movePiece(piece("projects/blog/p"), " Blog ", home); // same project under NFC + lower case
    EXPECT_TRUE(exists("projects/blog/p/post.md"));
    EXPECT_FALSE(exists("projects/Blog"));

    PostStore::movePiece(listed("projects/blog/p"), "  Essays ", home);
    EXPECT_TRUE(exists("projects/Essays/p/post.md"));
    EXPECT_FALSE(exists("projects/blog/p"));

    // A project folder whose name differs only in case is another project
    // when it is there in its own right.
    const Post other = piece("projects/essays/r");
    PostStore::movePiece(listed("projects/Essays/p"), "essays", home);
    EXPECT_TRUE(exists("projects/essays/p/post.md"));
    EXPECT_FALSE(exists("projects/Essays/p"));
    PostStore::movePiece(other, "Essays", home);
    EXPECT_TRUE(exists("projects/Essays/r/post.md"));

    expectStoreError(Code::fileWriteInvalidFileName,
                     [&] { PostStore::movePiece(listed("projects/essays/p"), "../x", home); });
    const Post archived = piece("archive/old/q");
    expectStoreError(Code::featureUnsupported, [&] { PostStore::movePiece(archived, "Essays", home); });
    EXPECT_TRUE(exists("archive/old/q/post.md"));
    EXPECT_TRUE(outsideHome().isEmpty());
}

TEST_F(PostStoreHome, ArchiveAndRestore)
{
    PostStore::archivePiece(piece("projects/blog/p", "body"), home);
    EXPECT_EQ(readText(path("archive/blog/p/post.md")), "body");
    EXPECT_FALSE(exists("projects/blog/p"));
    PostStore::unarchivePiece(listed("archive/blog/p"), home);
    EXPECT_EQ(readText(path("projects/blog/p/post.md")), "body");
    EXPECT_FALSE(exists("archive/blog/p"));
}

TEST_F(PostStoreHome, RestoringOntoALiveCopyIsRefused)
{
    piece("projects/blog/p", "live");
    const Post post = piece("archive/blog/p", "archived");
    const QStringList before = snapshot();
    expectStoreError(Code::fileWriteFileExists, [&] { PostStore::unarchivePiece(post, home); });
    EXPECT_EQ(snapshot(), before);
}

// Every move refuses a target that exists, whatever it is, and moves nothing.
TEST_F(PostStoreHome, EveryMoveRefusesAnExistingTarget)
{
    using Make = std::function<void(const QString &)>;
    const std::pair<const char *, Make> targets[] = {
        {"empty folder", [](const QString &p) { QDir().mkpath(p); }},
        {"file", [](const QString &p) { writeFile(p, "occupied"); }},
        {"folder with content", [](const QString &p) { writeFile(p + "/keep.txt", "keep"); }},
    };
    struct Move {
        const char *name;
        QString source; // the piece, relative to the Home
        QString target; // where the move would land
        std::function<void(const Post &)> run;
    };
    const Move moves[] = {
        {"move", "projects/blog/p", "projects/other/p", [&](const Post &p) { PostStore::movePiece(p, "other", home); }},
        {"archive", "projects/blog/p", "archive/blog/p", [&](const Post &p) { PostStore::archivePiece(p, home); }},
        {"restore", "archive/blog/p", "projects/blog/p", [&](const Post &p) { PostStore::unarchivePiece(p, home); }},
        {"restore project", "archive/blog/p", "projects/blog/p",
         [&](const Post &) { PostStore::unarchiveProject("blog", home); }},
    };
    for (const Move &move : moves) {
        for (const auto &[kind, make] : targets) {
            QDir(path("projects")).removeRecursively();
            QDir(path("archive")).removeRecursively();
            const Post post = piece(move.source, "original");
            make(path(move.target));
            const QStringList before = snapshot();
            expectStoreError(
                Code::fileWriteFileExists, [&] { move.run(post); }, (std::string(move.name) + " onto " + kind).c_str());
            // Only an empty target project folder may appear.
            EXPECT_EQ(snapshot(), before) << move.name << " onto " << kind;
        }
    }
}

// Piece folder names are unique across the whole Home (NFC, any case):
// whatever runs of new pieces, imports, retitles, moves, archiving and
// restoring do to a Home, none of them makes a second folder of a name
// already taken anywhere, under either root.
TEST_F(PostStoreHome, NoWriteMakesANameTakenAnywhereInTheHome)
{
    const QStringList titles = {"Foo",    "foo", "FOO!", "Foo 2",    "foo-2", "Café",    "Cafe\u0301", "CAFE",
                                "Straße", "Bar", "bar?", "untitled", "",      "Ünïcode", "unicode"};
    const QStringList projects = {"blog", "Essays", "notes", "Blog "};
    // Every piece-level entry as (root, project, name), and the names taken twice.
    const auto pieces = [this] {
        QList<std::tuple<PostStore::Root, QString, QString>> found;
        for (const PostStore::Root root : {PostStore::Root::projects, PostStore::Root::archive}) {
            const QString rootDir = PostStore::rootPath(home, root);
            for (const QString &project : QDir(rootDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
                for (const QString &name :
                     QDir(rootDir + "/" + project).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                    found.append({root, project, name});
            }
        }
        return found;
    };
    const auto duplicates = [&] {
        QStringList twice;
        QSet<QString> seen;
        for (const auto &[root, project, name] : pieces()) {
            if (seen.contains(foundation::text::nameKey(name)))
                twice << name;
            seen.insert(foundation::text::nameKey(name));
        }
        return twice;
    };

    for (const quint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        QDir(path("projects")).removeRecursively();
        QDir(path("archive")).removeRecursively();
        QRandomGenerator random(seed);
        const auto pick = [&random](const QStringList &from) {
            return from[int(random.bounded(quint32(from.size())))];
        };
        for (int step = 0; step < 150; ++step) {
            const auto existing = pieces();
            Post post;
            if (!existing.isEmpty()) {
                const auto &[root, project, name] = existing[int(random.bounded(quint32(existing.size())))];
                post.id = name;
                post.project = project;
                post.isArchived = root == PostStore::Root::archive;
            }
            const quint32 op = existing.isEmpty() ? 0 : random.bounded(6u);
            const QString title = pick(titles);
            QString what;
            try {
                switch (op) {
                case 0:
                    what = "new piece " + title;
                    PostStore::createPiece("# " + title + "\n\nText.\n", pick(projects), Post::ContentType::post,
                                           Post::Origin::writer, home);
                    break;
                case 1:
                    what = "import " + title;
                    PostStore::importPiece("# " + title + "\n\nText.\n", pick(projects), Post::Origin::writer, home);
                    break;
                case 2:
                    what = "retitle " + post.id + " as " + title;
                    PostStore::renamePiece(post, title, home);
                    break;
                case 3:
                    what = "move " + post.id;
                    PostStore::movePiece(post, pick(projects), home);
                    break;
                case 4:
                    what = "archive " + post.id;
                    PostStore::archivePiece(post, home);
                    break;
                default:
                    what = "restore " + post.id;
                    PostStore::unarchivePiece(post, home);
                    break;
                }
            } catch (const StoreError &) {
                // A refusal (an archived piece moved, a target taken) changes no name.
            }
            ASSERT_EQ(duplicates(), QStringList()) << "step " << step << ": " << what.toStdString();
        }
    }
}

TEST_F(PostStoreHome, UnarchiveProjectMovesVisibleEntries)
{
    piece("archive/blog/a", "A");
    piece("archive/blog/b", "B");
    PostStore::unarchiveProject("blog", home);
    EXPECT_EQ(readText(path("projects/blog/a/post.md")), "A");
    EXPECT_EQ(readText(path("projects/blog/b/post.md")), "B");
    EXPECT_FALSE(exists("archive/blog"));

    piece("archive/notes/c");
    writeFile(path("archive/notes/.DS_Store"), "x");
    PostStore::unarchiveProject("notes", home);
    EXPECT_TRUE(exists("projects/notes/c/post.md"));
    EXPECT_TRUE(exists("archive/notes/.DS_Store"));
}

TEST_F(PostStoreHome, UnarchiveProjectStopsAtTheFirstCollision)
{
    piece("archive/blog/a", "A");
    piece("archive/blog/b", "archived B");
    piece("archive/blog/c", "C");
    piece("projects/blog/b", "live B");
    expectStoreError(Code::fileWriteFileExists, [&] { PostStore::unarchiveProject("blog", home); });
    EXPECT_EQ(readText(path("projects/blog/a/post.md")), "A");
    EXPECT_EQ(readText(path("projects/blog/b/post.md")), "live B");
    EXPECT_EQ(readText(path("archive/blog/b/post.md")), "archived B");
    EXPECT_TRUE(exists("archive/blog/c/post.md"));
}

TEST_F(PostStoreHome, UnarchiveProjectRefusals)
{
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::unarchiveProject("none", home); });
    writeFile(path("archive/file"), "x");
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::unarchiveProject("file", home); });
    // "../x" would move entries of a folder outside the archive.
    writeFile((home + "/../outside") + "/loot/post.md", "x");
    for (const QString &name : {QString("../../outside"), QString(".."), QString("a/b")})
        expectStoreError(Code::fileWriteInvalidFileName, [&] { PostStore::unarchiveProject(name, home); });
    EXPECT_TRUE(QFile::exists((home + "/../outside") + "/loot/post.md"));
    EXPECT_FALSE(exists("projects/loot"));
}

TEST_F(PostStoreHome, TrashPiece)
{
    const Post post = piece("projects/blog/gone", "bye");
    PostStore::trashPiece(post, home);
    EXPECT_FALSE(exists("projects/blog/gone"));
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/gone/post.md";
    EXPECT_EQ(readText(trashed), "bye");
    expectStoreError(Code::fileReadNoSuchFile, [&] { PostStore::trashPiece(post, home); });
}

// Without a data folder the Trash is made where the freedesktop layout puts
// it; when it cannot be made, trashing fails and the piece stays. Nothing
// ever lands in the working folder.
TEST_F(PostStoreHome, TrashPieceWithoutADataFolderYet)
{
    struct Case {
        const char *what;
        QString data;   // XDG_DATA_HOME, relative to the sandbox
        QString result; // "trashed" or the FileError's operation
    };
    const Case cases[] = {
        {"missing data folder", "missing/share", "trashed"},
        {"missing Trash in an existing data folder", "share", "trashed"},
        {"data folder below a plain file", "plain/share", "create folder"},
    };
    const QString sandbox = QFileInfo(home).path();
    writeFile(sandbox + "/plain", "not a folder");
    QDir().mkpath(sandbox + "/share");
    const QString cwd = sandbox + "/cwd";
    ASSERT_TRUE(QDir().mkpath(cwd));
    const QString oldCwd = QDir::currentPath();
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString data = sandbox + "/" + c.data;
        const Post post = piece("projects/blog/gone", "bye");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        ASSERT_TRUE(QDir::setCurrent(cwd));
        QString result = "trashed";
        try {
            PostStore::trashPiece(post, home);
        } catch (const foundation::fs::FileError &e) {
            result = e.message().section(" failed", 0, 0);
        }
        QDir::setCurrent(oldCwd);
        qputenv("XDG_DATA_HOME", oldData);

        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(QDir(cwd).isEmpty()) << ::testing::PrintToString(
            QDir(cwd).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(" "));
        if (c.result == "trashed") {
            EXPECT_EQ(readText(data + "/Trash/files/gone/post.md"), "bye");
            EXPECT_TRUE(QFileInfo(data + "/Trash/info/gone.trashinfo").isFile());
            EXPECT_FALSE(exists("projects/blog/gone"));
            QDir(data + "/Trash").removeRecursively();
        } else {
            EXPECT_EQ(readText(path("projects/blog/gone/post.md")), "bye");
            QDir(path("projects/blog/gone")).removeRecursively();
        }
        QDir(cwd).removeRecursively();
        QDir().mkpath(cwd);
    }
}

TEST(PostStoreTypes, Importable)
{
    EXPECT_EQ(PostStore::importableTypes(), (QStringList{"md", "markdown"}));
    EXPECT_TRUE(PostStore::isImportable("/x/Notes.MD"));
    EXPECT_TRUE(PostStore::isImportable("a.markdown"));
    EXPECT_FALSE(PostStore::isImportable("a.txt"));
    // Only local files: a page that ends in .md is no file to open.
    EXPECT_TRUE(PostStore::isImportable(QUrl::fromLocalFile("/x/Notes.MD")));
    EXPECT_FALSE(PostStore::isImportable(QUrl("https://example.com/notes.md")));
    EXPECT_FALSE(PostStore::isImportable(QUrl::fromLocalFile("/x/notes.txt")));
}
