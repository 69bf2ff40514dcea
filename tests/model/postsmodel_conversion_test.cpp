#include "model/postsmodel.h"

#include "library/frontmatter.h"
#include "library/poststore.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using library::Post;
using model::LibraryWrites;
using model::OpenPiece;
using model::PendingConversion;
using model::PostsLibrary;
using model::PostsModel;
namespace PostStore = library::PostStore;
namespace PostFrontmatter = library::PostFrontmatter;

const QString kChangedMessage = "The outline changed since the sheet opened — nothing was converted.";

// Bullets only: nothing is lost by the ladder of headings.
const QString kClean = "Preamble line\n- Plan\n  - Step one\n- Close\n";
// A paragraph between the bullets, which the outline parse drops.
const QString kLossy = "- Plan\nA paragraph the outline cannot show.\n- Close\n";

class PostsModelConversion : public ::testing::Test {
protected:
    // Nothing of the model may still wait on a scan when the test ends.
    void TearDown() override { model.library().settleBackgroundWork(); }
    void SetUp() override
    {
        QDir().mkpath(home);
        outline = PostStore::createPiece(kClean, "posts", Post::ContentType::outline, Post::Origin::writer, home);
        lossy = PostStore::createPiece(kLossy, "posts", Post::ContentType::outline, Post::Origin::writer, home);
        prose =
            PostStore::createPiece("# Prose\n\nWords.\n", "posts", Post::ContentType::post, Post::Origin::writer, home);
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }

    QString postFile(const Post &post) const
    {
        return QDir(*PostStore::pieceFolder(post, home)).filePath(PostStore::kPostFileName);
    }
    PostFrontmatter::Split onDisk(const Post &post) const
    {
        return PostFrontmatter::splitFrontmatter(testsupport::readText(postFile(post)));
    }
    Post::ContentType typeOnDisk(const Post &post) const
    {
        const QString text = testsupport::readText(postFile(post));
        return PostFrontmatter::frontmatterFlags(PostFrontmatter::parseFrontmatter(text)).type;
    }
    void writeBody(const Post &post, const QString &body)
    {
        testsupport::writeFile(postFile(post), (onDisk(post).block + body).toUtf8());
    }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    Post outline;
    Post lossy;
    Post prose;
    PostsModel model;
};

TEST_F(PostsModelConversion, TheRequestRecordsWhetherHeadingsWouldDropLines)
{
    QSignalSpy notified(&model.writes(), &LibraryWrites::pendingConversionChanged);
    model.writes().requestConvertToPost(prose);
    EXPECT_EQ(model.writes().pendingConversion(), std::nullopt);
    EXPECT_EQ(notified.count(), 0);

    model.writes().requestConvertToPost(outline);
    EXPECT_EQ(model.writes().pendingConversion(),
              (PendingConversion{outline.id, false, library::PieceFolder::at(*PostStore::pieceFolder(outline, home))}));
    // The same request again still reaches the sheet.
    model.writes().requestConvertToPost(outline);
    EXPECT_EQ(notified.count(), 2);

    model.writes().requestConvertToPost(lossy);
    EXPECT_EQ(model.writes().pendingConversion(),
              (PendingConversion{lossy.id, true, library::PieceFolder::at(*PostStore::pieceFolder(lossy, home))}));

    // For the open piece the editor's unsaved text decides, not the disk.
    model.piece().selectPiece(outline.id);
    ASSERT_TRUE(model.piece().isSessionOpen(outline.id));
    model.piece().session()->textDidChange("- Plan\nTyped paragraph.\n- Close\n");
    model.writes().requestConvertToPost(outline);
    EXPECT_EQ(model.writes().pendingConversion(),
              (PendingConversion{outline.id, true, library::PieceFolder::at(*PostStore::pieceFolder(outline, home))}));
}

TEST_F(PostsModelConversion, HeadingsIsRefusedWhenTheOutlineBecameLossy)
{
    model.writes().requestConvertToPost(outline);
    writeBody(outline, kLossy);
    const QByteArray before = testsupport::readFile(postFile(outline));

    model.writes().convertToPost(true);
    EXPECT_EQ(model.library().lastError(), kChangedMessage);
    EXPECT_EQ(model.writes().pendingConversion(), std::nullopt);
    EXPECT_EQ(testsupport::readFile(postFile(outline)), before);

    // The refusal consumed the request: answering again does nothing.
    model.library().setLastError(std::nullopt);
    model.writes().convertToPost(false);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(testsupport::readFile(postFile(outline)), before);
}

