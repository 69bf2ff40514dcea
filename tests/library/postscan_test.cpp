#include "library/postscan.h"

#include "foundation/fs.h"
#include "foundation/text.h"
#include "library/frontmatter.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using library::Post;
using library::PostScanCache;
using library::PostScan::scanLibrary;
using testsupport::writeFile;

namespace {

const QLocale kEnglish(QStringLiteral("en_US"));

// A Home inside a sandbox folder, so that links can point out of it.
class PostScanHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        home = m_sandbox.path() + "/Home";
        outside = m_sandbox.path() + "/Outside";
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    QString path(const QString &relative) const { return home + "/" + relative; }

    void piece(const QString &relative, const QString &text)
    {
        testsupport::settle(writeFile(path(relative + "/post.md"), text.toUtf8()));
    }
    void titled(const QString &relative, const QString &title) { piece(relative, "# " + title + "\n\nBody.\n"); }

    void link(const QString &target, const QString &relative)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }

    QList<Post> scan(PostScanCache *cache = nullptr) const { return scanLibrary(home, cache, kEnglish); }

    QString home;
    QString outside;

private:
    QTemporaryDir m_sandbox{testsupport::tempHome() + "/postscan-XXXXXX"};
};

// "project/id" of each Post, with "archive:" in front of archived ones.
QStringList places(const QList<Post> &posts)
{
    QStringList out;
    for (const Post &post : posts)
        out << (post.isArchived ? "archive:" : "") + post.project + "/" + post.id;
    return out;
}

QStringList titles(const QList<Post> &posts)
{
    QStringList out;
    for (const Post &post : posts)
        out << post.title;
    return out;
}

} // namespace

TEST_F(PostScanHome, EmptyHomeOrMissingRootsGiveNothing)
{
    EXPECT_TRUE(scan().isEmpty());
    ASSERT_TRUE(QDir().mkpath(path("projects/Blog")));
    writeFile(path("archive"), "a file where a root should be");
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_TRUE(scanLibrary(home + "/missing", nullptr, kEnglish).isEmpty());
}

// Every kind of entry that is not a readable piece, beside two real ones.
TEST_F(PostScanHome, ListsOnlyReadablePieceFoldersOfBothRoots)
{
    titled("projects/Blog/kept", "Kept");
    titled("archive/Old/kept-archived", "Kept archived");

    titled("projects/.hidden/in-hidden-project", "Hidden project");
    titled("projects/Blog/.hidden-piece", "Hidden piece");
    titled("archive/Old/.git", "Hidden piece");
    writeFile(outside + "/Linked/linked-project-piece/post.md", "# Through a linked project\n");
    link(outside + "/Linked", "projects/Linked");
    writeFile(outside + "/elsewhere/post.md", "# Through a linked piece\n");
    link(outside + "/elsewhere", "projects/Blog/linked-piece");
    writeFile(path("projects/stray.md"), "# A file at the project level\n");
    writeFile(path("projects/Blog/stray.md"), "# A file at the piece level\n");

    ASSERT_TRUE(QDir().mkpath(path("projects/Blog/no-post")));
    writeFile(path("projects/Blog/not-utf8/post.md"), "# Caf\xe9\n");
    ASSERT_TRUE(QDir().mkpath(path("projects/Blog/folder-post/post.md")));
    writeFile(outside + "/target.md", "# Linked file\n");
    link(outside + "/target.md", "projects/Blog/linked-post/post.md");
    ASSERT_TRUE(QDir().mkpath(path("projects/Blog/fifo-post")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("projects/Blog/fifo-post/post.md")).constData(), 0644), 0);
    if (::geteuid() != 0) { // root reads through any mode
        titled("projects/Blog/no-permission", "No permission");
        ASSERT_EQ(::chmod(QFile::encodeName(path("projects/Blog/no-permission/post.md")).constData(), 0), 0);
    }

    PostScanCache cache;
    for (PostScanCache *with : {static_cast<PostScanCache *>(nullptr), &cache, &cache}) {
        const QList<Post> posts = scan(with);
        EXPECT_EQ(places(posts), QStringList({"Blog/kept", "archive:Old/kept-archived"}));
        EXPECT_EQ(titles(posts), QStringList({"Kept", "Kept archived"}));
    }
    EXPECT_EQ(cache.hitCount(), 2);
    EXPECT_EQ(cache.missCount(), 2);
}

