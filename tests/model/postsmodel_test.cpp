/*
 * Tests of the posts model's library, open piece, cards and writes, each checked against both
 * lastError() and the files on disk, since the files decide what is true. The fixture builds a
 * Home with two pieces in the Essays project, starts watching it and awaits one rescan, so every
 * test begins with both pieces listed. Tests then drive opening, drafts, cards and writes through
 * model.piece(), model.cards() and model.writes(). To force races, outside saves and failed
 * writes, they swap folders while the watcher is stopped, hook temp-file creation, or replace the
 * scan functions. Background results are awaited with spinUntil, QCoro::waitFor or
 * settleBackgroundWork.
 */
#include "model/postsmodel.h"

#include "faketransport.h"
#include "foundation/dates.h"
#include "foundation/fs.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

using library::Post;
using model::EditorSession;
using model::LibraryWrites;
using model::OpenPiece;
using model::OpenPieceCards;
using model::PostsLibrary;
using model::PostsModel;
namespace PostStore = library::PostStore;
namespace FixCardStore = review::FixCardStore;
using Card = OpenPieceCards::Card;
using testsupport::spinUntil;

// Each test gets a fresh temp Home holding the pieces walk and swim, already listed by the model.
class PostsModelTest : public ::testing::Test {
protected:
    // The pieces are created before watching starts, and the rescan is awaited, so the list holds
    // both before any test step runs.
    void SetUp() override
    {
        QDir().mkpath(home);
        walk = PostStore::createPiece("# Walk\n\nWe walked quite far.\n", "Essays", Post::ContentType::post,
                                      Post::Origin::writer, home);
        swim = PostStore::createPiece("# Swim\n\nThe water was cold.\n", "Essays", Post::ContentType::post,
                                      Post::Origin::writer, home);
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
    // Waits for refreshes, rescans and leftover sweeps still running, so none of them outlives the
    // test that started it.
    void TearDown() override { model.library().settleBackgroundWork(); }

    // Dereferences the optional folder, so the piece must still be found under home.
    QString postFile(const Post &post) const { return QDir(*PostStore::pieceFolder(post, home)).filePath("post.md"); }
    // Files one card in the piece's folder whose fix turns the quoted text into "very far": with
    // quote "quite far", applying it makes "We walked quite far." read "We walked very far.". Only
    // the first written card is returned.
    Card fileCard(const Post &post, const QString &quote, Card::Lane lane = Card::Lane::mechanical)
    {
        FixCardStore::Input input;
        input.pattern = "Filler";
        input.problem = "Hedges";
        input.fix = "very far";
        input.anchor.quote = quote;
        input.lane = lane;
        return FixCardStore::write(*PostStore::pieceFolder(post, home), {input}).first().card;
    }
    // Another program swaps the folders of a and b while the list is not
    // looking: each then stands at the other's place.
    void swapFolders(const Post &a, const Post &b)
    {
        // Stops the library first, so the swap is seen only by whoever looks at the folders again.
        model.library().stop();
        const QString aAt = *PostStore::pieceFolder(a, home);
        const QString bAt = *PostStore::pieceFolder(b, home);
        ASSERT_TRUE(testsupport::replaceFolder(aAt, aAt + "-aside", bAt, false));
        // With a's folder set aside and b's now at a's path, the aside folder takes b's old path,
        // which completes the swap.
        ASSERT_TRUE(QDir().rename(aAt + "-aside", bAt));
    }
    // Reads the status from the card files, not from the window's copy, and dereferences the
    // lookup, so the card must exist there.
    Card::Status statusOnDisk(const Post &post, const QUuid &id) const
    {
        const QString cards = QDir(*PostStore::pieceFolder(post, home)).filePath("cards");
        return FixCardStore::findCard(cards, id)->card.status;
    }

    QTemporaryDir dir;
    // Home is a subfolder of the temp dir, so a test can make a second Home beside it.
    QString home = dir.path() + "/Home";
    Post walk;
    Post swim;
    // Declared after dir and home, so it is destroyed before the temp dir goes.
    PostsModel model;
};

// A library that never started watching a Home refuses every write with the same message and falls
// back to the single project "posts".
TEST(PostsModelNoLibrary, EveryWriteLeavesTheNoLibraryMessage)
{
    QTemporaryDir dir;
    Post post;
    post.id = "walk";
    post.title = "Walk";
    // Each entry names a write for the failure message and runs it against the piece or the writes
    // object; the two that return a result are checked on the spot.
    const std::vector<std::pair<const char *, std::function<void(OpenPiece &, LibraryWrites &)>>> writes{
        {"rename", [&](OpenPiece &, LibraryWrites &w) { w.renamePiece(post, "Run"); }},
        {"move", [&](OpenPiece &, LibraryWrites &w) { w.movePiece(post, "Other"); }},
        {"archive", [&](OpenPiece &, LibraryWrites &w) { w.archivePiece(post); }},
        {"trash", [&](OpenPiece &, LibraryWrites &w) { w.trashPiece(post); }},
        {"restore", [&](OpenPiece &, LibraryWrites &w) { w.restorePiece(post); }},
        {"create project",
         [&](OpenPiece &, LibraryWrites &w) { EXPECT_EQ(w.createProject("New"), PostsLibrary::noLibraryMessage); }},
        {"mentor piece", [&](OpenPiece &p, LibraryWrites &) { EXPECT_EQ(p.createAIPiece("# Hi"), std::nullopt); }},
    };
    for (const auto &[name, write] : writes) {
        // A new library per write, so an error left by one write cannot pass for the next one's.
        PostsLibrary library;
        OpenPiece piece{library};
        LibraryWrites libraryWrites{library, piece};
        write(piece, libraryWrites);
        EXPECT_EQ(library.lastError(), PostsLibrary::noLibraryMessage) << name;
        EXPECT_EQ(library.projectNames(), QStringList{"posts"}) << name;
    }
    // Nothing was written into the temp dir, which no library was ever pointed at.
    EXPECT_TRUE(testsupport::entries(dir.path()).isEmpty());
}

// Renaming takes the new id from the title, so "Long Walk" becomes "long-walk", and the open
// session has to move along with it.
TEST_F(PostsModelTest, RetitlingTheOpenPieceKeepsItOpenUnderItsNewID)
{
    model.piece().selectPiece(walk.id);
    ASSERT_NE(model.piece().session(), nullptr);
    // Typed text that has not been flushed yet, so the rename has to save it before moving the
    // folder.
    model.piece().session()->textDidChange("# Walk\n\nWe walked quite far, typed.\n");
    model.writes().renamePiece(walk, "Long Walk");

    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(model.piece().selectedPostID(), "long-walk");
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_TRUE(model.piece().isSessionOpen("long-walk"));
    // The typed text was flushed before the move and reads back from the new place.
    EXPECT_TRUE(model.piece().session()->text().contains("typed"));
    // The display title comes from the list, which catches up only after the change is seen, so
    // this waits for it.
    EXPECT_TRUE(spinUntil([&] { return model.library().displayTitle("long-walk") == "Long Walk"; }));
}

// A file changed by another program blocks leaving the piece, so neither side's words are lost.
TEST_F(PostsModelTest, AnOutsideChangeStopsSwitchingAndIsNeverOverwritten)
{
    model.piece().selectPiece(walk.id);
    model.piece().session()->textDidChange("# Walk\n\nMine.\n");
    // Another program's save, front matter included, lands while the session still holds unsaved
    // text.
    testsupport::writeFile(postFile(walk), "---\ntype: post\n---\n# Walk\n\nTheirs.\n");

    // The switch is refused: walk stays selected and the reload question is raised instead.
    model.piece().selectPiece(swim.id);
    EXPECT_EQ(model.piece().selectedPostID(), walk.id);
    EXPECT_EQ(model.library().lastError(),
              "This piece changed on disk underneath you — answer the reload question first.");
    // Nothing flushed the session's "Mine." over the outside text.
    EXPECT_TRUE(testsupport::readFile(postFile(walk)).contains("Theirs."));
}

// Each way of leaving an edited draft must save it as a new piece first, which the listing then
// shows by its heading's title.
TEST_F(PostsModelTest, AnEditedDraftIsSavedBeforeItWouldBeDropped)
{
    struct Case {
        const char *name;
        std::function<void(PostsModel &, const Post &)> next;
    };
    const std::vector<Case> cases{
        {"a new draft", [](PostsModel &m, const Post &) { m.piece().newPostDraft(); }},
        {"opening a piece", [](PostsModel &m, const Post &other) { m.piece().selectPiece(other.id); }},
        {"quitting", [](PostsModel &m, const Post &) { EXPECT_TRUE(m.piece().flushAll()); }},
    };
    for (const Case &c : cases) {
        // A fresh draft on every pass, titled after the case, so every case's saved piece can be
        // found by name.
        model.piece().newPostDraft();
        model.piece().setDraftText(QStringLiteral("# Kept %1\n\nWords.\n").arg(c.name));
        c.next(model, swim);
        EXPECT_EQ(model.library().lastError(), std::nullopt) << c.name;
        // The saved piece appears only after a rescan has read it.
        QCoro::waitFor(model.rescan());
        const QString title = QStringLiteral("Kept %1").arg(c.name);
        EXPECT_TRUE(std::any_of(model.library().posts().begin(), model.library().posts().end(), [&](const Post &p) {
            return p.title == title;
        })) << c.name;
    }
    // An untouched draft is simply replaced.
    model.piece().newPostDraft();
    // Counting the list before an untouched draft is replaced shows that nothing new was saved.
    const qsizetype before = model.library().posts().size();
    model.piece().newOutlineDraft();
    QCoro::waitFor(model.rescan());
    EXPECT_EQ(model.library().posts().size(), before);
    // The outline draft starts with a bare list marker.
    EXPECT_EQ(model.piece().draft()->text, "- ");
}

// A draft whose project folder cannot be made stays in memory with its text, and the error says
// why.
TEST_F(PostsModelTest, ADraftThatCannotBeSavedStaysWithTheReason)
{
    // A file stands where the draft's project folder would go.
    testsupport::writeFile(PostStore::rootPath(home, PostStore::Root::projects) + "/blocked", "x");
    // The pending project is named after the file written above, so its folder cannot be created.
    model.piece().setPendingProject("blocked");
    model.piece().newPostDraft();
    model.piece().setDraftText("# Stays\n\nWords.\n");

    // Quitting is refused, with the reason.
    EXPECT_FALSE(model.piece().flushAll());
    EXPECT_TRUE(model.library().lastError().has_value());
    // Opening another piece is refused as well, because that would drop the draft.
    model.piece().selectPiece(swim.id);
    EXPECT_TRUE(model.library().lastError().has_value());
    ASSERT_TRUE(model.piece().draft().has_value());
    EXPECT_EQ(model.piece().draft()->text, "# Stays\n\nWords.\n");
    // No session was opened and nothing is selected, so the draft is still what is shown.
    EXPECT_EQ(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
}

// Covers each result of applying a card: refused, gone stale, applied, and refused again once the
// files say the card is closed.
TEST_F(PostsModelTest, ApplyOutcomes)
{
    model.piece().selectPiece(walk.id);
    // The quote occurs in walk's text, while gone's quote does not, demo uses the demonstration
    // lane, and skipped is closed before any apply.
    const Card live = fileCard(walk, "quite far");
    const Card gone = fileCard(walk, "not in the text");
    const Card demo = fileCard(walk, "walked", Card::Lane::demonstration);
    Card skipped = fileCard(walk, "We");
    model.cards().closeCard(skipped, Card::Status::skipped);

    // Demonstration cards can only be closed Done or Skip, never applied.
    EXPECT_EQ(model.cards().applyCard(demo),
              OpenPieceCards::ApplyOutcome::refused("demonstration cards close Done or Skip"));
    // The quote cannot be found in the open text, so nothing is changed and the card is reported
    // stale.
    EXPECT_EQ(model.cards().applyCard(gone), OpenPieceCards::ApplyOutcome::wentStale());
    EXPECT_EQ(model.cards().applyCard(live), OpenPieceCards::ApplyOutcome::applied());
    EXPECT_TRUE(model.piece().session()->text().contains("very far"));
    // Applying edits both the session and post.md, and the status is written into the card's file.
    EXPECT_TRUE(testsupport::readFile(postFile(walk)).contains("very far"));
    EXPECT_EQ(statusOnDisk(walk, live.id), Card::Status::applied);
    // The window's copies still say open; the files say otherwise.
    EXPECT_EQ(model.cards().applyCard(live), OpenPieceCards::ApplyOutcome::refused("card already closed"));
    EXPECT_EQ(model.cards().applyCard(skipped), OpenPieceCards::ApplyOutcome::refused("card already closed"));
    // Going stale does not close a card.
    EXPECT_EQ(statusOnDisk(walk, gone.id), Card::Status::open);

    model.piece().newPostDraft();
    // With a draft open there is no piece to apply against.
    EXPECT_EQ(model.cards().applyCard(gone), OpenPieceCards::ApplyOutcome::refused("open the piece to work its cards"));
}

// A card's state lives in its file: a stale apply flags it again each time,
// and closing it Done keeps what the file says of its promotion and anchor.
TEST_F(PostsModelTest, AStaleCardStaysStaleAndClosingItDoneKeepsItsMarks)
{
    // The card's quote is not in walk's text, so each apply reports it stale.
    model.piece().selectPiece(walk.id);
    const Card gone = fileCard(walk, "not in the text");
    const QString cards = QDir(*PostStore::pieceFolder(walk, home)).filePath("cards");
    EXPECT_EQ(model.cards().applyCard(gone), OpenPieceCards::ApplyOutcome::wentStale());
    EXPECT_EQ(model.cards().applyCard(gone), OpenPieceCards::ApplyOutcome::wentStale());
    // Going stale is an outcome, not an error.
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    ASSERT_EQ(FixCardStore::findCard(cards, gone.id)->card.anchorStatus, Card::AnchorStatus::stale);
    EXPECT_EQ(FixCardStore::findCard(cards, gone.id)->card.status, Card::Status::open);
    // promoteCard returns nullopt on success and a message otherwise.
    ASSERT_EQ(model.cards().promoteCard(gone), std::nullopt);
    const std::optional<QDateTime> promotedAt = FixCardStore::findCard(cards, gone.id)->card.promotedAt;
    ASSERT_TRUE(promotedAt.has_value());

    // The window's copy knows neither mark; the file keeps both.
    model.cards().closeCard(gone, Card::Status::done);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    const Card closed = FixCardStore::findCard(cards, gone.id)->card;
    EXPECT_EQ(closed.status, Card::Status::done);
    EXPECT_EQ(closed.anchorStatus, Card::AnchorStatus::stale);
    EXPECT_EQ(closed.promotedAt, promotedAt);
}

// Each close that cannot happen leaves a reason in lastError and the card file as it was.
TEST_F(PostsModelTest, ClosingACardThatCannotBeClosedSaysWhy)
{
    const Card card = fileCard(walk, "quite far");
    // No piece open.
    model.cards().closeCard(card, Card::Status::done);
    EXPECT_EQ(model.library().lastError(), "open the piece to work its cards");

    model.piece().selectPiece(walk.id);
    // Only the card operations' own refreshes may show what they did.
    model.library().watcher().stop();
    // A card that is not among the piece's files: named as the files name it.
    Card missing = card;
    // An id unknown to the card files; the message gives it in upper case without braces.
    missing.id = QUuid::createUuid();
    model.cards().closeCard(missing, Card::Status::done);
    EXPECT_EQ(model.library().lastError(),
              "card close failed: card not found: " + missing.id.toString(QUuid::WithoutBraces).toUpper());

    // Its file cannot be rewritten: the temp goes before it is renamed into place.
    foundation::fs::detail::setTempCreatedHook([](const QString &temp) { QFile::remove(temp); });
    model.cards().closeCard(card, Card::Status::done);
    foundation::fs::detail::setTempCreatedHook(nullptr);
    ASSERT_TRUE(model.library().lastError().has_value());
    EXPECT_TRUE(model.library().lastError()->startsWith("card close failed: "))
        << model.library().lastError()->toStdString();
    // The failed close left the file's status open.
    EXPECT_EQ(statusOnDisk(walk, card.id), Card::Status::open);

    // Closed already (the window's copy still says open): it stays as closed.
    model.cards().closeCard(card, Card::Status::skipped);
    EXPECT_EQ(statusOnDisk(walk, card.id), Card::Status::skipped);
    // The first close wins: once the file says skipped, a later close to done is refused and
    // changes nothing.
    model.cards().closeCard(card, Card::Status::done);
    EXPECT_EQ(model.library().lastError(), "card already closed");
    EXPECT_EQ(statusOnDisk(walk, card.id), Card::Status::skipped);
    // Every attempt ends with the shown cards read again.
    EXPECT_TRUE(spinUntil([&] {
        return model.cards().openPieceCards().size() == 1
               && model.cards().openPieceCards().first().status == Card::Status::skipped;
    }));
}

// Promoting writes one learning under learnings/posts and marks the card promoted; each refusal is
// returned rather than put in lastError.
TEST_F(PostsModelTest, PromotingACardWritesItsLearningAndShowsItPromoted)
{
    const Card card = fileCard(walk, "quite far");
    Card promoted = card;
    promoted.promotedAt = QDateTime::currentDateTime();
    // The in-memory copy already carries promotedAt, so it is refused before any check for an open
    // piece.
    EXPECT_EQ(model.cards().promoteCard(promoted), "card already promoted");
    EXPECT_EQ(model.cards().promoteCard(card), "open the piece to work its cards");
    // Promotion reports through its return value and leaves lastError alone.
    EXPECT_EQ(model.library().lastError(), std::nullopt);

    model.piece().selectPiece(walk.id);
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 1; }));
    // Only the promotion's own refresh may show it, not a rescan after its file events.
    model.library().watcher().stop();
    Card missing = card;
    missing.id = QUuid::createUuid();
    EXPECT_EQ(model.cards().promoteCard(missing),
              "card not found: " + missing.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    // A failed promotion does not even create the learnings folder.
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings"));

    EXPECT_EQ(model.cards().promoteCard(card), std::nullopt);
    // Exactly one learning file comes from one promotion.
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);
    EXPECT_TRUE(spinUntil([&] {
        return model.cards().openPieceCards().size() == 1
               && model.cards().openPieceCards().first().promotedAt.has_value();
    }));
    // The window's older copy: the file says it is promoted, nothing is written twice.
    EXPECT_EQ(model.cards().promoteCard(card), "learning write failed: card already promoted");
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);
}

