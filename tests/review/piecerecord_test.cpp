// The record of the piece folder each mentor session was made on: its file
// (private, atomic, set aside when unreadable, read back as written), the
// folders it follows (renames it is told of, an outside rename found by the
// one follow rule), where a recorded session's research note goes, and the
// tool server filing a Pass's cards under a place the piece left.
#include "review/piecerecord.h"

#include "foundation/paths.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "review/mcpserver.h"
#include "review/researchnotes.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace ResearchNotes = review::ResearchNotes;
using library::PieceFolder;
using library::PostStore::ResearchNoteError;
using review::PieceRecord;
using review::RecordedPiece;
using testsupport::entries;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PieceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(a + "/post.md", "# Essay\n\nA.\n");
        writeFile(b + "/post.md", "# Essay\n\nB.\n");
    }
    QString recordFile() const { return folder + "/" + PieceRecord::fileName; }
    // The place a note goes, the choices (" | ") with why, or the refusal.
    QString place(const QString &piecePath, const ResearchNotes::SessionPieces &pieces) const
    {
        using Question = ResearchNotes::Destination::Question;
        try {
            const ResearchNotes::Destination to = ResearchNotes::destination(piecePath, home, pieces);
            if (to.folder)
                return to.folder->path();
            QStringList choices;
            for (const PieceFolder &choice : to.choices)
                choices.append(choice.path());
            const QString why = to.question == Question::pathRenamed    ? "renamed"
                                : to.question == Question::pathAnother  ? "another"
                                : to.question == Question::pieceMissing ? "missing"
                                : to.question == Question::pathRetitled ? "retitled"
                                                                        : "shared";
            return "choose (" + why + "): " + choices.join(" | ");
        } catch (const ResearchNoteError &error) {
            return "refused: " + error.message();
        }
    }
    // What a session's note is decided on, as the application builds it
    // from the record read from its file: the session's folder where it is
    // now, the places it left, the title's pieces (listed).
    ResearchNotes::SessionPieces piecesOf(const QString &sessionID, const QStringList &titled) const
    {
        const PieceRecord record(folder);
        QList<PieceFolder> listed;
        for (const QString &path : titled)
            listed.append(PieceFolder(path));
        QList<ResearchNotes::RenamedFolder> renamed;
        for (const RecordedPiece &piece : record.pieces())
            for (const QString &left : piece.renamedFrom)
                renamed.append({left, piece.folder});
        ResearchNotes::SessionPieces pieces(listed, renamed);
        if (const std::optional<PieceFolder> own = record.pieceOf(sessionID)) {
            const PieceFolder now = PieceFolder::at(own->path());
            const bool there = PieceFolder::isSameFolder(now.identity(), own->identity());
            pieces.recorded = {there ? std::optional<PieceFolder>(now) : std::nullopt,
                               record.recordOf(*own)->renamedFrom};
        }
        return pieces;
    }

    // A and B, each with a session, take the place shared in turn (A first
    // or B first) and leave it for a place of their own (their path and
    // "-moved"), the record told of every move as the application tells it.
    void leaveOnePlace(PieceRecord &record, const QString &shared, bool aFirst) const
    {
        record.add("s-a", PieceFolder::at(a));
        record.add("s-b", PieceFolder::at(b));
        for (const QString &piece : aFirst ? QStringList{a, b} : QStringList{b, a}) {
            const PieceFolder before = PieceFolder::at(piece);
            ASSERT_TRUE(QDir().rename(piece, shared));
            record.moved(before, PieceFolder::at(shared));
            const PieceFolder there = PieceFolder::at(shared);
            ASSERT_TRUE(QDir().rename(shared, piece + "-moved"));
            record.moved(there, PieceFolder::at(piece + "-moved"));
        }
    }

    QTemporaryDir sandbox{testsupport::tempHome() + "/piecerecord-XXXXXX"};
    QString folder = sandbox.path() + "/appdata";
    QString home = sandbox.path() + "/Home";
    QString a = home + "/projects/A/essay-a";
    QString b = home + "/projects/B/essay-b";
};

} // namespace