TEST_F(PostScanHome, DuplicateIDsKeepTheFirstReadableInWalkingOrder)
{
    // Projects are walked in code-point order: "B" before "a".
    titled("projects/a/same", "Lower project");
    titled("projects/B/same", "Upper project");
    titled("archive/A/same", "Archived");
    titled("archive/A/only-archived", "Only archived");
    // An unreadable first folder leaves the name to the next one.
    writeFile(path("projects/A/broken/post.md"), "\xff\xfe");
    titled("projects/C/broken", "Readable broken");
    titled("archive/A/broken", "Archived broken");

    PostScanCache cache;
    for (int round = 0; round < 2; ++round) {
        const QList<Post> posts = scan(&cache);
        EXPECT_EQ(places(posts), QStringList({"archive:A/only-archived", "C/broken", "B/same"})) << round;
        EXPECT_EQ(titles(posts), QStringList({"Only archived", "Readable broken", "Upper project"})) << round;
        // The readable folders left out for their names are named, so the
        // writer can be told; the unreadable one is no piece.
        EXPECT_EQ(cache.hiddenDuplicates(),
                  QStringList({path("projects/a/same"), path("archive/A/broken"), path("archive/A/same")}))
            << round;
    }
    // Duplicates and unreadable files are read on every scan but never kept.
    EXPECT_EQ(cache.hitCount(), 3);
    EXPECT_EQ(cache.missCount(), 3);

    // Once one of each pair is renamed, nothing is left out.
    ASSERT_TRUE(QDir().rename(path("projects/a/same"), path("projects/a/same-2")));
    ASSERT_TRUE(QDir().rename(path("archive/A/same"), path("archive/A/same-3")));
    ASSERT_TRUE(QDir().rename(path("archive/A/broken"), path("archive/A/broken-2")));
    scan(&cache);
    EXPECT_EQ(cache.hiddenDuplicates(), QStringList());
}