// Cards are looked up in the open piece's own folder, so a card of walk cannot act on stroll even
// when its quote matches stroll's text.
TEST_F(PostsModelTest, ACardOfAnotherPieceIsNeitherAppliedNorPromoted)
{
    // The same sentence in another piece: the card's quote occurs there too.
    const Post stroll = PostStore::createPiece("# Stroll\n\nWe walked quite far.\n", "Essays", Post::ContentType::post,
                                               Post::Origin::writer, home);
    const Card card = fileCard(walk, "quite far");
    model.piece().selectPiece(walk.id);
    // Opening walk first puts its card in the shown list, so the later refusal is not just an
    // empty list.
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 1; }));
    model.piece().selectPiece(stroll.id);
    ASSERT_TRUE(model.piece().isSessionOpen(stroll.id));
    const QByteArray walkBefore = testsupport::readFile(postFile(walk));
    const QByteArray strollBefore = testsupport::readFile(postFile(stroll));

    const QString notFound = "card not found: " + card.id.toString(QUuid::WithoutBraces).toUpper();
    // stroll's folder has no card with this id, so apply and promote both fail with the same
    // not-found message.
    EXPECT_EQ(model.cards().applyCard(card), OpenPieceCards::ApplyOutcome::refused(notFound));
    EXPECT_EQ(model.cards().promoteCard(card), notFound);
    // Neither piece's text nor walk's card status changed, and no learning was written.
    EXPECT_EQ(model.piece().session()->text(), "# Stroll\n\nWe walked quite far.\n");
    EXPECT_EQ(testsupport::readFile(postFile(stroll)), strollBefore);
    EXPECT_EQ(testsupport::readFile(postFile(walk)), walkBefore);
    EXPECT_EQ(statusOnDisk(walk, card.id), Card::Status::open);
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings"));
}

