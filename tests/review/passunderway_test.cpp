// The Pass under way that the application tells the tool server: its file
// (private, atomic, only its own removed, anything damaged read as none),
// and the real tool server (`pennora --serve-mcp`) filing a call naming the
// place a Pass began at into the folder the Pass read, whatever stands
// there by then (asked line by line, and by the official MCP SDK client).
#include "review/passunderway.h"

#include "foundation/fs.h"
#include "foundation/paths.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "review/piecerecord.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using library::PieceFolder;
using library::Post;
using review::PassUnderWay;
using review::PassUnderWayMark;
using review::PieceRecord;
using testsupport::writeFile;
namespace PostStore = library::PostStore;

namespace {

class PassUnderWayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The application data folder is the test binary's own, shared by
        // its tests: none starts with a Pass or a record left there.
        PassUnderWay::clear(std::nullopt);
        QFile::remove(foundation::paths::appDataDir() + "/" + PieceRecord::fileName);
    }
    void TearDown() override { SetUp(); }

    QString passFile() const { return foundation::paths::appDataDir() + "/" + PassUnderWay::fileName; }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
};

} // namespace

TEST_F(PassUnderWayTest, TheFileIsPrivateReadBackAndOnlyItsOwnPassRemovesIt)
{
    writeFile(home + "/projects/Essays/walk/post.md", "# Walk\n");
    const QString walk = home + "/projects/Essays/walk";
    const PassUnderWay pass = PassUnderWay::startingOn(PieceFolder(walk));
    ASSERT_TRUE(pass.folder.identity()) << "taken at the start when the folder did not carry one";
    EXPECT_EQ(pass.began.time().msec(), 0);

    const QString roster = dir.path() + "/roster";
    ASSERT_TRUE(PassUnderWay::write(pass, roster));
    EXPECT_EQ(testsupport::modeOf(roster + "/" + PassUnderWay::fileName) & 0777, 0600u);
    EXPECT_EQ(PassUnderWay::read(roster), pass);
    EXPECT_EQ(PassUnderWay::read(std::nullopt), std::nullopt) << "beside the record it was given";

    // A later Pass's file stays when the earlier one ends late.
    const PassUnderWay later{pass.folder, pass.began.addSecs(5)};
    ASSERT_TRUE(PassUnderWay::write(later, roster));
    PassUnderWay::remove(pass, roster);
    EXPECT_EQ(PassUnderWay::read(roster), later);
    PassUnderWay::remove(later, roster);
    EXPECT_EQ(PassUnderWay::read(roster), std::nullopt);
    EXPECT_EQ(testsupport::entries(roster), QStringList()) << "no temp left behind";

    // A file another program left, readable to others: replaced by a 0600 one.
    writeFile(roster + "/" + PassUnderWay::fileName, "left by something else");
    ASSERT_EQ(::chmod(QFile::encodeName(roster + "/" + PassUnderWay::fileName).constData(), 0644), 0);
    ASSERT_TRUE(PassUnderWay::write(pass, roster));
    EXPECT_EQ(testsupport::modeOf(roster + "/" + PassUnderWay::fileName) & 0777, 0600u);

    // Two marks in a row: each under way while it lives, none after.
    PassUnderWay::clear(roster);
    {
        PassUnderWayMark first(pass, roster);
        EXPECT_EQ(PassUnderWay::read(roster), pass);
        first.end();
        EXPECT_EQ(PassUnderWay::read(roster), std::nullopt);
        PassUnderWayMark second(later, roster);
        first.end();
        EXPECT_EQ(PassUnderWay::read(roster), later) << "an ended mark ends nothing again";
    }
    EXPECT_EQ(PassUnderWay::read(roster), std::nullopt) << "removed when the mark goes";

    // A folder that was never found is no Pass under way: nothing written.
    {
        PassUnderWayMark unknown(PassUnderWay::startingOn(PieceFolder(home + "/projects/Essays/gone")), roster);
        EXPECT_FALSE(QFileInfo::exists(roster + "/" + PassUnderWay::fileName));
    }
}