// Pieces whose bytes are on disk (a cold start, or long after the last read)
// are read once the disk has them all, and list as pieces in memory do:
// read anew, changed since the cache met them, duplicates and unreadable
// files included, in batches large enough to be read in parallel.
TEST_F(PostScanHome, PiecesOnDiskListAsPiecesInMemory)
{
    for (int i = 0; i < 150; ++i)
        titled(QString("projects/P%1/piece-%2").arg(i % 3).arg(i), QString("Piece %1").arg(i));
    titled("projects/P0/same", "First of a name");
    titled("archive/P1/same", "Second of a name");
    writeFile(path("projects/P2/broken/post.md"), "\xff\xfe");
    const auto onDisk = [this] {
        for (QDirIterator it(home, {"post.md"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            if (!testsupport::dropFromMemory(it.next()))
                return false;
        }
        return true;
    };

    PostScanCache warmCache;
    const QList<Post> inMemory = scan(&warmCache);
    ASSERT_EQ(inMemory.size(), 151);
    if (!onDisk())
        GTEST_SKIP() << "this file system keeps its files in memory";
    PostScanCache cache;
    const QList<Post> fromDisk = scan(&cache);
    EXPECT_EQ(places(fromDisk), places(inMemory));
    EXPECT_EQ(titles(fromDisk), titles(inMemory));
    EXPECT_EQ(cache.hiddenDuplicates(), warmCache.hiddenDuplicates());
    EXPECT_EQ(cache.missCount(), warmCache.missCount());
    EXPECT_EQ(cache.takeFoldersToSweep(), warmCache.takeFoldersToSweep());

    // Cached pieces changed while on disk are read anew.
    titled("projects/P1/piece-1", "Piece one, retitled");
    ASSERT_TRUE(onDisk());
    const QList<Post> rescanned = scan(&cache);
    EXPECT_TRUE(titles(rescanned).contains("Piece one, retitled"));
    EXPECT_EQ(rescanned.size(), 151);
    EXPECT_EQ(titles(rescanned), titles(scan()));
}

TEST_F(PostScanHome, SortsTitlesNumericallyIgnoringCaseAndStably)
{
    struct Case {
        const char *name;
        QStringList titles; // in walking order
        QStringList expected;
    };
    const Case cases[] = {
        {"numbers", {"Part 10", "part 2", "Part 1"}, {"Part 1", "part 2", "Part 10"}},
        {"case ties get a fixed order", {"Apple", "apple", "Banana"}, {"apple", "Apple", "Banana"}},
        {"width ignored", {"Ｂ", "a", "C"}, {"a", "Ｂ", "C"}},
        {"untitled", {"", "Zed", "Alpha"}, {"Alpha", "untitled", "Zed"}},
    };
    for (const Case &c : cases) {
        QDir(path("projects")).removeRecursively();
        for (int i = 0; i < c.titles.size(); ++i)
            piece(QStringLiteral("projects/P/piece-%1").arg(i), "# " + c.titles[i] + "\n");
        EXPECT_EQ(titles(scan()), c.expected) << c.name;
    }

    // Equal titles keep the walking order: projects, then project, then piece.
    QDir(path("projects")).removeRecursively();
    titled("archive/A/x", "Same");
    titled("projects/B/y", "Same");
    titled("projects/A/z", "Same");
    titled("projects/A/a", "Same");
    EXPECT_EQ(places(scan()), QStringList({"A/a", "A/z", "B/y", "archive:A/x"}));
}

TEST_F(PostScanHome, ReadsFlagsMicropubURLAndWriterStats)
{
    const QString stats = "stats_captured: 2025-03-14T09:05:00\nstats_burstiness: 0.5\n"
                          "stats_type_token_ratio: 0.6\nstats_sentence_variation: 0.7\n"
                          "stats_trigram_repetition: 0.01\n";
    struct Case {
        const char *id;
        QString frontmatter;
        Post::PassState passState;
        Post::Origin origin;
        Post::ContentType type;
        std::optional<QString> url;
        bool hasStats;
    };
    const Case cases[] = {
        {"a-plain", "", Post::PassState::firstDraft, Post::Origin::writer, Post::ContentType::post, {}, false},
        {"b-writer-pass2",
         "pass_state: Pass-2 Done\n" + stats,
         Post::PassState::pass2Done,
         Post::Origin::writer,
         Post::ContentType::post,
         {},
         true},
        {"c-ai",
         "origin: ai\n" + stats,
         Post::PassState::firstDraft,
         Post::Origin::ai,
         Post::ContentType::post,
         {},
         false},
        {"d-outline",
         "type: outline\n" + stats,
         Post::PassState::firstDraft,
         Post::Origin::writer,
         Post::ContentType::outline,
         {},
         false},
        {"e-https", "micropub_url: https://example.org/p/1\n", Post::PassState::firstDraft, Post::Origin::writer,
         Post::ContentType::post, QString("https://example.org/p/1"), false},
        {"f-http",
         "micropub_url: http://example.org/p/1\n",
         Post::PassState::firstDraft,
         Post::Origin::writer,
         Post::ContentType::post,
         {},
         false},
        {"g-no-host",
         "micropub_url: https:///p\n",
         Post::PassState::firstDraft,
         Post::Origin::writer,
         Post::ContentType::post,
         {},
         false},
    };
    for (const Case &c : cases)
        piece(QString("projects/P/") + c.id, "---\n" + c.frontmatter + "---\n# " + c.id + "\n");

    const QList<Post> posts = scan();
    ASSERT_EQ(posts.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < posts.size(); ++i) {
        const Case &c = cases[i];
        const Post &post = posts[i];
        EXPECT_EQ(post.id, c.id);
        EXPECT_EQ(post.title, c.id);
        EXPECT_EQ(post.project, "P") << c.id;
        EXPECT_EQ(post.passState, c.passState) << c.id;
        EXPECT_EQ(post.origin, c.origin) << c.id;
        EXPECT_EQ(post.type, c.type) << c.id;
        EXPECT_EQ(post.micropubURL, c.url) << c.id;
        EXPECT_EQ(post.firstDraftStats.has_value(), c.hasStats) << c.id;
    }
    ASSERT_TRUE(posts[1].firstDraftStats);
    EXPECT_EQ(posts[1].firstDraftStats->stats.burstiness, 0.5);
}

// The scan decodes only the head of a file that its summary reads (half a
// kilobyte, more when the summary reads on): what lies past it reads as it
// does in the whole text, and a file that is not UTF-8 further on is left
// out as before.
TEST_F(PostScanHome, WhatLiesPastTheDecodedHeadReadsAsInTheWholeText)
{
    const QString filler = QString("x").repeated(60) + "\n";
    const QString longMatter =
        "---\norigin: ai\n" + QString("note: %1").arg(filler).repeated(60) + "type: outline\n---\n";
    struct Case {
        const char *id;
        QByteArray bytes;
        bool listed;
    };
    const Case cases[] = {
        {"a-long-front-matter", (longMatter + "# Far title\n\nBody.\n").toUtf8(), true},
        {"b-title-after-blank-lines",
         ("---\ntype: post\n---\n" + QString("   \n").repeated(600) + "## Deep\nBody\n").toUtf8(), true},
        {"c-never-closed",
         ("---\norigin: ai\n" + QString("k: v\n").repeated(400) + "pass_state: Pass-2 Done\n").toUtf8(), true},
        {"d-long-title-line", ("# " + QString("word ").repeated(700) + "\nBody\n").toUtf8(), true},
        {"e-title-ends-the-text", (QString("\n").repeated(1500) + "# Last line").toUtf8(), true},
        {"f-letters-across-the-cut", ("# Été\n" + QString("é").repeated(1200) + "\n\u00E9\U0001F642 more\n").toUtf8(),
         true},
        {"g-bom", "\xEF\xBB\xBF# Marked\n\nBody.\n", true},
        {"h-bad-byte-far-on", "# Fine at first\n\n" + QByteArray(5000, 'a') + "\xFF\n", false},
        {"i-cut-sequence-at-the-end", "# Fine\n\n" + QByteArray(3000, 'a') + "\xE2\x82", false},
        {"j-surrogate-far-on", "# Fine\n\n" + QByteArray(2000, 'a') + "\n\xED\xA0\x80\n", false},
        // Saved with CR alone: its lines end there, not at the next LF.
        {"k-cr-alone", QString(longMatter + "# Far title\n\nBody.\n").replace('\n', '\r').toUtf8(), true},
        {"l-cr-alone-then-lf",
         QString(longMatter).replace('\n', '\r').toUtf8() + "# Far title\n\nBody.\n" + QByteArray(3000, 'b'), true},
        // A CR LF pair across the first cut (its CR the 512th byte).
        {"m-cr-lf-across-the-cut",
         "---\r\ntype: outline\r\nnote: " + QByteArray(511 - 26, 'n') + "\r\n----\r\n---\r\n# Title\r\n", true},
    };
    for (const Case &c : cases)
        writeFile(path(QString("projects/P/") + c.id + "/post.md"), c.bytes);

    QHash<QString, Post> scanned;
    for (const Post &post : scan())
        scanned.insert(post.id, post);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(scanned.contains(c.id), c.listed);
        if (!c.listed)
            continue;
        const QString whole = *foundation::text::decodeUtf8(c.bytes);
        namespace F = library::PostFrontmatter;
        const F::Flags flags = F::frontmatterFlags(F::frontmatterEntries(whole));
        const Post &post = scanned[c.id];
        EXPECT_EQ(post.title, F::deriveTitle(whole));
        EXPECT_EQ(post.type, flags.type);
        EXPECT_EQ(post.origin, flags.origin);
        EXPECT_EQ(post.passState, flags.passState);
    }
    EXPECT_EQ(scanned["a-long-front-matter"].title, "Far title");
    EXPECT_EQ(scanned["a-long-front-matter"].type, Post::ContentType::outline);
    EXPECT_EQ(scanned["c-never-closed"].passState, Post::PassState::pass2Done);
    EXPECT_EQ(scanned["e-title-ends-the-text"].title, "Last line");
    for (const char *id : {"k-cr-alone", "l-cr-alone-then-lf"}) {
        EXPECT_EQ(scanned[id].title, "Far title") << id;
        EXPECT_EQ(scanned[id].type, Post::ContentType::outline) << id;
    }
    EXPECT_EQ(scanned["m-cr-lf-across-the-cut"].title, "Title");
}

// Where a file system keeps whole seconds, a same-size rewrite in place in
// the second the file was read keeps its stamp: the cache must not answer
// for it. (A second ahead stands for "not yet past" whatever the clock does.)
TEST_F(PostScanHome, AWholeSecondStampNotYetPastIsReadAgain)
{
    const QString file = path("projects/P/tides/post.md");
    const auto writeAt = [&](const QByteArray &text) {
        writeFile(file, text);
        const timespec ahead{::time(nullptr) + 60, 0};
        const timespec times[2] = {ahead, ahead};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    };
    writeAt("# Tides A\n");
    PostScanCache cache;
    EXPECT_EQ(titles(scan(&cache)), QStringList({"Tides A"}));
    writeAt("# Tides B\n");
    EXPECT_EQ(titles(scan(&cache)), QStringList({"Tides B"}));
    EXPECT_EQ(cache.hitCount(), 0);
}

TEST_F(PostScanHome, RescanTakesUnchangedFilesFromTheCache)
{
    for (int i = 0; i < 5; ++i)
        titled(QStringLiteral("projects/P/piece-%1").arg(i), QStringLiteral("Piece %1").arg(i));
    PostScanCache cache;
    const QList<Post> first = scan(&cache);
    EXPECT_EQ(cache.hitCount(), 0);
    EXPECT_EQ(cache.missCount(), 5);

    EXPECT_EQ(scan(&cache), first);
    EXPECT_EQ(cache.hitCount(), 5);
    EXPECT_EQ(cache.missCount(), 5);

    titled("projects/P/piece-3", "Piece three, longer");
    const QList<Post> changed = scan(&cache);
    EXPECT_EQ(cache.hitCount(), 9);
    EXPECT_EQ(cache.missCount(), 6);
    EXPECT_EQ(titles(changed), QStringList({"Piece 0", "Piece 1", "Piece 2", "Piece 4", "Piece three, longer"}));
    // A scan without the cache agrees and leaves it alone.
    EXPECT_EQ(scan(), changed);
    EXPECT_EQ(cache.missCount(), 6);

    // The cache shares the lists it answered: what a caller does to its
    // copy stays its own, and the next rescan takes the summaries as read.
    QList<Post> edited = scan(&cache);
    for (Post &post : edited)
        post.title = QStringLiteral("edited");
    titled("projects/P/piece-0", "Piece zero");
    EXPECT_EQ(titles(scan(&cache)),
              QStringList({"Piece 1", "Piece 2", "Piece 4", "Piece three, longer", "Piece zero"}));
    EXPECT_EQ(cache.missCount(), 7);
}

// A piece renamed again and again leaves an entry behind each time; the
// cache still keeps no more than about twice the Home.
TEST_F(PostScanHome, TheCacheLetsGoOfPiecesNoLongerListed)
{
    for (int i = 0; i < 3; ++i)
        titled(QStringLiteral("projects/P/piece-%1").arg(i), QStringLiteral("Piece %1").arg(i));
    PostScanCache cache;
    scan(&cache);
    qsizetype most = 0;
    for (int round = 0; round < 150; ++round) {
        ASSERT_TRUE(QDir().rename(path(QStringLiteral("projects/P/moving-%1").arg(round - 1)),
                                  path(QStringLiteral("projects/P/moving-%1").arg(round)))
                    || QDir().rename(path("projects/P/piece-0"), path("projects/P/moving-0")));
        EXPECT_EQ(titles(scan(&cache)), QStringList({"Piece 0", "Piece 1", "Piece 2"}));
        most = std::max(most, cache.snapshot(QString()).entries.size());
    }
    EXPECT_LE(most, 2 * 3 + 64 + 1);
    // What is listed is still taken from the cache.
    const qint64 misses = cache.missCount();
    titled("projects/P/piece-1", "Piece 1 again");
    scan(&cache);
    EXPECT_EQ(cache.missCount(), misses + 1);
}

// A rescan that finds the Home as the last scan left it answers from the
// cache; after any change it agrees with a scan without one.
TEST_F(PostScanHome, CachedRescanAgreesWithAFreshScanAfterEachChange)
{
    titled("projects/P/a", "Alpha");
    titled("projects/P/b", "Beta");
    titled("projects/Q/c", "Gamma");
    ASSERT_TRUE(QDir().mkpath(path("projects/P/empty")));
    ASSERT_TRUE(QDir().mkpath(path("archive")));
    // Folders whose time is long past are listed once while they keep
    // their stamp.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const char *folder : {"projects", "archive", "projects/P"})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(folder)).constData(), anHourAgo, 0), 0);
    // A folder whose time is not yet past is listed again on every scan,
    // whatever its stamp: a change within one tick of the clock keeps the
    // time.
    const QByteArray later = QFile::encodeName(path("projects/Q"));
    const struct timespec inAMinute[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, later.constData(), inAMinute, 0), 0);
    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a piece added", [this] { titled("projects/P/e", "Epsilon"); }},
        {"a piece removed", [this] { ASSERT_TRUE(QDir(path("projects/P/b")).removeRecursively()); }},
        {"a project added", [this] { titled("projects/R/f", "Zeta"); }},
        {"a project archived", [this] { ASSERT_TRUE(QDir().rename(path("projects/R"), path("archive/R"))); }},
        {"a post.md where there was none", [this] { titled("projects/P/empty", "Eta"); }},
        {"a post.md rewritten", [this] { titled("projects/P/a", "Alpha, again"); }},
        {"a post.md become a link",
         [this] {
             ASSERT_TRUE(QFile::remove(path("projects/P/a/post.md")));
             link(path("projects/P/e/post.md"), "projects/P/a/post.md");
         }},
        {"a piece added in the same tick",
         [&] {
             titled("projects/Q/d", "Delta");
             ASSERT_EQ(::utimensat(AT_FDCWD, later.constData(), inAMinute, 0), 0);
         }},
    };
    PostScanCache cache;
    scan(&cache);
    for (const Change &change : changes) {
        EXPECT_EQ(places(scan(&cache)), places(scan())) << change.name << " (before)";
        change.apply();
        const QList<Post> fresh = scan();
        EXPECT_EQ(places(scan(&cache)), places(fresh)) << change.name;
        EXPECT_EQ(titles(scan(&cache)), titles(fresh)) << change.name;
    }
    // Unchanged, a rescan reads nothing.
    const qint64 misses = cache.missCount();
    scan(&cache);
    EXPECT_EQ(cache.missCount(), misses);
}

