// A piece is its folder. The writer has projects/B/essay open and is typing
// when projects/A/essay arrives from outside (a copied project, a sync
// client, a checkout): the list now shows A's, but every action on the open
// piece, and every action from a row, reaches the folder it means, never its
// namesake.
#include "model/postsmodel.h"

#include "library/frontmatter.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using library::Post;
using model::EditorSession;
using model::PostsLibrary;
using model::PostsModel;
namespace PostStore = library::PostStore;
namespace FixCardStore = review::FixCardStore;
using Card = FixCardStore::StoredFixCard;
using testsupport::pieceFolders;
using testsupport::readFile;
using testsupport::readText;
using testsupport::spinUntil;
using testsupport::writeFile;

const QString front = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
const QString outlineFront = "---\ntype: outline\npass_state: First Draft\norigin: writer\n---\n";

class Namesakes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home)); }
    void TearDown() override { model->library().settleBackgroundWork(); }

    // A new model over a new, empty Home.
    void afresh()
    {
        model->library().settleBackgroundWork();
        model = std::make_unique<PostsModel>();
        homes.push_back(std::make_unique<QTemporaryDir>());
        home = homes.back()->path() + "/Home";
        ASSERT_TRUE(QDir().mkpath(home));
    }

    QString path(const QString &relative) const { return home + "/" + relative; }
    std::optional<QString> selectedPath() const
    {
        const std::optional<library::PieceFolder> &selected = model->piece().selectedFolder();
        return selected ? std::optional<QString>(selected->path()) : std::nullopt;
    }
    QString text(const QString &relative) const { return readText(path(relative + "/post.md")); }
    void rescan() { QCoro::waitFor(model->rescan()); }
    // The listed piece read in the folder at relative.
    std::optional<Post> listed(const QString &relative) const { return model->library().postAt(path(relative)); }

    // B open from its row and typed in, then A arriving from outside.
    void openBThenAArrives(const QString &bBody = "# B's essay\n\nB's words.\n",
                           const QString &aBody = "# A's essay\n\nA's words.\n", const QString &head = front)
    {
        writeFile(path("projects/B/essay/post.md"), (head + bBody).toUtf8());
        model->library().startWatching(home);
        rescan();
        const std::optional<Post> b = listed("projects/B/essay");
        ASSERT_TRUE(b);
        bRow = *b;
        model->piece().selectPiece(bRow);
        ASSERT_NE(model->piece().session(), nullptr);
        ASSERT_EQ(model->piece().session()->folderPath(), path("projects/B/essay"));
        typed = bBody + "Typed in B.\n";
        model->piece().session()->textDidChange(typed);

        aFile = head + aBody;
        writeFile(path("projects/A/essay/post.md"), aFile.toUtf8());
        rescan();
        ASSERT_TRUE(listed("projects/A/essay"));
        aRow = *listed("projects/A/essay");
        ASSERT_FALSE(listed("projects/B/essay"));
    }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::unique_ptr<PostsModel> model = std::make_unique<PostsModel>();
    Post aRow;
    Post bRow; // as listed before A arrived
    QString aFile;
    QString typed;
};