// Each session made for a piece is recorded with its folder (place and
// identity), in a private file written whole; a fork is another session of
// the same folder; a rename keeps the place left; a relaunch reads it all
// back as it was written.
TEST_F(PieceRecordTest, RecordsSessionsWithTheirFolderInAPrivateFile)
{
    {
        PieceRecord record(folder);
        EXPECT_TRUE(record.pieces().isEmpty()) << "no file yet";
        record.add("s1", PieceFolder::at(a));
        record.add("s2", PieceFolder::at(b));
        record.add("s1-fork", *record.pieceOf("s1"));
        const QString renamed = home + "/projects/A/essay-revised";
        ASSERT_TRUE(QDir().rename(a, renamed));
        record.moved(PieceFolder(a), PieceFolder::at(renamed));
        record.moved(PieceFolder::at(renamed), PieceFolder::at(renamed)); // told twice: nothing new
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(recordFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder), QStringList{PieceRecord::fileName}) << "no temp left";

    const PieceRecord relaunched(folder);
    const QString renamed = home + "/projects/A/essay-revised";
    ASSERT_EQ(relaunched.pieces().size(), 2);
    EXPECT_EQ(relaunched.pieceOf("s1"), PieceFolder::at(renamed));
    EXPECT_EQ(relaunched.pieceOf("s1-fork"), PieceFolder::at(renamed));
    EXPECT_EQ(relaunched.pieceOf("s2"), PieceFolder::at(b));
    EXPECT_EQ(relaunched.pieceOf("s3"), std::nullopt);
    EXPECT_EQ(relaunched.recordOf(PieceFolder::at(renamed))->renamedFrom, QStringList{a});
    EXPECT_EQ(relaunched.renamedAwayFrom(a), PieceFolder::at(renamed));
    EXPECT_EQ(relaunched.renamedAwayFrom(b), std::nullopt);
    EXPECT_EQ(PieceRecord::encode(relaunched.pieces()), readFile(recordFile())) << "read back as written";

    // Moved back to its first place: that place is its own again.
    PieceRecord again(folder);
    ASSERT_TRUE(QDir().rename(renamed, a));
    again.moved(PieceFolder(renamed), PieceFolder::at(a));
    EXPECT_EQ(again.recordOf(PieceFolder::at(a))->renamedFrom, QStringList{renamed});
}

// A file that cannot be read counts as no record and is set aside, never
// overwritten by the next save; the read-only look (the tool server's)
// writes nothing.
TEST_F(PieceRecordTest, AnUnreadableFileCountsAsNoneAndIsSetAside)
{
    const QList<QByteArray> damaged{"not json", R"({"pieces":[{"path":"relative"}]})", R"([1,2])",
                                    R"({"pieces":[{"path":"/x","inode":"many"}]})"};
    for (const QByteArray &bytes : damaged) {
        QDir(folder).removeRecursively();
        writeFile(recordFile(), bytes);
        EXPECT_EQ(PieceRecord::read(folder), std::nullopt) << bytes.constData();
        EXPECT_EQ(entries(folder), QStringList{PieceRecord::fileName}) << "the look moves nothing";
        PieceRecord record(folder);
        EXPECT_TRUE(record.pieces().isEmpty()) << bytes.constData();
        const QStringList aside = entries(folder);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(aside.first().startsWith("session-pieces-unreadable-")) << aside.first().toStdString();
        EXPECT_EQ(readFile(folder + "/" + aside.first()), bytes);
        record.add("s1", PieceFolder::at(a));
        EXPECT_EQ(entries(folder).size(), 2) << "saved beside it";
    }
}