// Another program swaps the open piece's folder with another piece's before
// the list has caught up: the open piece's card is applied in the open
// piece's folder, wherever it went, and the other piece is left alone.
TEST_F(PostsModelTest, ACardIsAppliedInTheFolderTheSessionFollows)
{
    const Card card = fileCard(walk, "quite far");
    // Opens walk through the Post itself, so the session starts from walk's folder at walkAt.
    model.piece().selectPiece(walk);
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 1; }));
    const QString walkAt = *PostStore::pieceFolder(walk, home);
    const QString swimAt = *PostStore::pieceFolder(swim, home);
    const QByteArray swimBefore = testsupport::readFile(swimAt + "/post.md");
    // From here on the library still lists walk at walkAt, while walk's folder actually lies at
    // swimAt.
    swapFolders(walk, swim);

    EXPECT_EQ(model.cards().applyCard(card), OpenPieceCards::ApplyOutcome::applied());
    // Applying made the session look again and follow its folder to swimAt.
    EXPECT_EQ(model.piece().session()->folderPath(), swimAt);
    // Checks only the end, so any front matter before the heading does not matter.
    EXPECT_TRUE(testsupport::readText(swimAt + "/post.md").endsWith("# Walk\n\nWe walked very far.\n"));
    EXPECT_EQ(FixCardStore::findCard(swimAt + "/cards", card.id)->card.status, Card::Status::applied);
    // The folder now at walkAt is swim's, still holding swim's unchanged post.md and no cards
    // folder.
    EXPECT_EQ(testsupport::readFile(walkAt + "/post.md"), swimBefore);
    EXPECT_EQ(testsupport::entries(walkAt), QStringList{"post.md"});
}