// The list shows A's, but marks no row of another folder as the open piece;
// the open piece keeps its own title, and the writer is told which folder is
// not listed until one of them is renamed.
TEST_F(Namesakes, TheListMarksOnlyTheOpenFolderAndNamesTheOneItLeavesOut)
{
    openBThenAArrives();
    EXPECT_EQ(selectedPath(), path("projects/B/essay"));
    EXPECT_EQ(model->piece().selectedPlaceKey(), "projects/B/essay");
    EXPECT_NE(model->piece().selectedPlaceKey(), PostStore::placeKey(aRow));
    EXPECT_FALSE(model->piece().isOpen(aRow));
    EXPECT_TRUE(model->piece().isOpen(bRow));
    ASSERT_TRUE(model->piece().openPost());
    EXPECT_EQ(model->piece().openPost()->title, "B's essay");
    EXPECT_EQ(model->piece().openPost()->project, "B");
    EXPECT_EQ(model->piece().session()->text(), typed);
    EXPECT_EQ(model->library().lastError(),
              PostsLibrary::hiddenDuplicatesMessage({{"projects/B/essay", "projects/A/essay"}}));
    EXPECT_EQ(*model->library().lastError(), "Not listed, because another piece has the same folder name: "
                                             "projects/B/essay (beside projects/A/essay). Rename one of the two to "
                                             "list both.");
    EXPECT_EQ(PostsLibrary::hiddenDuplicatesMessage(
                  {{"projects/B/essay", "projects/A/essay"}, {"archive/C/walk", "projects/D/walk"}}),
              "Not listed, because another piece has the same folder name: projects/B/essay (beside "
              "projects/A/essay); archive/C/walk (beside projects/D/walk). Rename one of each pair to list them all.");
    // A copied project hides every piece of it: the first five are named.
    QList<std::pair<QString, QString>> many;
    for (int i = 0; i < 2000; ++i)
        many.append({QStringLiteral("projects/Copy/p%1").arg(i), QStringLiteral("projects/Essays/p%1").arg(i)});
    EXPECT_EQ(
        PostsLibrary::hiddenDuplicatesMessage(many),
        "Not listed, because another piece has the same folder name: projects/Copy/p0 (beside projects/Essays/p0); "
        "projects/Copy/p1 (beside projects/Essays/p1); projects/Copy/p2 (beside projects/Essays/p2); "
        "projects/Copy/p3 (beside projects/Essays/p3); projects/Copy/p4 (beside projects/Essays/p4); and "
            + QLocale().toString(1995) + " more. Rename one of each pair to list them all.");

    // Renamed, both are listed and the word is withdrawn.
    ASSERT_TRUE(QDir().rename(path("projects/A/essay"), path("projects/A/essay-a")));
    rescan();
    EXPECT_TRUE(listed("projects/A/essay-a"));
    EXPECT_TRUE(listed("projects/B/essay"));
    EXPECT_EQ(model->library().lastError(), std::nullopt);
    EXPECT_EQ(model->piece().selectedPlaceKey(), "projects/B/essay");
}

// Only the notice itself is withdrawn when the namesakes are renamed apart:
// another error standing on the line then stays shown.
TEST_F(Namesakes, RenamingTheNamesakesApartLeavesAnotherErrorShown)
{
    openBThenAArrives();
    const std::optional<QString> notice = model->library().lastError();
    ASSERT_EQ(notice, PostsLibrary::hiddenDuplicatesMessage({{"projects/B/essay", "projects/A/essay"}}));
    // A's row moved to B, where B's folder of the same name stands: refused.
    model->writes().movePiece(aRow, "B");
    const std::optional<QString> refusal = model->library().lastError();
    ASSERT_TRUE(refusal);
    ASSERT_NE(refusal, notice);
    ASSERT_EQ(pieceFolders(home), (QStringList{"projects/A/essay", "projects/B/essay"}));

    ASSERT_TRUE(QDir().rename(path("projects/A/essay"), path("projects/A/essay-a")));
    rescan();
    ASSERT_TRUE(listed("projects/B/essay"));
    EXPECT_EQ(model->library().lastError(), refusal);
}