// A folder another program renamed is found by the one follow rule (its
// identity); one found nowhere stays where it was seen.
TEST_F(PieceRecordTest, FollowsAnOutsideRenameByTheFolder)
{
    PieceRecord record(folder);
    record.add("s1", PieceFolder::at(a));
    record.add("s2", PieceFolder::at(b));
    EXPECT_FALSE(record.followIn(home)) << "all at their places";
    const QString moved = home + "/projects/B/essay-moved";
    ASSERT_TRUE(QDir().rename(a, moved));
    ASSERT_TRUE(QDir(b).removeRecursively());
    if (!testsupport::birthTimesReported()) {
        // Without birth times a device and inode alone may name a new folder
        // that took a freed inode: a piece that is not open is not followed.
        EXPECT_FALSE(record.followIn(home));
        EXPECT_EQ(record.pieceOf("s1")->path(), a);
        return;
    }
    EXPECT_TRUE(record.followIn(home));
    EXPECT_EQ(record.pieceOf("s1"), PieceFolder::at(moved));
    EXPECT_EQ(record.recordOf(PieceFolder::at(moved))->renamedFrom, QStringList{a});
    EXPECT_EQ(record.pieceOf("s2")->path(), b) << "found nowhere";
    EXPECT_EQ(PieceRecord(folder).pieceOf("s1"), PieceFolder::at(moved)) << "saved";
}

// Where a recorded session's note goes, decided from the record as read
// from its file (a relaunch), beside a session with no record (the rule
// before: by its title).
TEST_F(PieceRecordTest, ARecordedSessionsNoteGoesToItsPiece)
{
    const QString revised = home + "/projects/A/essay-revised";
    const QString gone = home + "/projects/A/gone";
    const QString c = home + "/projects/C/essay-c";
    writeFile(c + "/post.md", "# Other\n");
    {
        PieceRecord record(folder);
        record.add("on-a", PieceFolder::at(a));
        ASSERT_TRUE(QDir().rename(a, revised));
        record.moved(PieceFolder(a), PieceFolder::at(revised));
    }
    const QStringList bothEssays{b};
    struct Case {
        const char *name;
        QString session;
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {"the path names its piece", "on-a", revised + "/post.md", revised},
        {"a place it left, empty now", "on-a", a + "/post.md", revised},
        {"no piece", "on-a", gone + "/post.md", revised},
        {"another piece, of its old title", "on-a", b + "/post.md", "choose (another): " + b + " | " + revised},
        {"another piece, another title", "on-a", c + "/post.md", "choose (another): " + c + " | " + revised},
        // No record: the rule by the title, with the places the record
        // saw left: never the namesake unasked.
        {"no record, a place renamed away", "loose", a + "/post.md", "choose (renamed): " + revised + " | " + b},
        {"no record, the title's one piece", "loose", gone + "/post.md", b},
    };
    for (const Case &c : cases)
        EXPECT_EQ(place(c.path, piecesOf(c.session, bothEssays)), c.expected) << c.name;

    // Its place now held by another piece: asked, the place it left named.
    writeFile(a + "/post.md", "# Newcomer\n");
    EXPECT_EQ(place(a + "/post.md", piecesOf("on-a", bothEssays)), "choose (renamed): " + a + " | " + revised);

    // Found nowhere: among the pieces of its title, or refused.
    ASSERT_TRUE(QDir(revised).removeRecursively());
    EXPECT_EQ(place(gone + "/post.md", piecesOf("on-a", bothEssays)), "choose (missing): " + b);
    EXPECT_EQ(place(gone + "/post.md", piecesOf("on-a", {})), "refused: piece not found: " + gone + "/post.md");
}