// The open piece followed into the place the list still shows another piece
// at: it is named and typed from its own folder, never from that row.
TEST_F(PostsModelTest, TheOpenPostIsNeverARowListedFromAnotherFolder)
{
    // An outline, so its row's type differs from walk's.
    const Post plan =
        PostStore::createPiece("- Plan\n", "Essays", Post::ContentType::outline, Post::Origin::writer, home);
    QCoro::waitFor(model.rescan());
    model.piece().selectPiece(walk);
    EditorSession *session = model.piece().session();
    ASSERT_NE(session, nullptr);
    const QString planAt = *PostStore::pieceFolder(plan, home);
    swapFolders(walk, plan);
    // After the swap the session finds walk's folder at plan's old path, where the list still
    // shows plan's row.
    ASSERT_TRUE(session->locatePiece());
    ASSERT_EQ(session->folderPath(), planAt);
    ASSERT_TRUE(model.library().postAt(planAt));

    // openPost takes its title and type from the folder's own file rather than from plan's row;
    // the id is plan's, the id of the path it now stands at.
    const std::optional<Post> open = model.piece().openPost();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, "Walk");
    EXPECT_EQ(open->type, Post::ContentType::post);
    EXPECT_EQ(open->id, plan.id);
}

// Temp files of interrupted saves are swept when a piece opens: an old one that differs from
// post.md becomes a conflict copy, while a recent one is left in place.
TEST_F(PostsModelTest, OpeningAPieceRemovesOldLeftoversOfInterruptedSaves)
{
    // Made after the first scan, so only the opening can sweep them.
    const QString folder = *PostStore::pieceFolder(swim, home);
    const QString old = testsupport::writeFile(folder + "/.post.md.tmp-0123456789abcdef", "# Swim\n\nThe wat");
    const QString fresh = testsupport::writeFile(folder + "/.post.md.tmp-fedcba9876543210", "# Swim\n\nThe wa");
    // Only old is aged two hours; fresh keeps its creation time, which is too recent to sweep.
    const qint64 twoHoursAgo = QDateTime::currentSecsSinceEpoch() - 2 * 60 * 60;
    const struct timespec times[2] = {{twoHoursAgo, 0}, {twoHoursAgo, 0}};
    // Sets both access and modification time of old by path, relative to the working directory.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), times, 0), 0);

    model.piece().selectPiece(swim.id);
    ASSERT_TRUE(model.piece().isSessionOpen(swim.id));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    // It differs from post.md: kept as a conflict copy, not deleted.
    const QString stamp =
        foundation::dates::localStamp(QDateTime::fromSecsSinceEpoch(twoHoursAgo), QStringLiteral("yyyyMMdd-HHmmss"));
    EXPECT_EQ(testsupport::readFile(folder + "/post.conflict-" + stamp + ".md"), QByteArray("# Swim\n\nThe wat"));
}