TEST_F(PassUnderWayTest, ADamagedFileIsNoPassUnderWay)
{
    writeFile(home + "/projects/Essays/walk/post.md", "# Walk\n");
    const PassUnderWay pass = PassUnderWay::startingOn(PieceFolder(home + "/projects/Essays/walk"));
    const QByteArray good = PassUnderWay::encode(pass);
    ASSERT_EQ(PassUnderWay::decode(good), pass);
    QJsonObject object = QJsonDocument::fromJson(good).object();
    const auto with = [&object](const char *key, const QJsonValue &value) {
        QJsonObject changed = object;
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return QJsonDocument(changed).toJson(QJsonDocument::Compact);
    };
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "\x89PNG\r\n\x1a\n garbage"},
        {"truncated", good.left(good.size() / 2)},
        {"an array", "[]"},
        {"no path", with("path", QJsonValue::Undefined)},
        {"a relative path", with("path", "projects/Essays/walk")},
        {"a number for the path", with("path", 7)},
        {"no identity", with("inode", QJsonValue::Undefined)},
        {"a number for the inode", with("inode", 12)},
        {"a device that is no number", with("device", "sda")},
        {"no start", with("began", QJsonValue::Undefined)},
        {"a start that is no date", with("began", "yesterday")},
    };
    const QString roster = dir.path() + "/roster";
    for (const Case &c : cases) {
        EXPECT_EQ(PassUnderWay::decode(c.bytes), std::nullopt) << c.name;
        writeFile(roster + "/" + PassUnderWay::fileName, c.bytes);
        EXPECT_EQ(PassUnderWay::read(roster), std::nullopt) << c.name;
    }
    // Far past a place and a date: not read at all.
    writeFile(roster + "/" + PassUnderWay::fileName, QByteArray(200 * 1024, ' ') + good);
    EXPECT_EQ(PassUnderWay::read(roster), std::nullopt) << "too large";

    // Not a regular file: a directory, a link to a good file, a FIFO.
    const QString path = roster + "/" + PassUnderWay::fileName;
    writeFile(dir.path() + "/elsewhere.json", good);
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere.json", path));
    EXPECT_EQ(PassUnderWay::read(roster), std::nullopt) << "a link";
    PassUnderWay::clear(roster);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/elsewhere.json")) << "the link went, not what it named";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(PassUnderWay::read(roster), std::nullopt) << "a FIFO, never waited on";
    PassUnderWay::clear(roster);
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(PassUnderWay::read(roster), std::nullopt) << "a directory";
    EXPECT_FALSE(PassUnderWay::write(pass, roster)) << "a directory in the way is not written through";
    PassUnderWay::clear(roster);
    EXPECT_TRUE(QFileInfo(path).isDir()) << "nor removed";
}

namespace {

QByteArray cardsCall(const QString &piecePath, int id)
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id)
           + R"(,"method":"tools/call","params":{"name":"submit_fix_cards","arguments":{"piece_path":")"
           + piecePath.toUtf8()
           + R"(","cards":[{"pattern":"hedging","problem":"Hedged.","anchor":{"quote":"Ink"},)"
             R"("lane":"mechanical","emitter":"engine"}]}}})";
}

// `pennora --serve-mcp`, asked one line at a time: it keeps nothing between
// calls, so every answer reads the files as they are then.
class ToolServer {
public:
    ToolServer()
    {
        m_server.start(testsupport::pennoraBinary(), {QStringLiteral("--serve-mcp")});
        m_started = m_server.waitForStarted();
    }
    ~ToolServer()
    {
        m_server.closeWriteChannel();
        m_server.waitForFinished(120000);
    }
    bool started() const { return m_started; }

    // The text of the answer to a submit_fix_cards call for piecePath, with
    // "error: " in front when it is a tool error.
    QString fileCards(const QString &piecePath)
    {
        m_server.write(cardsCall(piecePath, ++m_id) + "\n");
        while (!m_server.canReadLine())
            if (!m_server.waitForReadyRead(120000))
                return "no answer";
        const QJsonObject result = QJsonDocument::fromJson(m_server.readLine()).object().value("result").toObject();
        const QString text = result.value("content")[0]["text"].toString();
        return result.value("isError").toBool() ? "error: " + text : text;
    }
    QByteArray finish()
    {
        m_server.closeWriteChannel();
        m_server.waitForFinished(120000);
        return m_server.readAllStandardError();
    }
    int exitCode() const { return m_server.exitCode(); }

private:
    QProcess m_server;
    bool m_started = false;
    int m_id = 0;
};

// One card for piecePath filed by the official MCP SDK client (tests/peers)
// through the real executable, as an engine files it: the answer's text,
// with "error: " in front of a tool error.
QString fileCardThroughThePeer(const QString &piecePath)
{
    const QString peers = testsupport::sourceDir() + "/tests/peers";
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QFileInfo::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        return "the peer is missing: install nodejs and npm (scripts/deps.sh), then `npm ci` in tests/peers";
    QProcess client;
    client.setWorkingDirectory(peers);
    client.start(node, {peers + "/mcp-cards.mjs", testsupport::pennoraBinary(), piecePath, "Ink"});
    if (!client.waitForFinished(120000) || client.exitCode() != 0)
        return "the peer failed: " + QString::fromUtf8(client.readAllStandardError());
    const QJsonObject answer = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    const QString text = answer.value("text").toString();
    return answer.value("isError").toBool() ? "error: " + text : text;
}