TEST_F(PostsModelConversion, VerbatimNeverRechecksAndAKnownLossIsAccepted)
{
    // Verbatim on a sheet that showed no loss, though the outline is lossy now.
    model.writes().requestConvertToPost(outline);
    writeBody(outline, kLossy);
    model.writes().convertToPost(false);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(typeOnDisk(outline), Post::ContentType::post);
    EXPECT_EQ(onDisk(outline).body, kLossy);

    // Headings on a sheet that showed the loss converts and drops the paragraph.
    model.writes().requestConvertToPost(lossy);
    model.writes().convertToPost(true);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(typeOnDisk(lossy), Post::ContentType::post);
    EXPECT_EQ(onDisk(lossy).body, "## Plan\n## Close");

    // The rescan that follows lists both as posts.
    EXPECT_TRUE(testsupport::spinUntil([&] {
        return std::all_of(model.library().posts().begin(), model.library().posts().end(),
                           [](const Post &p) { return p.type == Post::ContentType::post; });
    }));
}

TEST_F(PostsModelConversion, TheOpenOutlineStaysOpenInProseOnTheConvertedText)
{
    model.piece().selectPiece(outline.id);
    ASSERT_TRUE(model.piece().isSessionOpen(outline.id));
    EXPECT_FALSE(model.piece().showsProse());
    // Typed but not yet saved: the flush before the rewrite carries it over.
    model.piece().session()->textDidChange("- Plan\n  - Step one\n- Typed\n");
    model.writes().requestConvertToPost(outline);

    // The session holding the outline text is replaced; a new one may take
    // the freed one's address, so the replacement is seen by its signal.
    const QSignalSpy replaced(&model.piece(), &OpenPiece::sessionChanged);
    model.writes().convertToPost(true);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_FALSE(replaced.isEmpty());
    EXPECT_TRUE(model.piece().isSessionOpen(outline.id));
    EXPECT_EQ(model.piece().selectedPostID(), outline.id);
    EXPECT_EQ(model.piece().proseOverridePostID(), outline.id);
    // Before the rescan has listed the piece as a post.
    const auto listed = std::find_if(model.library().posts().begin(), model.library().posts().end(),
                                     [&](const Post &p) { return p.id == outline.id; });
    ASSERT_NE(listed, model.library().posts().end());
    EXPECT_EQ(listed->type, Post::ContentType::outline);
    EXPECT_TRUE(model.piece().showsProse());
    EXPECT_EQ(model.piece().session()->text(), "## Plan\n### Step one\n## Typed");
    EXPECT_FALSE(model.piece().session()->autosavePending());
}

// While the sheet is up, another program renames the outline's folder and
// makes another piece under the old name. The answer converts the outline
// where it went when it is open (its session follows it), refuses when it is
// not; the other piece is never touched.
TEST_F(PostsModelConversion, TheAnswerActsOnTheFolderAskedForNeverOnANewcomerAtItsPath)
{
    const QString newcomer = "---\ntype: outline\npass_state: First Draft\norigin: writer\n---\n- Theirs\n  - kept\n";
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "the open outline" : "an outline not open");
        const Post asked =
            PostStore::createPiece(kClean, "posts", Post::ContentType::outline, Post::Origin::writer, home);
        QCoro::waitFor(model.rescan());
        const QString folder = *PostStore::pieceFolder(asked, home);
        const QString moved = folder + "-moved";
        if (open) {
            model.piece().selectPiece(asked);
            ASSERT_TRUE(model.piece().isOpenFolder(folder));
            model.piece().session()->textDidChange(kClean + "- Typed before the sheet\n");
        } else {
            model.piece().selectPiece(prose);
        }
        model.writes().requestConvertToPost(asked);
        ASSERT_TRUE(model.writes().pendingConversion());

        ASSERT_TRUE(QDir().rename(folder, moved));
        testsupport::writeFile(folder + "/post.md", newcomer.toUtf8());
        // The library's rescan has seen both before the answer comes.
        if (open) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return model.piece().session()->folderPath() == moved; }));
        }
        QCoro::waitFor(model.rescan());
        model.writes().convertToPost(true);

        EXPECT_EQ(testsupport::readText(folder + "/post.md"), newcomer);
        const PostFrontmatter::Split there =
            PostFrontmatter::splitFrontmatter(testsupport::readText(moved + "/post.md"));
        if (open) {
            EXPECT_EQ(model.library().lastError(), std::nullopt);
            EXPECT_EQ(there.body, "Preamble line\n## Plan\n### Step one\n## Close\n## Typed before the sheet");
            ASSERT_NE(model.piece().session(), nullptr);
            EXPECT_EQ(model.piece().session()->folderPath(), moved);
        } else {
            EXPECT_EQ(model.library().lastError(), LibraryWrites::folderChangedMessage);
            EXPECT_EQ(there.body, kClean);
        }
        model.library().settleBackgroundWork();
    }
}