// A rescan settles the leftovers of the pieces it read anew once its list is
// out, off the scan: one holding post.md's bytes goes, another is kept.
TEST_F(PostsModelTest, ARescanSettlesLeftoversOfThePiecesItRead)
{
    // Created after the fixture's scan, so the rescan below reads it anew.
    const Post dive =
        PostStore::createPiece("# Dive\n\nDeep.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    const QString folder = *PostStore::pieceFolder(dive, home);
    const QByteArray saved = testsupport::readFile(postFile(dive));
    // One leftover holds post.md's exact bytes and the other holds different text; both are aged
    // below.
    const QString same = testsupport::writeFile(folder + "/.post.md.tmp-00000000000000aa", saved);
    const QString other =
        testsupport::writeFile(folder + "/.post.md.tmp-00000000000000bb", "# Dive\n\nDeeper still.\n");
    const qint64 twoHoursAgo = QDateTime::currentSecsSinceEpoch() - 2 * 60 * 60;
    const struct timespec times[2] = {{twoHoursAgo, 0}, {twoHoursAgo, 0}};
    for (const QString &file : {same, other})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);

    // The sweep runs after the rescan's list is out, so the list is checked first and the
    // leftovers only after settling.
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(std::any_of(model.library().posts().cbegin(), model.library().posts().cend(),
                            [&](const Post &post) { return post.id == dive.id; }));
    model.library().settleBackgroundWork();
    // The copy equal to post.md is simply removed, the differing one becomes a conflict copy, and
    // post.md itself is not touched.
    EXPECT_FALSE(QFileInfo::exists(same));
    EXPECT_FALSE(QFileInfo::exists(other));
    const QString stamp =
        foundation::dates::localStamp(QDateTime::fromSecsSinceEpoch(twoHoursAgo), QStringLiteral("yyyyMMdd-HHmmss"));
    EXPECT_EQ(testsupport::readFile(folder + "/post.conflict-" + stamp + ".md"),
              QByteArray("# Dive\n\nDeeper still.\n"));
    EXPECT_EQ(testsupport::readFile(postFile(dive)), saved);
}