TEST_F(PostScanHome, CachedRescanSortsByTheLocaleAsked)
{
    titled("projects/P/a", "\u00c4pple");
    titled("projects/P/z", "Zebra");
    PostScanCache cache;
    const QLocale swedish(QStringLiteral("sv_SE"));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(titles(scanLibrary(home, &cache, kEnglish)), QStringList({"\u00c4pple", "Zebra"})) << round;
        EXPECT_EQ(titles(scanLibrary(home, &cache, swedish)), QStringList({"Zebra", "\u00c4pple"})) << round;
    }
    EXPECT_EQ(cache.missCount(), 2);
}

TEST_F(PostScanHome, SameSizeRewriteWithTheSameModificationTimeIsSeen)
{
    const QString file = path("projects/P/piece/post.md");
    piece("projects/P/piece", "---\npass_state: Pass-1 Done\n---\n# Piece\n");
    PostScanCache cache;
    ASSERT_EQ(scan(&cache).value(0).passState, Post::PassState::pass1Done);

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    foundation::fs::atomicWrite(file, "---\npass_state: Pass-2 Done\n---\n# Piece\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_NE(after.st_ino, before.st_ino);

    EXPECT_EQ(scan(&cache).value(0).passState, Post::PassState::pass2Done);
    EXPECT_EQ(cache.hitCount(), 0);
    EXPECT_EQ(cache.missCount(), 2);
}

// Each piece is listed with the identity of the folder it was read in; a
// folder put in place of another, its post.md moved along unchanged, is
// read again for its own identity rather than taken from the cache.
TEST_F(PostScanHome, EachPieceCarriesItsFolderAndANewFolderIsReadAgain)
{
    titled("projects/P/piece", "Piece");
    PostScanCache cache;
    const QList<Post> first = scan(&cache);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].folderIdentity, foundation::fs::folderIdentity(path("projects/P/piece")));
    ASSERT_TRUE(first[0].folderIdentity);

    ASSERT_TRUE(QDir().rename(path("projects/P/piece"), path("projects/P/old")));
    ASSERT_TRUE(QDir().mkpath(path("projects/P/piece")));
    ASSERT_TRUE(QDir().rename(path("projects/P/old/post.md"), path("projects/P/piece/post.md")));
    ASSERT_TRUE(QDir().rmdir(path("projects/P/old")));
    const QList<Post> again = scan(&cache);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].folderIdentity, foundation::fs::folderIdentity(path("projects/P/piece")));
    EXPECT_NE(again[0].folderIdentity, first[0].folderIdentity);
    EXPECT_EQ(scan(), again);
}