// A note kept reads as kept where it went, after a relaunch too.
TEST_F(PieceRecordTest, ANoteKeptReadsAsKeptInItsPieceAfterARelaunch)
{
    const QString revised = home + "/projects/A/essay-revised";
    {
        PieceRecord record(folder);
        record.add("on-a", PieceFolder::at(a));
    }
    const review::ResearchCandidate before{a + "/post.md", "Tides", "https://tides.example", "High.", "Two.", {}};
    const QString kept = ResearchNotes::keep(before, home, piecesOf("on-a", {b}));
    {
        PieceRecord record(folder);
        ASSERT_TRUE(QDir().rename(a, revised));
        record.moved(PieceFolder(a), PieceFolder::at(revised));
    }
    EXPECT_EQ(ResearchNotes::keptName(before, home, piecesOf("on-a", {b})), kept);
    const review::ResearchCandidate after{a + "/post.md", "Tides", "https://tides.example", "Low.", "Two.", {}};
    const QString second = ResearchNotes::keep(after, home, piecesOf("on-a", {b}));
    EXPECT_EQ(entries(revised + "/research"), (QStringList{second, kept}));
    EXPECT_FALSE(QDir(b + "/research").exists()) << "never the namesake";
}

namespace {

QByteArray cardsCall(const QString &piecePath)
{
    return R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"submit_fix_cards","arguments":{)"
           R"("piece_path":")"
           + piecePath.toUtf8()
           + R"(","cards":[{"pattern":"hedging","problem":"Hedged.","anchor":{"quote":"A."},"lane":"mechanical",)"
             R"("emitter":"engine"}]}}})";
}

// The answer of the tool server (pennora --serve-mcp) to one call; empty
// when it did not answer in time.
QByteArray servedByTheExecutable(const QByteArray &call)
{
    QProcess server;
    server.start(testsupport::pennoraBinary(), {QStringLiteral("--serve-mcp")});
    if (!server.waitForStarted())
        return {};
    server.write(call + "\n");
    server.closeWriteChannel();
    if (!server.waitForFinished(120000))
        return {};
    return server.readAllStandardOutput().trimmed();
}

// The text of a tools/call reply, and whether it is an error.
std::pair<QString, bool> toolAnswer(const QByteArray &line)
{
    const QJsonObject result = QJsonDocument::fromJson(line).object().value("result").toObject();
    return {result.value("content")[0]["text"].toString(), result.value("isError").toBool()};
}

} // namespace