// Each write, from B's row held since before A arrived (a sheet or menu
// still up) or from A's listed row, reaches that row's folder: B's open
// editor stays on B, and closes only when B itself leaves the list.
TEST_F(Namesakes, EveryWriteFromARowReachesThatRowsFolder)
{
    const QString typedB = "# B's essay\n\nB's words.\nTyped in B.\n";
    struct Case {
        const char *name;
        std::function<void(PostsModel &, const Post &a, const Post &b)> act;
        QStringList after; // the piece folders then
        QString bFolder;   // where B is, "" when trashed
        QString bText;     // B's post.md once every open text is flushed
        bool bOpen = true; // B's session still open, on bFolder
        bool aTouched = false;
    };
    const std::vector<Case> cases{
        {"retitle B",
         [](PostsModel &m, const Post &, const Post &b) { m.writes().renamePiece(b, "Long Essay"); },
         {"projects/A/essay", "projects/B/long-essay"},
         "projects/B/long-essay",
         front + "# Long Essay\n\nB's words.\nTyped in B.\n"},
        {"move B",
         [](PostsModel &m, const Post &, const Post &b) { m.writes().movePiece(b, "C"); },
         {"projects/A/essay", "projects/C/essay"},
         "projects/C/essay",
         front + typedB},
        {"archive B",
         [](PostsModel &m, const Post &, const Post &b) { m.writes().archivePiece(b); },
         {"archive/B/essay", "projects/A/essay"},
         "archive/B/essay",
         front + typedB,
         false},
        {"trash B",
         [](PostsModel &m, const Post &, const Post &b) { m.writes().trashPiece(b); },
         {"projects/A/essay"},
         "",
         "",
         false},
        {"retitle A",
         [](PostsModel &m, const Post &a, const Post &) { m.writes().renamePiece(a, "Other"); },
         {"projects/A/other", "projects/B/essay"},
         "projects/B/essay",
         front + typedB,
         true,
         true},
        {"archive A",
         [](PostsModel &m, const Post &a, const Post &) { m.writes().archivePiece(a); },
         {"archive/A/essay", "projects/B/essay"},
         "projects/B/essay",
         front + typedB,
         true,
         true},
        {"trash A",
         [](PostsModel &m, const Post &a, const Post &) { m.writes().trashPiece(a); },
         {"projects/B/essay"},
         "projects/B/essay",
         front + typedB,
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        openBThenAArrives();
        c.act(*model, aRow, bRow);
        EXPECT_EQ(model->library().lastError(), std::nullopt);
        if (c.bOpen) {
            ASSERT_NE(model->piece().session(), nullptr);
            EXPECT_EQ(model->piece().session()->folderPath(), path(c.bFolder));
            EXPECT_EQ(selectedPath(), path(c.bFolder));
            EXPECT_TRUE(model->piece().session()->text().endsWith("Typed in B.\n"));
            EXPECT_TRUE(model->piece().flushAll());
        } else {
            EXPECT_EQ(model->piece().session(), nullptr);
            EXPECT_EQ(selectedPath(), std::nullopt);
        }
        EXPECT_EQ(pieceFolders(home), c.after);
        if (!c.bFolder.isEmpty()) {
            EXPECT_EQ(text(c.bFolder), c.bText);
        }
        if (!c.aTouched) {
            EXPECT_EQ(text("projects/A/essay"), aFile);
        }
    }
}

// Both archived, B open: restoring B's row restores B, and A stays archived.
TEST_F(Namesakes, RestoringARowRestoresItsOwnFolder)
{
    writeFile(path("archive/B/essay/post.md"), (front + "# B's essay\n").toUtf8());
    model->library().startWatching(home);
    rescan();
    bRow = *listed("archive/B/essay");
    model->piece().selectPiece(bRow);
    model->piece().session()->textDidChange("# B's essay\n\nTyped.\n");
    writeFile(path("archive/A/essay/post.md"), (front + "# A's essay\n").toUtf8());
    rescan();
    ASSERT_TRUE(listed("archive/A/essay"));

    model->writes().restorePiece(bRow);
    EXPECT_EQ(model->library().lastError(), std::nullopt);
    EXPECT_EQ(pieceFolders(home), (QStringList{"archive/A/essay", "projects/B/essay"}));
    ASSERT_NE(model->piece().session(), nullptr);
    EXPECT_EQ(model->piece().session()->folderPath(), path("projects/B/essay"));
    EXPECT_EQ(model->piece().selectedPlaceKey(), "projects/B/essay");
    EXPECT_EQ(text("projects/B/essay"), front + "# B's essay\n\nTyped.\n");
    EXPECT_EQ(text("archive/A/essay"), front + "# A's essay\n");
}

// Convert to Post on B's row converts B, and the outline guard on opening
// reads the folder being opened: never the namesake's lines.
TEST_F(Namesakes, ConversionAndTheOutlineGuardReadTheFolderTheyMean)
{
    // Both outlines: B's converts, A's stays an outline.
    openBThenAArrives("- B's essay\n  - a point\n", "- A's essay\n  - a point\n", outlineFront);
    model->writes().requestConvertToPost(bRow);
    model->writes().convertToPost(false);
    EXPECT_EQ(model->library().lastError(), std::nullopt);
    EXPECT_EQ(text("projects/B/essay"), front + typed);
    EXPECT_EQ(text("projects/A/essay"), aFile);
    ASSERT_NE(model->piece().session(), nullptr);
    EXPECT_EQ(model->piece().session()->folderPath(), path("projects/B/essay"));
    EXPECT_TRUE(model->piece().showsProse());

    // A lossy outline named like B does not hold B back when B is opened;
    // B turned into a lossy outline does.
    afresh();
    writeFile(path("projects/A/essay/post.md"),
              (outlineFront + "- A\n\nA's paragraph between bullets.\n\n- more\n").toUtf8());
    writeFile(path("projects/B/essay/post.md"), (front + "# B's essay\n\nProse.\n").toUtf8());
    writeFile(path("projects/C/other/post.md"), (front + "# Other\n").toUtf8());
    model->library().startWatching(home);
    rescan();
    const Post other = *listed("projects/C/other");
    bRow = *PostStore::placeOf(path("projects/B/essay"), home);
    model->piece().selectPiece(other);
    model->piece().selectPiece(bRow);
    EXPECT_EQ(model->piece().outlineGuardPieceID(), std::nullopt);
    ASSERT_NE(model->piece().session(), nullptr);
    EXPECT_EQ(model->piece().session()->folderPath(), path("projects/B/essay"));
    EXPECT_EQ(model->piece().session()->text(), "# B's essay\n\nProse.\n");

    model->piece().selectPiece(other);
    writeFile(path("projects/B/essay/post.md"),
              (outlineFront + "- B\n\nB's paragraph between bullets.\n\n- more\n").toUtf8());
    model->piece().selectPiece(bRow);
    ASSERT_TRUE(model->piece().outlineGuardFolder());
    EXPECT_EQ(model->piece().outlineGuardFolder()->path(), path("projects/B/essay"));
    EXPECT_EQ(selectedPath(), path("projects/B/essay"));
    EXPECT_EQ(model->piece().session(), nullptr);
    model->piece().answerOutlineGuard(true);
    ASSERT_NE(model->piece().session(), nullptr);
    EXPECT_EQ(model->piece().session()->folderPath(), path("projects/B/essay"));
    EXPECT_TRUE(model->piece().showsProse());
    EXPECT_TRUE(text("projects/A/essay").contains("A's paragraph"));
}

// The open piece's cards are the open folder's: listed, applied, skipped and
// promoted there, never the namesake's.
TEST_F(Namesakes, TheOpenPiecesCardsAreItsOwnFolders)
{
    openBThenAArrives("# B's essay\n\nWe walked very very far.\n");
    const auto file = [](const QString &folder, const QString &quote, const QString &pattern) {
        FixCardStore::Input input;
        input.pattern = pattern;
        input.problem = "Hedges";
        input.fix = "far";
        input.anchor.quote = quote;
        return FixCardStore::write(folder, {input}).first().card;
    };
    const Card aCard = file(path("projects/A/essay"), "A's words", "A's card");
    const Card bApply = file(path("projects/B/essay"), "very very far", "Apply me");
    const Card bSkip = file(path("projects/B/essay"), "We walked", "Skip me");
    const Card bPromote = file(path("projects/B/essay"), "walked", "Promote me");
    rescan();
    ASSERT_TRUE(spinUntil([&] { return model->cards().openPieceCards().size() == 3; }));
    for (const Card &card : model->cards().openPieceCards())
        EXPECT_NE(card.id, aCard.id);

    EXPECT_EQ(model->cards().applyCard(bApply), model::OpenPieceCards::ApplyOutcome::applied());
    EXPECT_EQ(model->piece().session()->text(), "# B's essay\n\nWe walked far.\nTyped in B.\n");
    model->cards().closeCard(bSkip, Card::Status::skipped);
    EXPECT_EQ(model->cards().promoteCard(bPromote), std::nullopt);
    EXPECT_EQ(model->library().lastError(), std::nullopt);
    const QString bCards = path("projects/B/essay/cards");
    EXPECT_EQ(FixCardStore::findCard(bCards, bApply.id)->card.status, Card::Status::applied);
    EXPECT_EQ(FixCardStore::findCard(bCards, bSkip.id)->card.status, Card::Status::skipped);
    EXPECT_TRUE(FixCardStore::findCard(bCards, bPromote.id)->card.promotedAt);
    EXPECT_EQ(text("projects/B/essay"), front + "# B's essay\n\nWe walked far.\nTyped in B.\n");
    EXPECT_EQ(text("projects/A/essay"), aFile);
    EXPECT_EQ(FixCardStore::findCard(path("projects/A/essay/cards"), aCard.id)->card, aCard);
    // A's card is no card of the open piece.
    EXPECT_EQ(model->cards().applyCard(aCard).which, model::OpenPieceCards::ApplyOutcome::Case::refused);
    EXPECT_EQ(FixCardStore::findCard(path("projects/A/essay/cards"), aCard.id)->card, aCard);
}

// Where only the name is left, two readable pieces of that name are refused,
// naming both, and nothing changes.
TEST_F(Namesakes, ANameBothPiecesCarryIsRefusedNamingBoth)
{
    openBThenAArrives();
    const QPointer<EditorSession> session = model->piece().session();
    model->piece().selectPiece(QString("essay"));
    EXPECT_EQ(model->library().lastError(),
              PostStore::SharedNameError("essay", {"projects/A/essay", "projects/B/essay"}).message());
    ASSERT_EQ(model->piece().session(), session.data());
    EXPECT_EQ(selectedPath(), path("projects/B/essay"));
    EXPECT_EQ(session->text(), typed);
    EXPECT_EQ(text("projects/A/essay"), aFile);
}

// A namesake whose post.md is missing or not UTF-8 is no piece: B's row is
// listed and opens B, and its writes reach B.
TEST_F(Namesakes, AnUnreadableNamesakeNeverTakesThePiecesPlace)
{
    struct Case {
        const char *name;
        std::function<void(const QString &folder)> make;
    };
    const Case cases[] = {
        {"no post.md", [](const QString &folder) { QDir().mkpath(folder); }},
        {"not UTF-8", [](const QString &folder) { writeFile(folder + "/post.md", "# A\xff\xfe\n"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        afresh();
        c.make(path("projects/A/essay"));
        const QByteArray aBefore = QFileInfo::exists(path("projects/A/essay/post.md"))
                                       ? readFile(path("projects/A/essay/post.md"))
                                       : QByteArray();
        writeFile(path("projects/B/essay/post.md"), (front + "# B's essay\n\nB's words.\n").toUtf8());
        model->library().startWatching(home);
        rescan();
        const std::optional<Post> b = listed("projects/B/essay");
        ASSERT_TRUE(b);
        model->piece().selectPiece(*b);
        ASSERT_NE(model->piece().session(), nullptr);
        EXPECT_FALSE(model->piece().session()->loadFailed());
        EXPECT_EQ(model->piece().session()->text(), "# B's essay\n\nB's words.\n");
        model->writes().renamePiece(*b, "Long Essay");
        EXPECT_EQ(model->library().lastError(), std::nullopt);
        EXPECT_EQ(model->piece().session()->folderPath(), path("projects/B/long-essay"));
        model->writes().movePiece(*model->piece().openPost(), "C");
        EXPECT_EQ(model->piece().session()->folderPath(), path("projects/C/long-essay"));
        rescan();
        model->writes().archivePiece(*listed("projects/C/long-essay"));
        EXPECT_EQ(model->piece().session(), nullptr);
        rescan();
        model->writes().trashPiece(*listed("archive/C/long-essay"));
        EXPECT_EQ(model->library().lastError(), std::nullopt);
        EXPECT_EQ(pieceFolders(home), aBefore.isEmpty() ? QStringList() : QStringList{"projects/A/essay"});
        EXPECT_TRUE(QFileInfo(path("projects/A/essay")).isDir());
        if (!aBefore.isEmpty()) {
            EXPECT_EQ(readFile(path("projects/A/essay/post.md")), aBefore);
        }
    }
}

// Counts the opens of one file while it lives.
class OpenCounter {
public:
    explicit OpenCounter(const QString &file) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Closes too: two opens in a row would otherwise come as one event.
        inotify_add_watch(m_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter() { ::close(m_fd); }
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                m_opens += (event->mask & IN_OPEN) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    int m_opens = 0;
};

// Opening a listed prose piece asks the listing for its type and reads
// post.md once, into the session that opens it.
TEST_F(Namesakes, OpeningAProsePieceReadsItsFileOnce)
{
    writeFile(path("projects/B/essay/post.md"), (front + "# B's essay\n\nB's words.\n").toUtf8());
    writeFile(path("projects/C/other/post.md"), (front + "# Other\n").toUtf8());
    model->library().startWatching(home);
    rescan();
    model->piece().selectPiece(*listed("projects/C/other"));
    OpenCounter counter(path("projects/B/essay/post.md"));
    model->piece().selectPiece(*listed("projects/B/essay"));
    ASSERT_NE(model->piece().session(), nullptr);
    EXPECT_EQ(model->piece().session()->text(), "# B's essay\n\nB's words.\n");
    EXPECT_EQ(counter.opens(), 1);
}

// Another program deletes the open piece's folder and, in the same batch,
// makes another piece's folder, at the same place or elsewhere. On many file
// systems the new folder is given the deleted one's inode number. The open
// piece has left: its words are kept, and the other piece's file is never
// written, whatever the writer answers should a question come up.
TEST_F(Namesakes, APieceMadeWhereTheOpenOneWasDeletedIsNeverWrittenInto)
{
    model->library().startWatching(home);
    int reused = 0;
    constexpr int rounds = 16;
    // Also where the file system reports no birth time. There a new folder
    // given the deleted one's inode number at its very path cannot be told
    // from the piece saved anew by another program: only another place is
    // tried.
    for (int round = 0; round < 2 * rounds; ++round) {
        SCOPED_TRACE(round);
        const testsupport::BirthTimesHidden birthTimes(round >= rounds);
        if (round % 2 && !testsupport::birthTimesReported())
            continue;
        const QString mine = QString("projects/P/piece-%1").arg(round);
        writeFile(path(mine + "/post.md"), (front + "# Mine\n\nMy words.\n").toUtf8());
        rescan();
        model->piece().selectPiece(*listed(mine));
        EditorSession *session = model->piece().session();
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->folderPath(), path(mine));
        const quint64 inode = PostStore::folderIdentity(path(mine))->inode;

        // Gone, and another piece made: in its place, or in another project.
        const QString theirs = round % 2 ? mine : QString("projects/Q/other-%1").arg(round);
        const QByteArray theirBytes =
            (front + "# Theirs\n\nTheir words, round " + QString::number(round) + ".\n").toUtf8();
        ASSERT_TRUE(QDir(path(mine)).removeRecursively());
        QDir().mkpath(path(theirs));
        writeFile(path(theirs + "/post.md"), theirBytes);
        reused += PostStore::folderIdentity(path(theirs))->inode == inode;
        session->textDidChange("# Mine\n\nMy words.\nAnd more of mine.\n");

        // The batch's rescan: the piece leaves, or (were it taken for the
        // other) a question or an adoption comes up.
        spinUntil(
            [&] {
                EditorSession *open = model->piece().session();
                return open != session || open->conflictAlert() || open->folderPath() != path(mine)
                       || open->target().id() != QFileInfo(mine).fileName();
            },
            15000);
        testsupport::drainPosted();
        if (EditorSession *open = model->piece().session(); open && open->conflictAlert()) {
            if (round % 4 < 2)
                open->keepLocal();
            else
                open->reloadFromDisk();
        }
        // It left: what was typed is kept as a draft.
        EXPECT_EQ(model->piece().session(), nullptr);
        EXPECT_EQ(model->library().lastError(), model::OpenPiece::folderLeftMessage);
        EXPECT_EQ(model->piece().draft() ? model->piece().draft()->text : QString(),
                  "# Mine\n\nMy words.\nAnd more of mine.\n");
        model->piece().flushAll();
        model->library().settleBackgroundWork();
        EXPECT_EQ(readFile(path(theirs + "/post.md")), theirBytes);
    }
    // Without a reused inode number this test proves nothing.
    EXPECT_GT(reused, 0) << "no round reused the deleted folder's inode number";
}

} // namespace