// The parts built by hand over one listing: the cards follow what is open,
// and they, the snapshot mark and a pending conversion go with the Home.
TEST_F(PostsModelTest, CardsFollowWhatIsOpenAndLeaveWithTheHome)
{
    fileCard(walk, "quite far");
    // Gives walk a pass snapshot, so the snapshot mark shows only while walk is open.
    PostStore::writePassSnapshot(walk.id, library::PassKind::pass1, "# Walk\n\nWe walked quite far.\n", home);
    const Post outline =
        PostStore::createPiece("- One\n", "Essays", Post::ContentType::outline, Post::Origin::writer, home);
    // The parts are built by hand over one library and share it.
    PostsLibrary library;
    OpenPiece piece{library};
    OpenPieceCards cards{library, piece};
    LibraryWrites writes{library, piece};
    library.startWatching(home);
    // Waits until the shown cards and the snapshot mark both match, since both are refreshed in
    // the background.
    const auto shows = [&](qsizetype count, bool snapshot) {
        return spinUntil(
            [&] { return cards.openPieceCards().size() == count && cards.openPieceHasSnapshot() == snapshot; });
    };

    piece.openPiece(walk.id);
    EXPECT_TRUE(shows(1, true));
    // A draft clears the cards at once, with no wait needed.
    piece.newPostDraft();
    EXPECT_TRUE(cards.openPieceCards().isEmpty());
    piece.openPiece(swim.id);
    EXPECT_TRUE(shows(0, false));
    piece.openPiece(walk.id);
    EXPECT_TRUE(shows(1, true));

    // Asking to convert the outline leaves a conversion pending.
    writes.requestConvertToPost(outline);
    ASSERT_NE(writes.pendingConversion(), std::nullopt);
    // Switching to a Home beside this one clears the cards, the snapshot mark and the pending
    // conversion.
    ASSERT_TRUE(piece.setHome(dir.path() + "/Other"));
    EXPECT_TRUE(cards.openPieceCards().isEmpty());
    EXPECT_FALSE(cards.openPieceHasSnapshot());
    EXPECT_EQ(writes.pendingConversion(), std::nullopt);
    // The parts are locals, so their background work must end before they do.
    library.settleBackgroundWork();
}

// Another program swaps the open piece's folder with another piece's before
// the session has looked again: a refresh never shows the other piece's
// cards or snapshot, nor takes the piece's own for none (the list stays as
// it was), and once the session follows its folder its own cards are read
// there.
TEST_F(PostsModelTest, ACardRefreshNeverReadsAnotherFolderPutAtThePiecesPath)
{
    // walk has one card, while swim has two plus a snapshot, so any read of swim's folder would
    // show up in the counts.
    const Card mine = fileCard(walk, "quite far");
    fileCard(swim, "water");
    fileCard(swim, "cold");
    PostStore::writePassSnapshot(swim.id, library::PassKind::pass1, "# Swim\n\nThe water was cold.\n", home);
    model.piece().selectPiece(walk);
    EditorSession *session = model.piece().session();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 1; }));
    const QString swimAt = *PostStore::pieceFolder(swim, home);
    // From here on only the session's own looks see the swap.
    swapFolders(walk, swim);

    // The refresh must not take the folder at walk's old path as the piece's; the list keeps
    // walk's one card and shows no snapshot.
    model.cards().refreshOpenPieceCards();
    model.library().settleBackgroundWork();
    ASSERT_EQ(model.cards().openPieceCards().size(), 1);
    EXPECT_EQ(model.cards().openPieceCards().first().id, mine.id);
    EXPECT_FALSE(model.cards().openPieceHasSnapshot());

    // A card filed meanwhile in the piece's folder, now at the other's place.
    fileCard(swim, "along the harbour");
    // Once the session looks again it finds its folder at swimAt, and its cards are read from
    // there: walk's card and the new one.
    ASSERT_EQ(session->locatePiece(), library::PieceFolder::at(swimAt));
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 2; }));
    const QList<Card> &cards = model.cards().openPieceCards();
    EXPECT_TRUE(std::any_of(cards.begin(), cards.end(), [&](const Card &card) { return card.id == mine.id; }));
    EXPECT_FALSE(model.cards().openPieceHasSnapshot());
}

// Card refreshes can finish out of order; a slower, older one must not overwrite a newer result.
TEST_F(PostsModelTest, AnOlderCardRefreshLosesToANewerOne)
{
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The first scan blocks until released and then returns an empty list taken before the card
    // existed; later scans read the files.
    model.cards().scanPieceCards = [&](const library::PieceFolder &folder) {
        const int call = ++calls;
        if (call == 1) {
            while (!release)
                std::this_thread::yield();
            return QList<Card>{}; // stale: taken before the card was filed
        }
        return FixCardStore::cardsForPiece(folder);
    };
    model.piece().selectPiece(walk.id); // the first, slow refresh
    // Waits until the slow refresh is blocked inside the scan before filing the card.
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    fileCard(walk, "quite far");
    // The newer refresh reads the new card and shows it while the older one is still blocked.
    model.cards().refreshOpenPieceCards();
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 1; }));
    release = true;
    // Let the slow result come back; it must not replace the newer one.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(model.cards().openPieceCards().size(), 1);
}