// The tool server (a process of its own) files a Pass's cards under a place
// the piece left into the piece, reading the record from the application
// data folder (XDG_DATA_HOME in tests); a place nobody left is still "piece
// not found", and a piece at the path takes its own cards.
TEST_F(PieceRecordTest, TheToolServerFilesCardsUnderAPlaceThePieceLeftIntoThePiece)
{
    const QString revised = home + "/projects/A/essay-revised";
    {
        PieceRecord record; // the application data folder
        record.add("s1", PieceFolder::at(a));
        ASSERT_TRUE(QDir().rename(a, revised));
        record.moved(PieceFolder(a), PieceFolder::at(revised));
    }
    ASSERT_TRUE(QFileInfo::exists(foundation::paths::appDataDir() + "/" + PieceRecord::fileName));

    // In this process, as the server loop answers.
    const auto [text, error] = toolAnswer(*review::MCPServer::answer(cardsCall(a + "/post.md")));
    EXPECT_FALSE(error) << text.toStdString();
    EXPECT_EQ(QDir(revised + "/cards").entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(QDir(a).exists()) << "nothing made at the old place";

    const QString nobody = home + "/projects/A/nobody/post.md";
    EXPECT_EQ(toolAnswer(*review::MCPServer::answer(cardsCall(nobody))),
              std::pair(QString("piece not found: " + nobody), true));

    // The real executable, finding the record the same way.
    const auto [served, failed] = toolAnswer(servedByTheExecutable(cardsCall(a + "/post.md")));
    EXPECT_FALSE(failed) << served.toStdString();
    EXPECT_EQ(QDir(revised + "/cards").entryList(QDir::Files).size(), 2);

    // Another piece at the old place now: its own cards stay its own.
    writeFile(a + "/post.md", "# Newcomer\n\nA.\n");
    EXPECT_FALSE(toolAnswer(*review::MCPServer::answer(cardsCall(a + "/post.md"))).second);
    EXPECT_EQ(QDir(a + "/cards").entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(revised + "/cards").entryList(QDir::Files).size(), 2);
}

namespace {

// The title each session carries in the roster.
std::optional<QString> essayTitles(const QString &sessionID)
{
    if (sessionID == "s-other-title")
        return QString("Other");
    return sessionID.startsWith("s") ? std::optional<QString>("Essay") : std::nullopt;
}

} // namespace

// A recorded folder made again at its place (a restore, a sync: same path,
// same title, another folder) keeps its sessions, after a relaunch and while
// the record lives (its place looked at on every follow); a folder there
// that is another piece's, stands where another piece left, carries
// another title, or follows a folder the application moved to the Trash,
// never takes them.
TEST_F(PieceRecordTest, AFolderMadeAgainAtItsPlaceKeepsItsSessions)
{
    const QString aside = sandbox.path() + "/aside";
    const QString elsewhere = home + "/projects/B/essay-elsewhere";
    struct Case {
        const char *name;
        // What happens to the recorded folder a (its record made first).
        std::function<void(PieceRecord &)> change;
        bool relaunch;
        bool taken;
    };
    const auto remake = [&](PieceRecord &) { ASSERT_TRUE(testsupport::makeFolderAgain(a, aside)); };
    const Case cases[] = {
        {"made again while closed", remake, true, true},
        {"made again while it runs", remake, false, true},
        {"gone, seen gone, then back",
         [&](PieceRecord &record) {
             ASSERT_TRUE(QDir().rename(a, aside));
             EXPECT_FALSE(record.followIn(home, essayTitles));
             EXPECT_FALSE(record.followIn(home, essayTitles)) << "nothing new at its place";
             writeFile(a + "/post.md", readFile(aside + "/post.md"));
         },
         false, true},
        {"made again under another title",
         [&](PieceRecord &record) {
             remake(record);
             writeFile(a + "/post.md", "# Other\n\nA.\n");
         },
         false, false},
        {"its sessions carry two titles",
         [&](PieceRecord &record) {
             record.add("s-other-title", *record.pieceOf("s1"));
             remake(record);
         },
         false, false},
        {"another recorded piece moved to its place",
         [&](PieceRecord &record) {
             record.add("s2", PieceFolder::at(b));
             ASSERT_TRUE(QDir().rename(a, aside));
             const PieceFolder before = PieceFolder::at(b);
             ASSERT_TRUE(QDir().rename(b, a));
             record.moved(before, PieceFolder::at(a));
         },
         false, false},
        {"a place another piece left",
         [&](PieceRecord &record) {
             ASSERT_TRUE(QDir().rename(a, aside));
             writeFile(a + "/post.md", "# Essay\n\nC.\n");
             const PieceFolder c = PieceFolder::at(a);
             record.add("s3", c);
             ASSERT_TRUE(QDir().rename(a, elsewhere));
             record.moved(c, PieceFolder::at(elsewhere));
             writeFile(a + "/post.md", "# Essay\n\nA.\n");
         },
         false, false},
        {"moved to the Trash by the application",
         [&](PieceRecord &record) {
             record.trashed(PieceFolder::at(a));
             ASSERT_TRUE(QDir().rename(a, aside));
             writeFile(a + "/post.md", "# Essay\n\nA.\n");
         },
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(sandbox.path()).removeRecursively() && QDir().mkpath(sandbox.path()));
        SetUp();
        const PieceFolder first = PieceFolder::at(a);
        auto record = std::make_unique<PieceRecord>(folder);
        record->add("s1", first);
        EXPECT_FALSE(record->followIn(home, essayTitles)) << "at its place";
        c.change(*record);
        if (c.relaunch)
            record = std::make_unique<PieceRecord>(folder);
        ASSERT_FALSE(PieceFolder::isSameFolder(PieceFolder::at(a).identity(), first.identity()));
        EXPECT_FALSE(PieceRecord(folder).followIn(home)) << "nothing is taken without the sessions' titles";
        EXPECT_EQ(record->followIn(home, essayTitles), c.taken);
        EXPECT_EQ(record->pieceOf("s1"), c.taken ? PieceFolder::at(a) : first);
        EXPECT_EQ(PieceRecord(folder).pieceOf("s1"), record->pieceOf("s1")) << "saved";
        if (c.taken) {
            const RecordedPiece *taken = record->recordOf(PieceFolder::at(a));
            ASSERT_TRUE(taken);
            EXPECT_TRUE(taken->renamedFrom.isEmpty()) << "it left no place";
            EXPECT_FALSE(record->followIn(home, essayTitles)) << "followed once";
        }
    }
    EXPECT_TRUE(readFile(recordFile()).contains(R"("trashed":true)")) << "the mark is kept in the file";
}

// A place two pieces left names the one that left it last, whichever of
// them left first; read back from the file too.
TEST_F(PieceRecordTest, APlaceTwoPiecesLeftNamesTheLater)
{
    const QString shared = home + "/projects/A/shared";
    for (const bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "A left first" : "B left first");
        ASSERT_TRUE(QDir(sandbox.path()).removeRecursively() && QDir().mkpath(sandbox.path()));
        SetUp();
        PieceRecord record(folder);
        leaveOnePlace(record, shared, aFirst);
        const PieceFolder later = PieceFolder::at((aFirst ? b : a) + "-moved");
        EXPECT_EQ(record.renamedAwayFrom(shared), later);
        EXPECT_EQ(PieceRecord::renamedAwayFrom(*PieceRecord::read(folder), shared), later);
    }
}