// The scan reads and lists only: the leftovers of interrupted saves are
// settled by its caller, in the folders the cache names once each.
TEST_F(PostScanHome, AScanLeavesLeftoversAndNamesThePiecesItReadAnew)
{
    titled("projects/P/piece", "Piece");
    titled("projects/P/other", "Other");
    writeFile(path("projects/P/gone/notes.md"), "no post.md here");
    const QString old = path("projects/P/piece/.post.md.tmp-0123456789abcdef");
    writeFile(old, "# Piece\n\nHalf a sa");
    const struct timespec times[2] = {{::time(nullptr) - 2 * 60 * 60, 0}, {::time(nullptr) - 2 * 60 * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), times, 0), 0);
    const auto taken = [](PostScanCache &cache) {
        QStringList folders = cache.takeFoldersToSweep();
        folders.sort();
        return folders;
    };

    PostScanCache cache;
    EXPECT_EQ(titles(scan(&cache)), (QStringList{"Other", "Piece"}));
    EXPECT_TRUE(QFileInfo::exists(old));
    EXPECT_EQ(taken(cache), (QStringList{path("projects/P/gone"), path("projects/P/other"), path("projects/P/piece")}));
    EXPECT_EQ(taken(cache), QStringList{});

    // Unchanged pieces come from the cache and are not named again.
    scan(&cache);
    EXPECT_EQ(taken(cache), QStringList{path("projects/P/gone")});
    foundation::fs::atomicWrite(path("projects/P/piece/post.md"), "# Piece\n\nRewritten.\n");
    scan(&cache);
    scan(&cache);
    EXPECT_EQ(taken(cache), (QStringList{path("projects/P/gone"), path("projects/P/piece")}));
    EXPECT_TRUE(QFileInfo::exists(old));
}