qsizetype cardCount(const QString &folder)
{
    return QDir(folder + "/cards").entryList({"*-hedging*.json"}, QDir::Files).size();
}

} // namespace

// A Rename during a Pass and then another piece at the old place: the
// engine files under the path it was given, and the cards go only into the
// folder the Pass read. The Pass under way is set as the application sets
// it; the record is kept as the application keeps it.
TEST_F(PassUnderWayTest, TheToolServerFilesAPassesCardsOnlyIntoTheFolderItRead)
{
    QDir().mkpath(home);
    const Post byHand = PostStore::createPiece("# Why I Write by Hand\n\nInk first.\n", "Essays",
                                               Post::ContentType::post, Post::Origin::writer, home);
    const Post other = PostStore::createPiece("# Tides\n\nInk and salt.\n", "Essays", Post::ContentType::post,
                                              Post::Origin::writer, home);
    const QString place = *PostStore::pieceFolder(byHand, home);
    const QString old = place + "/post.md";
    const QString tides = *PostStore::pieceFolder(other, home);
    const PieceFolder a = PieceFolder::at(place);
    PieceRecord record; // the application data folder, where the server reads it
    record.add("s-why", a);

    ToolServer server;
    ASSERT_TRUE(server.started());
    std::optional<PassUnderWayMark> passOnA(std::in_place, PassUnderWay::startingOn(a), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(passFile()));

    // Still at its place: into A, as ever.
    EXPECT_FALSE(server.fileCards(old).startsWith("error"));
    EXPECT_EQ(cardCount(place), 1);

    // Renamed in the sheet, then another piece made at the old place.
    const Post inPencil = PostStore::renamePiece(byHand, "Why I Write in Pencil", home);
    const QString pencil = *PostStore::pieceFolder(inPencil, home);
    ASSERT_NE(pencil, place);
    record.moved(a, PieceFolder::at(pencil));
    writeFile(old, "# Why I Write by Hand\n\nInk first, again.\n");
    const QString filed = server.fileCards(old);
    EXPECT_FALSE(filed.startsWith("error")) << filed.toStdString();
    EXPECT_EQ(cardCount(pencil), 2) << "into A, where it is now";
    EXPECT_EQ(cardCount(place), 0) << "B, a new piece at A's old place, has none";
    EXPECT_FALSE(server.fileCards(place).startsWith("error")) << "the folder named without post.md";
    EXPECT_EQ(cardCount(pencil), 3);
    EXPECT_EQ(cardCount(place), 0);
    const QString byThePeer = fileCardThroughThePeer(old);
    EXPECT_TRUE(byThePeer.startsWith("{\"cards\":")) << byThePeer.toStdString();
    EXPECT_EQ(cardCount(pencil), 4) << "the official client's call, into A too";
    EXPECT_EQ(cardCount(place), 0);

    // A call for any other place is filed as ever.
    EXPECT_FALSE(server.fileCards(tides + "/post.md").startsWith("error"));
    EXPECT_EQ(cardCount(tides), 1);

    // A moved to the Trash: nowhere to go, and never into B.
    PostStore::trashPiece(inPencil, home);
    ASSERT_FALSE(QFileInfo::exists(pencil));
    EXPECT_EQ(server.fileCards(old), "error: piece not found: " + old);
    EXPECT_EQ(cardCount(place), 0);

    // The Pass over; one on B at that place files into B.
    passOnA.reset();
    EXPECT_FALSE(QFileInfo::exists(passFile()));
    {
        const PassUnderWayMark passOnB(PassUnderWay::startingOn(PieceFolder(place)), std::nullopt);
        EXPECT_FALSE(server.fileCards(old).startsWith("error"));
        EXPECT_EQ(cardCount(place), 1);
    }

    // No Pass under way: B takes its own cards; so it does when the file is
    // damaged, which the server reads as no Pass under way.
    EXPECT_FALSE(server.fileCards(old).startsWith("error"));
    EXPECT_EQ(cardCount(place), 2);
    writeFile(passFile(), "{\"path\":\"" + place.toUtf8() + "\",\"began\":");
    EXPECT_FALSE(server.fileCards(old).startsWith("error"));
    EXPECT_EQ(cardCount(place), 3);

    EXPECT_EQ(server.finish(), QByteArray()) << "nothing on stderr";
    EXPECT_EQ(server.exitCode(), 0);
}