// A recorded session's note, its piece now outside the Home (another Home
// was chosen), naming a place in this Home where no piece stands, with no
// piece of its title here: refused, and nothing kept in the folder outside.
TEST_F(PieceRecordTest, ANoteWhosePieceLiesOutsideTheHomeIsRefused)
{
    const QString other = sandbox.path() + "/OtherHome";
    ASSERT_TRUE(QDir().mkpath(other + "/projects/A"));
    PieceRecord(folder).add("on-a", PieceFolder::at(a));
    const QString gone = other + "/projects/A/essay-a/post.md";
    const ResearchNotes::SessionPieces pieces = piecesOf("on-a", {});
    ASSERT_EQ(pieces.recorded->now, PieceFolder::at(a)) << "found, outside this Home";
    try {
        ResearchNotes::destination(gone, other, pieces);
        ADD_FAILURE() << "not refused";
    } catch (const ResearchNoteError &error) {
        EXPECT_EQ(error.message(), "piece not found: " + gone);
    }
    const review::ResearchCandidate note{gone, "Tides", "https://tides.example", "High.", "Two.", {}};
    EXPECT_THROW(ResearchNotes::keep(note, other, pieces), ResearchNoteError);
    EXPECT_FALSE(QDir(a + "/research").exists()) << "never kept outside the Home";
    EXPECT_FALSE(QDir(other + "/projects/A/essay-a").exists());
}

// Through the tool server (the real executable, no Pass under way): cards
// under a place two pieces left go into the one that left it last.
TEST_F(PieceRecordTest, TheToolServerFilesCardsUnderAPlaceTwoPiecesLeftIntoTheLater)
{
    const QString shared = home + "/projects/A/shared";
    for (const bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "A left first" : "B left first");
        ASSERT_TRUE(QDir(home).removeRecursively());
        SetUp();
        QFile::remove(foundation::paths::appDataDir() + "/" + PieceRecord::fileName);
        {
            PieceRecord record; // the application data folder
            leaveOnePlace(record, shared, aFirst);
        }
        const auto [served, failed] = toolAnswer(servedByTheExecutable(cardsCall(shared + "/post.md")));
        EXPECT_FALSE(failed) << served.toStdString();
        const QString later = (aFirst ? b : a) + "-moved";
        const QString earlier = (aFirst ? a : b) + "-moved";
        EXPECT_EQ(QDir(later + "/cards").entryList(QDir::Files).size(), 1);
        EXPECT_FALSE(QDir(earlier + "/cards").exists());
        EXPECT_FALSE(QDir(shared).exists()) << "nothing made at the place";
    }
}