TEST(PostScanCache, LookupNeedsAStampEqualInEveryPart)
{
    using Stamp = PostScanCache::Stamp;
    const Stamp stored{1, 2, 3, 4};
    Post post;
    post.id = "piece";
    PostScanCache cache;
    cache.store(post, "/h/post.md", stored);
    cache.store(post, "/h/other.md", std::nullopt); // counted, not kept

    struct Case {
        const char *name;
        QString path;
        std::optional<Stamp> stamp;
        bool hit;
    };
    const Case cases[] = {
        {"same", "/h/post.md", stored, true},
        {"no stamp", "/h/post.md", std::nullopt, false},
        {"other device", "/h/post.md", Stamp{9, 2, 3, 4}, false},
        {"other inode", "/h/post.md", Stamp{1, 9, 3, 4}, false},
        {"other time", "/h/post.md", Stamp{1, 2, 9, 4}, false},
        {"other size", "/h/post.md", Stamp{1, 2, 3, 9}, false},
        {"stored without stamp", "/h/other.md", stored, false},
        {"never stored", "/h/none.md", stored, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cache.lookup(c.path, c.stamp).has_value(), c.hit) << c.name;
    EXPECT_EQ(cache.hitCount(), 1);
    EXPECT_EQ(cache.missCount(), 2);
}

TEST(PostScanCache, AKeyMadeForAnOldTitleIsNotKept)
{
    // A scan keys a title while another scan stores the piece's new title:
    // the late key must not sort the new title as the old one.
    const foundation::text::DisplayCollator collator(kEnglish);
    const QString collation = collator.collationName();
    const QString path = "/h/projects/P/piece/post.md";
    const auto post = [](const QString &title) {
        Post post;
        post.id = "piece";
        post.title = title;
        return post;
    };
    const auto read = [&](qint64 size) {
        return PostScanCache::Read{path, 0, PostScanCache::Stamp{1, 2, 3, size}, std::nullopt};
    };
    const auto keyOf = [&](const QString &title) {
        return PostScanCache::TitleKey{path, title, collator.sortKey(title)};
    };
    PostScanCache cache;
    const auto storedKey = [&] { return cache.snapshot(collation).entries.value(path).titleKey; };

    cache.record(0, {post("Zebra")}, {read(10)}, collation, {});
    cache.record(0, {post("Apple")}, {read(11)}, collation, {});
    cache.record(1, {}, {}, collation, {keyOf("Zebra")});
    EXPECT_FALSE(storedKey().has_value());
    EXPECT_TRUE(cache.snapshot(collation).keysFit);

    // The key of the title it has now is kept, and a path never stored gets no entry.
    cache.record(0, {}, {}, collation, {keyOf("Apple"), {"/h/none/post.md", "None", collator.sortKey("None")}});
    ASSERT_TRUE(storedKey().has_value());
    EXPECT_EQ(storedKey()->compare(collator.sortKey("Apple")), 0);
    EXPECT_FALSE(cache.snapshot(collation).entries.contains(QStringLiteral("/h/none/post.md")));
}

TEST(PostScanCache, TheLaterOfTwoOverlappingScansNamesTheHiddenFolders)
{
    // Two rescans run at once: the one begun after a namesake arrived finds
    // it hidden, and the one begun before it records last. The listing shown
    // is the later scan's, so its report must stand.
    const QStringList namesake{"/h/projects/B/essay"};
    for (const bool laterRecordsFirst : {true, false}) {
        SCOPED_TRACE(laterRecordsFirst ? "later records first" : "later records last");
        PostScanCache cache;
        const quint64 earlier = cache.snapshot({}).order;
        const quint64 later = cache.snapshot({}).order;
        ASSERT_LT(earlier, later);
        if (laterRecordsFirst) {
            cache.record(0, {}, {}, {}, {}, {}, nullptr, namesake, later);
            cache.record(0, {}, {}, {}, {}, {}, nullptr, {}, earlier);
        } else {
            cache.record(0, {}, {}, {}, {}, {}, nullptr, {}, earlier);
            cache.record(0, {}, {}, {}, {}, {}, nullptr, namesake, later);
        }
        EXPECT_EQ(cache.hiddenDuplicates(), namesake);
        // The next scan's report replaces it, namesake gone or not.
        cache.record(0, {}, {}, {}, {}, {}, nullptr, {}, cache.snapshot({}).order);
        EXPECT_EQ(cache.hiddenDuplicates(), QStringList());
    }
}

TEST_F(PostScanHome, ScansShareOneCacheAcrossThreads)
{
    // Enough pieces that a scan reads them on several threads too; the first
    // 50 ids exist in two projects, and the first project in walking order
    // must win however the reads interleave.
    constexpr int kFolders = 300;
    constexpr int kIDs = 250;
    for (int i = 0; i < kFolders; ++i)
        titled(QStringLiteral("projects/P%1/piece-%2").arg(i % 4).arg(i % kIDs), QStringLiteral("Piece %1").arg(i));
    const QList<Post> expected = scan();
    ASSERT_EQ(expected.size(), kIDs);
    for (const Post &post : expected) {
        const int j = post.id.mid(6).toInt();
        const QString first = QStringLiteral("P%1").arg(j < kFolders - kIDs ? qMin(j % 4, (j + kIDs) % 4) : j % 4);
        EXPECT_EQ(post.project, first) << post.id.toStdString();
    }

    PostScanCache cache;
    std::vector<QList<Post>> results(4);
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back([&] { result = scan(&cache); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &result : results)
        EXPECT_EQ(result, expected);
    // The second folder of an id is read but neither kept nor counted.
    EXPECT_EQ(cache.hitCount() + cache.missCount(), 4 * kIDs);
    // A rescan with every file known takes them all from the cache.
    const qint64 misses = cache.missCount();
    EXPECT_EQ(scan(&cache), expected);
    EXPECT_EQ(cache.missCount(), misses);
}