// Rescans can finish out of order; the older, empty result must not replace the newer list of
// three pieces.
TEST_F(PostsModelTest, AnOlderRescanLosesToANewerOne)
{
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // Keeps the real scan, so every call after the first can hand over to it.
    const PostsLibrary::ScanLibrary real = model.library().scanLibrary;
    model.library().scanLibrary = [&](const QString &h, const std::shared_ptr<library::PostScanCache> &cache) {
        if (++calls == 1) {
            while (!release)
                std::this_thread::yield();
            return QList<Post>{}; // stale: taken before the new piece
        }
        return real(h, cache);
    };
    // Starts the first rescan without waiting; it blocks inside the replaced scan.
    testsupport::Running<bool> slow(testsupport::ended(model.rescan()));
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    // A third piece exists only for the second, newer rescan.
    PostStore::createPiece("# Run\n\nFast.\n", "Essays", Post::ContentType::post, Post::Origin::writer, home);
    QCoro::waitFor(model.rescan());
    ASSERT_EQ(model.library().posts().size(), 3);
    release = true;
    // The slow rescan ends with its empty list, which must lose to the newer one.
    slow.wait();
    EXPECT_EQ(model.library().posts().size(), 3);
}

namespace {

// An outside save landing on post.md while the flush writes it.
QString s_landOn;
// Hooked to temp-file creation: when a temp file appears in the target's folder as a dot file, the
// target is replaced once from outside.
void landOutsideSave(const QString &temp)
{
    if (s_landOn.isEmpty() || !temp.startsWith(QFileInfo(s_landOn).absolutePath() + "/."))
        return;
    // Clearing the target first makes the replacement happen only once, even if more temp files
    // follow.
    const QString target = std::exchange(s_landOn, {});
    // Writes beside the target and renames over it, so post.md changes in one step while the flush
    // is partway through its own write.
    testsupport::writeFile(target + ".theirs", "---\ntype: post\n---\n# Theirs\n\nTheirs.\n");
    ::rename(QFile::encodeName(target + ".theirs").constData(), QFile::encodeName(target).constData());
}

} // namespace