TEST_F(PostsModelConversion, ConvertingTheGuardedPieceClearsGuardAndSelection)
{
    model.piece().selectPiece(lossy.id);
    ASSERT_EQ(model.piece().outlineGuardPieceID(), lossy.id);
    ASSERT_EQ(model.piece().session(), nullptr);

    model.writes().requestConvertToPost(lossy);
    EXPECT_EQ(model.writes().pendingConversion(),
              (PendingConversion{lossy.id, true, library::PieceFolder::at(*PostStore::pieceFolder(lossy, home))}));
    model.writes().convertToPost(false);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(model.piece().outlineGuardPieceID(), std::nullopt);
    EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
    EXPECT_EQ(model.piece().session(), nullptr);
    EXPECT_EQ(onDisk(lossy).body, kLossy);
}

TEST_F(PostsModelConversion, TheOutlineQuestionOpensThePieceOrPutsTheSelectionBack)
{
    struct Case {
        const char *name;
        std::optional<bool> asProse; // none: put away unanswered
    };
    // Nothing guarded: an answer opens nothing.
    model.piece().answerOutlineGuard(true);
    EXPECT_EQ(model.piece().session(), nullptr);

    for (const Case &c : {Case{"prose", true}, Case{"outline", false}, Case{"dismissed", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        PostsModel asked;
        asked.library().startWatching(home);
        QCoro::waitFor(asked.rescan());
        asked.piece().selectPiece(lossy.id);
        ASSERT_EQ(asked.piece().outlineGuardPieceID(), lossy.id);
        ASSERT_EQ(asked.piece().session(), nullptr);
        if (c.asProse)
            asked.piece().answerOutlineGuard(*c.asProse);
        else
            asked.piece().dismissOutlineGuard();
        EXPECT_EQ(asked.piece().outlineGuardPieceID(), std::nullopt);
        EXPECT_EQ(asked.piece().isSessionOpen(lossy.id), c.asProse.has_value());
        EXPECT_EQ(asked.piece().selectedPostID(), c.asProse ? std::optional<QString>(lossy.id) : std::nullopt);
        EXPECT_EQ(asked.piece().proseOverridePostID(),
                  c.asProse.value_or(false) ? std::optional<QString>(lossy.id) : std::nullopt);
        asked.library().settleBackgroundWork();
    }
}

TEST_F(PostsModelConversion, ANewProjectGetsAPostDraftUnlessItIsRefused)
{
    const std::optional<QString> refused = model.writes().createProjectForNewDraft("Notes/2026");
    ASSERT_TRUE(refused);
    EXPECT_EQ(model.library().lastError(), refused);
    EXPECT_EQ(model.piece().draft(), std::nullopt);
    EXPECT_EQ(model.piece().pendingProject(), std::nullopt);

    EXPECT_EQ(model.writes().createProjectForNewDraft("Field Notes"), std::nullopt);
    EXPECT_TRUE(QFileInfo(home + "/projects/Field Notes").isDir());
    EXPECT_EQ(model.piece().pendingProject(), "Field Notes");
    ASSERT_TRUE(model.piece().draft());
    EXPECT_EQ(model.piece().draft()->type, Post::ContentType::post);
}

TEST_F(PostsModelConversion, FailuresConvertNothing)
{
    // A conflict on the open piece stops the conversion at its flush.
    model.piece().selectPiece(outline.id);
    model.piece().session()->textDidChange("- Mine\n");
    writeBody(outline, "- Theirs\n");
    model.writes().requestConvertToPost(outline);
    model.writes().convertToPost(true);
    EXPECT_EQ(model.library().lastError(),
              "This piece changed on disk underneath you — answer the reload question first.");
    EXPECT_EQ(typeOnDisk(outline), Post::ContentType::outline);

    // The piece's folder is gone: the store's error, and the session stays.
    model.writes().requestConvertToPost(lossy);
    ASSERT_TRUE(QDir(*PostStore::pieceFolder(lossy, home)).removeRecursively());
    model.writes().convertToPost(false);
    EXPECT_EQ(model.library().lastError(),
              library::StoreError::description(library::StoreError::Code::fileReadNoSuchFile));
    EXPECT_TRUE(model.piece().isSessionOpen(outline.id));

    // No library: the request reads nothing and the answer is refused.
    PostsLibrary noLibrary;
    OpenPiece nothingOpen{noLibrary};
    LibraryWrites closed{noLibrary, nothingOpen};
    closed.requestConvertToPost(lossy);
    EXPECT_EQ(closed.pendingConversion(), (PendingConversion{lossy.id, false, library::PieceFolder(QString())}));
    closed.convertToPost(true);
    EXPECT_EQ(noLibrary.lastError(), PostsLibrary::noLibraryMessage);
}

} // namespace