// A write that first has to flush the open piece stops when the flush fails, with one message that
// gives the reason.
TEST_F(PostsModelTest, AFailedFlushStopsTheWriteWithItsReason)
{
    const QString reloadFirst = "This piece changed on disk underneath you — answer the reload question first.";
    struct Case {
        const char *name;
        Post piece;
        std::function<void(PostsModel &, const Post &)> write;
        // The failing cases put a folder where post.md was, so they come after the outside-save
        // cases that use the same pieces.
        bool outsideSave; // else post.md can no longer be written (so these go last)
    };
    const std::vector<Case> cases{
        {"archive meeting an outside save", walk, [](PostsModel &m, const Post &p) { m.writes().archivePiece(p); },
         true},
        {"rename meeting an outside save", swim,
         [](PostsModel &m, const Post &p) { m.writes().renamePiece(p, "Dive"); }, true},
        {"archive", walk, [](PostsModel &m, const Post &p) { m.writes().archivePiece(p); }, false},
        {"trash", swim, [](PostsModel &m, const Post &p) { m.writes().trashPiece(p); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case, so no error or session carries over from the case before.
        PostsModel m;
        m.library().startWatching(home);
        QCoro::waitFor(m.rescan());
        m.piece().selectPiece(c.piece.id);
        ASSERT_NE(m.piece().session(), nullptr);
        m.piece().session()->textDidChange("# Typed\n\nTyped.\n");
        if (c.outsideSave) {
            s_landOn = postFile(c.piece);
            foundation::fs::detail::setTempCreatedHook(landOutsideSave);
        } else {
            // A folder stands in post.md's place.
            ASSERT_TRUE(QFile::remove(postFile(c.piece)));
            ASSERT_TRUE(QDir().mkpath(postFile(c.piece)));
        }
        c.write(m, c.piece);
        // Cleared right after the write, so later flushes are not hooked.
        foundation::fs::detail::setTempCreatedHook(nullptr);
        ASSERT_TRUE(m.library().lastError().has_value());
        // One message: the reload question alone, or the write's reason.
        if (c.outsideSave) {
            // The outside save turns the flush into a conflict: only the reload question shows,
            // and the other program's text stays.
            EXPECT_EQ(m.library().lastError(), reloadFirst);
            EXPECT_TRUE(m.piece().session()->conflictAlert());
            EXPECT_TRUE(testsupport::readFile(postFile(c.piece)).contains("Theirs."));
        } else {
            // A flush that cannot write gives the write's own reason, ending in the note that
            // nothing changed.
            EXPECT_TRUE(m.library().lastError()->endsWith(" — nothing was changed."))
                << m.library().lastError()->toStdString();
        }
        // In every case the piece stays open and its folder stays where it was: not archived,
        // trashed or renamed.
        EXPECT_EQ(m.piece().selectedPostID(), c.piece.id);
        EXPECT_TRUE(QFileInfo(*PostStore::pieceFolder(c.piece, home)).isDir());
        m.library().settleBackgroundWork();
    }
}

// Restoring the open piece, or the archived project it lies in, keeps it
// open at its new place: what is typed next lands there.
TEST_F(PostsModelTest, RestoringTheOpenPieceOrItsProjectKeepsItOpenWhereItNowLies)
{
    // The piece's file as it lies in the archive and as it lies once restored, both under the
    // Essays project.
    const QString archived = PostStore::rootPath(home, PostStore::Root::archive) + "/Essays/" + walk.id + "/post.md";
    const QString live = PostStore::rootPath(home, PostStore::Root::projects) + "/Essays/" + walk.id + "/post.md";
    // Its row in the archive.
    Post archivedWalk = walk;
    // restorePiece takes the archive's row, so the copy is marked archived.
    archivedWalk.isArchived = true;
    const std::vector<std::pair<const char *, std::function<void()>>> restores{
        {"restorePiece", [&] { model.writes().restorePiece(archivedWalk); }},
        {"unarchiveProject", [&] { model.writes().unarchiveProject("Essays"); }},
    };
    for (const auto &[name, restore] : restores) {
        // Each pass archives walk again, because the pass before it restored walk.
        PostStore::archivePiece(walk, home);
        QCoro::waitFor(model.rescan());
        model.piece().selectPiece(walk.id);
        ASSERT_NE(model.piece().session(), nullptr) << name;
        model.piece().session()->textDidChange("# Walk\n\nTyped in the archive.\n");
        // A guarded pointer would become null if the session were deleted, so the check below can
        // tell the same session from a new one.
        const QPointer<EditorSession> before = model.piece().session();

        restore();
        EXPECT_EQ(model.library().lastError(), std::nullopt) << name;
        ASSERT_NE(model.piece().session(), nullptr) << name;
        // The session follows its folder out of the archive: the same editing
        // state (undo, caret) goes on where the piece now lies.
        EXPECT_EQ(model.piece().session(), before.data()) << name << ": the session follows its folder";
        EXPECT_TRUE(model.piece().session()->target().isPiece(walk.id, home)) << name;
        EXPECT_FALSE(QFileInfo::exists(archived)) << name;
        // Text typed while the piece was archived was saved and moved along with it.
        EXPECT_TRUE(testsupport::readFile(live).contains("Typed in the archive.")) << name;
        model.piece().session()->textDidChange("# Walk\n\nTyped after the restore.\n");
        // A flush after the restore writes at the live path and never recreates the archived one.
        ASSERT_TRUE(model.piece().session()->flush()) << name;
        EXPECT_TRUE(testsupport::readFile(live).contains("Typed after the restore.")) << name;
        EXPECT_FALSE(QFileInfo::exists(archived)) << name;
    }
}

// Its own project in another letter case is no move: the folder stays, the
// piece stays open.
TEST_F(PostsModelTest, MovingAPieceToItsOwnProjectInAnotherCaseChangesNothing)
{
    model.piece().selectPiece(walk.id);
    const QStringList before = testsupport::entries(PostStore::rootPath(home, PostStore::Root::projects));
    model.writes().movePiece(walk, "essays");
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(testsupport::entries(PostStore::rootPath(home, PostStore::Root::projects)), before);
    EXPECT_TRUE(QFileInfo::exists(postFile(walk)));
    EXPECT_TRUE(postFile(walk).contains("/Essays/"));
    ASSERT_NE(model.piece().session(), nullptr);
    EXPECT_TRUE(model.piece().session()->target().isPiece(walk.id, home));
    QCoro::waitFor(model.rescan());
    // The list still holds a single project spelled with "ssays", not one for each case.
    ASSERT_EQ(model.library().projectNames().filter("ssays").size(), 1);
}

// Trashing the open piece flushes its unsaved text first, so the trashed copy holds the last
// words, and then closes the session.
TEST_F(PostsModelTest, TrashingTheOpenPieceTakesItsLastWordsAlong)
{
    model.piece().selectPiece(walk.id);
    model.piece().session()->textDidChange("# Walk\n\nThe last words.\n");
    model.writes().trashPiece(walk);
    EXPECT_EQ(model.library().lastError(), std::nullopt);
    EXPECT_EQ(model.piece().session(), nullptr);
    EXPECT_EQ(model.piece().selectedPostID(), std::nullopt);
    // The trash lies under XDG_DATA_HOME, in its files folder, named by the piece's id.
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/" + walk.id + "/post.md";
    EXPECT_TRUE(testsupport::readFile(trashed).contains("The last words.")) << trashed.toStdString();
}

TEST_F(PostsModelTest, ProjectNamesAreSortedAsAFileBrowserSortsThem)
{
    // A dot folder is made among them; it must not be listed.
    for (const char *name : {"b", "A", ".hidden", "Project 10", "Project 2"})
        QDir().mkpath(PostStore::rootPath(home, PostStore::Root::projects) + "/" + name);
    // Sorted without regard to case and with numbers compared by value, so "Project 2" comes
    // before "Project 10"; the hidden folder is left out and "posts" is included.
    const QStringList natural{"A", "b", "Essays", "posts", "Project 2", "Project 10"};
    EXPECT_EQ(model.library().projectNames(), natural);
    // The C locale's collation knows no numbers; the order stays natural.
    const QLocale before;
    // Even under the C locale the order stays natural.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(model.library().projectNames(), natural);
    // Restores the default locale so later tests are unaffected.
    QLocale::setDefault(before);
}

} // namespace
