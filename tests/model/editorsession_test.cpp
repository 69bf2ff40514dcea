#include "model/editorsession.h"

#include "followsteps.h"
#include "foundation/fs.h"
#include "foundation/textdiff.h"
#include "library/piececontents.h"
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using model::EditorSession;
using model::SaveState;
using model::SessionTarget;
namespace PostStore = library::PostStore;
namespace fs = foundation::fs;

using testsupport::modeOf;
using testsupport::readFile;
using testsupport::spinUntil;
using testsupport::writeFile;

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QByteArray kBlock = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";

// Every file the atomic write put in place since the fixture began.
QStringList g_written;

void recordStep(fs::detail::Step step, const QString &path)
{
    if (step == fs::detail::Step::rename)
        g_written << path;
}

struct Errors {
    QList<std::optional<QString>> calls;
};

// The two kinds of target a session writes: a piece and an outside file.
struct TargetCase {
    const char *name;
    bool isPiece;
};
constexpr TargetCase kBothTargets[] = {{"piece", true}, {"outside file", false}};

class EditorSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        home = m_dir.path() + "/Home";
        ASSERT_TRUE(QDir().mkpath(home + "/projects"));
        g_written.clear();
        fs::detail::setStepObserver(&recordStep);
    }
    void TearDown() override { fs::detail::setStepObserver(nullptr); }

    // projects/Essays/<id>/post.md with the default front matter.
    QString piece(const QString &id, const QString &body)
    {
        const QString folder = home + "/projects/Essays/" + id;
        writeFile(folder + "/post.md", kBlock + body.toUtf8());
        return folder;
    }
    QString postPath(const QString &id) const { return home + "/projects/Essays/" + id + "/post.md"; }
    QString outside(const QString &name, const QByteArray &bytes)
    {
        return writeFile(m_dir.path() + "/outside/" + name, bytes);
    }

    // A session with a debounce short enough to run the loop to, and its
    // error reports collected.
    std::unique_ptr<EditorSession> open(const SessionTarget &target)
    {
        auto session = std::make_unique<EditorSession>(target, 1ms);
        session->setOnError([this](const std::optional<QString> &message) { errors.calls << message; });
        g_written.clear();
        return session;
    }
    std::unique_ptr<EditorSession> openPiece(const QString &id) { return open(SessionTarget::post(id, home)); }
    // A session on the piece name, or on the outside file name.md, holding
    // body; with the path of its file.
    std::pair<QString, std::unique_ptr<EditorSession>> openTarget(bool isPiece, const QString &name,
                                                                  const QByteArray &body)
    {
        if (isPiece) {
            piece(name, QString::fromUtf8(body));
            return {postPath(name), openPiece(name)};
        }
        const QString path = outside(name + ".md", body);
        return {path, open(SessionTarget::externalFile(path))};
    }

    // Runs body on every road a save takes: exchanged and moved aside, with
    // and without birth times, into a piece and into an outside file.
    static void onEveryRoad(const std::function<void(const TargetCase &c, const std::string &road)> &body)
    {
        for (const bool hidden : {false, true}) {
            const testsupport::BirthTimesHidden birthTimes(hidden);
            for (const bool fallback : {false, true}) {
                fs::detail::setForceRenameFallback(fallback);
                for (const TargetCase &c : kBothTargets)
                    body(c, std::string(c.name) + (fallback ? ", moved aside" : ", exchanged")
                                + (hidden ? ", no birth times" : ", birth times"));
            }
        }
        fs::detail::setForceRenameFallback(false);
    }

    // Runs the loop until the pending autosave has run.
    static void settle(EditorSession &session)
    {
        ASSERT_TRUE(spinUntil([&] { return !session.autosavePending(); }));
    }

    QTemporaryDir m_dir;
    QString home;
    Errors errors;
};

TEST_F(EditorSessionTest, OpensEachKindOfTarget)
{
    const QString essay = piece(u"essay"_s, u"# Essay\n\nBody.\n"_s);
    writeFile(essay + "/.pennora-state.json", R"({"scrollOffset":12.5,"selectionLength":2,"selectionLocation":7})");
    // A folder without post.md: the text fails but the caret file still reads.
    writeFile(home + "/projects/Essays/bare/.pennora-state.json",
              R"({"scrollOffset":0,"selectionLength":0,"selectionLocation":3})");
    const QString crlf = piece(u"crlf"_s, u"# Title\r\n\r\nlone\rcr\r\n"_s);
    const QString marked = outside(u"marked.md"_s, "\xEF\xBB\xBFone\r\ntwo\r\nlone\rcr\n");
    const QString bad = outside(u"bad.md"_s, "caf\xE9\n");
    const QString linked = m_dir.path() + "/outside/link.md";
    ASSERT_TRUE(QFile::link(marked, linked));

    struct Case {
        const char *name;
        SessionTarget target;
        QString text;
        QString folder;
        bool loadFailed;
        std::optional<PostStore::CursorState> cursor;
    };
    const std::vector<Case> cases{
        {"piece", SessionTarget::post(u"essay"_s, home), u"# Essay\n\nBody.\n"_s, essay, false,
         PostStore::CursorState{7, 2, 12.5}},
        {"piece with CR LF", SessionTarget::post(u"crlf"_s, home), u"# Title\n\nlone\rcr\n"_s, crlf, false,
         std::nullopt},
        {"missing piece", SessionTarget::post(u"gone"_s, home), {}, home + "/projects/posts/gone", true, std::nullopt},
        {"piece folder without post.md",
         SessionTarget::post(u"bare"_s, home, library::PieceFolder(home + "/projects/Essays/bare")),
         {},
         home + "/projects/Essays/bare",
         true,
         PostStore::CursorState{3, 0, 0}},
        // Asked for as the folder it was listed as: another folder at that
        // path is never read as the piece.
        {"piece folder now another",
         SessionTarget::post(u"crlf"_s, home, library::PieceFolder(crlf, PostStore::folderIdentity(essay))),
         {},
         crlf,
         true,
         std::nullopt},
        {"outside file, mark and CR LF", SessionTarget::externalFile(marked), u"one\ntwo\nlone\rcr\n"_s,
         m_dir.path() + "/outside", false, std::nullopt},
        {"outside file, not UTF-8", SessionTarget::externalFile(bad), {}, m_dir.path() + "/outside", true, std::nullopt},
        {"outside file, symbolic link",
         SessionTarget::externalFile(linked),
         {},
         m_dir.path() + "/outside",
         true,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = open(c.target);
        EXPECT_EQ(session->text(), c.text);
        EXPECT_EQ(session->loadText(), c.text);
        EXPECT_EQ(session->lastFlushedText(), c.text);
        EXPECT_EQ(session->folderPath(), c.folder);
        EXPECT_EQ(session->loadFailed(), c.loadFailed);
        EXPECT_EQ(session->restoreCursor(), c.cursor);
        EXPECT_EQ(session->saveState(), SaveState::saved);
        EXPECT_EQ(session->loadGeneration(), 0);
        EXPECT_FALSE(session->conflictAlert());

        // Nothing new, or a text that never loaded: no flush writes.
        EXPECT_TRUE(session->flush());
        if (c.loadFailed) {
            session->textDidChange(u"retyped"_s);
            settle(*session);
            EXPECT_TRUE(session->flush());
            EXPECT_FALSE(session->replaceText(u"a card's text"_s));
            EXPECT_EQ(session->text(), u"retyped"_s);
            EXPECT_EQ(session->loadGeneration(), 0);
        }
        EXPECT_EQ(g_written, QStringList());
    }
    EXPECT_TRUE(errors.calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home + "/projects/posts"));
}

TEST_F(EditorSessionTest, APieceWithCarriageReturnsMeetsItsOwnTextOnDisk)
{
    // The body the editor holds has LF only; the same bytes seen again on disk
    // are the same text, not an outside change, and nothing is rewritten.
    piece(u"crlf"_s, u"One\r\ntwo\r\n"_s);
    auto session = openPiece(u"crlf"_s);
    session->textDidChange(u"One\ntwo\n!"_s);
    session->textDidChange(u"One\ntwo\n"_s);
    settle(*session);
    session->diskDidChange(*PostStore::readText(u"crlf"_s, home));
    EXPECT_FALSE(session->diskChangedUnderneath());
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(g_written, QStringList());
    EXPECT_EQ(readFile(postPath(u"crlf"_s)), kBlock + "One\r\ntwo\r\n");
}

TEST_F(EditorSessionTest, OutsideFileIsWrittenWithLineFeedsNoMarkAndItsMode)
{
    const QString file = outside(u"notes.md"_s, "\xEF\xBB\xBFone\r\ntwo\r\n");
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    auto session = open(SessionTarget::externalFile(file));

    session->textDidChange(u"one\ntwo\nthree\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::changed);
    settle(*session);

    EXPECT_EQ(readFile(file), "one\ntwo\nthree\n");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(errors.calls, QList<std::optional<QString>>{std::nullopt});
}

TEST_F(EditorSessionTest, SaveStateFollowsEditsWritesAndFailures)
{
    const QString folder = piece(u"draft"_s, u"Start.\n"_s);
    auto session = openPiece(u"draft"_s);
    QSignalSpy states(session.get(), &EditorSession::saveStateChanged);

    // Typed and deleted inside one wait: back to saved, and nothing written.
    session->textDidChange(u"Start.!\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::changed);
    session->textDidChange(u"Start.\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::saved);
    settle(*session);
    EXPECT_EQ(g_written, QStringList());
    EXPECT_EQ(states.count(), 2);

    // A write into a folder that went away fails; reverting keeps failed and
    // writes nothing; the next real write clears it.
    const QString moved = home + "/elsewhere";
    ASSERT_TRUE(QDir().rename(folder, moved));
    session->textDidChange(u"Start. More.\n"_s);
    settle(*session);
    EXPECT_EQ(session->saveState(), SaveState::failed);
    ASSERT_EQ(errors.calls.size(), 1);
    ASSERT_TRUE(errors.calls[0].has_value());
    EXPECT_FALSE(errors.calls[0]->isEmpty());
    EXPECT_EQ(session->lastFlushedText(), u"Start.\n"_s);

    session->textDidChange(u"Start.\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::failed);
    EXPECT_TRUE(session->flush());
    EXPECT_EQ(session->saveState(), SaveState::failed);
    EXPECT_EQ(errors.calls.size(), 1);

    ASSERT_TRUE(QDir().rename(moved, folder));
    session->setCursor({4, 1, 30});
    session->textDidChange(u"Start. Again.\n"_s);
    EXPECT_TRUE(session->flush());
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(readFile(postPath(u"draft"_s)), kBlock + "Start. Again.\n");
    EXPECT_EQ(PostStore::readCursorState(u"draft"_s, home), (PostStore::CursorState{4, 1, 30}));
    EXPECT_EQ(errors.calls.last(), std::nullopt);
    EXPECT_FALSE(session->autosavePending());
}

// The disk text against lastFlushedText and the editor's text.
TEST_F(EditorSessionTest, DiskChangeRaisesTheAlertOnlyForAnOutsideText)
{
    struct Case {
        const char *name;
        QString edit; // empty: no unsaved edit
        QString disk;
        bool alert;
    };
    const std::vector<Case> cases{
        {"echo of the last write", {}, u"Saved.\n"_s, false},
        {"echo with unsaved edits", u"Saved. Typing\n"_s, u"Saved.\n"_s, false},
        {"disk holds the editor's text", u"Saved. Typing\n"_s, u"Saved. Typing\n"_s, false},
        {"outside change, nothing unsaved", {}, u"Theirs.\n"_s, true},
        {"outside change under edits", u"Saved. Typing\n"_s, u"Theirs.\n"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        piece(u"p"_s, u"Saved.\n"_s);
        auto session = openPiece(u"p"_s);
        QSignalSpy alerts(session.get(), &EditorSession::conflictAlertChanged);
        if (!c.edit.isEmpty())
            session->textDidChange(c.edit);
        const SaveState before = session->saveState();
        session->diskDidChange(c.disk);
        session->diskDidChange(c.disk);
        EXPECT_EQ(session->conflictAlert(), c.alert);
        EXPECT_EQ(alerts.count(), c.alert ? 1 : 0);
        EXPECT_EQ(session->saveState(), before);
        EXPECT_EQ(session->text(), c.edit.isEmpty() ? u"Saved.\n"_s : c.edit);
        session->cancelAutosave();
    }
}

TEST_F(EditorSessionTest, AutosaveEchoRaisesNothingAndTheEditorsTextIsWrittenAgain)
{
    piece(u"p"_s, u"One.\n"_s);
    auto session = openPiece(u"p"_s);
    session->textDidChange(u"One. Two.\n"_s);
    settle(*session);
    ASSERT_EQ(g_written.size(), 2); // post.md, then the cursor beside it
    session->diskDidChange(*PostStore::readText(u"p"_s, home));
    EXPECT_FALSE(session->conflictAlert());

    // Another program writes exactly the unsaved text: no question asked,
    // and the autosave still writes it.
    session->textDidChange(u"One. Two. Three.\n"_s);
    writeFile(postPath(u"p"_s), kBlock + "One. Two. Three.\n");
    g_written.clear();
    session->diskDidChange(u"One. Two. Three.\n"_s);
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_EQ(session->saveState(), SaveState::changed);
    settle(*session);
    EXPECT_EQ(g_written.value(0), postPath(u"p"_s));
    EXPECT_EQ(session->saveState(), SaveState::saved);
}

// An outside write lands while the autosave waits: the autosave finds it,
// raises the alert and leaves the file alone; typing on never writes; Keep
// Local writes on the next edit.
TEST_F(EditorSessionTest, OutsideWriteBeforeAutosaveIsNeverOverwritten)
{
    for (const TargetCase &c : kBothTargets) {
        SCOPED_TRACE(c.name);
        auto [path, session] = openTarget(c.isPiece, u"race"_s, "Mine.\n");
        const auto writeOutside = [&](const QByteArray &body) { writeFile(path, (c.isPiece ? kBlock : "") + body); };

        session->textDidChange(u"Mine. Typed.\n"_s);
        writeOutside("Theirs.\n");
        settle(*session);
        EXPECT_TRUE(session->conflictAlert());
        EXPECT_EQ(session->saveState(), SaveState::changed);
        EXPECT_EQ(g_written, QStringList());

        for (const QString &typed : {u"Mine. Typed on.\n"_s, u"Mine. Typed on and on.\n"_s}) {
            session->textDidChange(typed);
            settle(*session);
        }
        EXPECT_TRUE(session->diskChangedUnderneath());
        EXPECT_EQ(g_written, QStringList());
        EXPECT_EQ(readFile(path), (c.isPiece ? kBlock : "") + "Theirs.\n");

        session->keepLocal();
        EXPECT_FALSE(session->conflictAlert());
        EXPECT_EQ(session->lastFlushedText(), u"Theirs.\n"_s);
        EXPECT_EQ(session->saveState(), SaveState::changed);
        EXPECT_EQ(g_written, QStringList());

        session->textDidChange(u"Mine, kept.\n"_s);
        settle(*session);
        EXPECT_EQ(readFile(path), (c.isPiece ? kBlock : "") + "Mine, kept.\n");
        EXPECT_EQ(session->saveState(), SaveState::saved);
        EXPECT_FALSE(session->conflictAlert());

        // The library model's guard with nothing to write reads nothing and
        // lets its action go on, whatever the disk holds.
        writeOutside("Theirs again.\n");
        EXPECT_FALSE(session->diskChangedUnderneath());
        EXPECT_FALSE(session->conflictAlert());
    }
}

// Another program saves the file as bytes that are no UTF-8 text: an
// outside change, never a failed save nor overwritten unseen. Reload cannot
// read it and changes nothing; Keep Local keeps those bytes beside it and
// writes the writer's text in its place, a piece's under the front matter
// last read (every key in its place).
TEST_F(EditorSessionTest, AFileSavedElsewhereAsNoUtf8TextIsAskedAboutAndKeptBeside)
{
    const QByteArray block =
        "---\ntitle: Essay\ntype: post\ntags: a, b\npass_state: First Draft\norigin: writer\n---\n";
    for (const TargetCase &c : kBothTargets) {
        SCOPED_TRACE(c.name);
        const QByteArray front = c.isPiece ? block : QByteArray();
        auto [path, session] = openTarget(c.isPiece, u"latin"_s, "Mine.\n");
        if (c.isPiece) {
            writeFile(path, front + "Mine.\n");
            session = openPiece(u"latin"_s);
        }
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList before = testsupport::entries(folder);
        session->textDidChange(u"Mine. Typed.\n"_s);
        // Latin-1, as another editor might save it.
        const QByteArray theirs = front + "Mine.\nCaf\xe9 outside line.\n";
        writeFile(path, theirs);
        errors.calls.clear();
        settle(*session);
        EXPECT_TRUE(session->conflictAlert());
        EXPECT_TRUE(session->diskNotUtf8());
        EXPECT_EQ(session->saveState(), SaveState::changed);
        EXPECT_EQ(errors.calls, QList<std::optional<QString>>());
        // An explicit save and the library's guard ask too.
        EXPECT_FALSE(session->flush());
        EXPECT_TRUE(session->diskChangedUnderneath());
        EXPECT_NE(session->saveState(), SaveState::failed);

        session->reloadFromDisk();
        EXPECT_TRUE(session->conflictAlert());
        EXPECT_TRUE(session->diskNotUtf8());
        EXPECT_EQ(session->text(), u"Mine. Typed.\n"_s);
        EXPECT_EQ(session->loadGeneration(), 0);
        EXPECT_EQ(readFile(path), theirs);
        EXPECT_EQ(testsupport::entries(folder), before);

        session->textDidChange(u"Mine. Typed on.\n"_s);
        settle(*session);
        session->keepLocal();
        EXPECT_FALSE(session->conflictAlert());
        EXPECT_FALSE(session->diskNotUtf8());
        EXPECT_EQ(session->saveState(), SaveState::saved);
        EXPECT_EQ(readFile(path), front + "Mine. Typed on.\n");
        const QString stem = QFileInfo(path).completeBaseName();
        const QStringList added = testsupport::entries(folder).filter(QRegularExpression(u"^"_s + stem + u"\\.not"_s));
        ASSERT_EQ(added.size(), 1) << added.join(u' ').toStdString();
        EXPECT_TRUE(QRegularExpression(u"^"_s + stem + u"\\.not-utf8-\\d{8}-\\d{6}\\.md$"_s).match(added[0]).hasMatch())
            << added[0].toStdString();
        EXPECT_EQ(readFile(folder + u'/' + added[0]), theirs);

        // On from there as ever.
        session->textDidChange(u"Mine. Typed on and on.\n"_s);
        settle(*session);
        EXPECT_EQ(readFile(path), front + "Mine. Typed on and on.\n");
        EXPECT_FALSE(session->conflictAlert());
    }
}

// The caret stored at the last save is older than the writer's: the cursor
// follows their words through the change instead.
TEST_F(EditorSessionTest, ReloadTakesTheDiskTextAndTheCursorFollowsTheWords)
{
    const QString folder = piece(u"p"_s, u"Mine.\n"_s);
    auto session = openPiece(u"p"_s);
    session->textDidChange(u"Mine, typed.\n"_s);
    session->setCursor({6, 5, 40});
    writeFile(postPath(u"p"_s), kBlock + "Theirs. Mine, typed.\n");
    writeFile(folder + "/.pennora-state.json", R"({"scrollOffset":1,"selectionLength":0,"selectionLocation":5})");
    session->diskDidChange(u"Theirs. Mine, typed.\n"_s);
    ASSERT_TRUE(session->conflictAlert());
    QSignalSpy generations(session.get(), &EditorSession::loadGenerationChanged);

    session->reloadFromDisk();
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_EQ(session->text(), u"Theirs. Mine, typed.\n"_s);
    EXPECT_EQ(session->loadText(), u"Theirs. Mine, typed.\n"_s);
    EXPECT_EQ(session->lastFlushedText(), u"Theirs. Mine, typed.\n"_s);
    EXPECT_EQ(session->loadGeneration(), 1);
    EXPECT_EQ(generations.count(), 1);
    EXPECT_EQ(session->cursor(), (PostStore::CursorState{14, 5, 40}));
    EXPECT_EQ(session->restoreCursor(), session->cursor());
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(errors.calls, QList<std::optional<QString>>{std::nullopt});

    // The autosave still pending finds nothing to write; a second answer
    // without an alert does nothing.
    settle(*session);
    session->reloadFromDisk();
    session->keepLocal();
    EXPECT_EQ(session->loadGeneration(), 1);
    EXPECT_EQ(g_written, QStringList());
}

// A caret comes back a caret whatever the change (every item of a long list
// rewritten, an outline made headings); a selection stays one. The reload
// makes its diff once, for the editor too.
TEST_F(EditorSessionTest, ACaretComesBackACaretThroughReloadAndReplacement)
{
    QStringList items;
    for (int i = 0; i < 1250; ++i)
        items << u"- the pier at dawn, item %1"_s.arg(i);
    const QString list = items.join(u'\n') + u'\n';
    piece(u"p"_s, list);
    auto session = openPiece(u"p"_s);
    QString typed = list;
    typed.insert(items[0].size(), u" MIDWORDS"_s);
    session->textDidChange(typed);
    session->setCursor({items[0].size() + 9, 0, 0});
    QString theirs = typed;
    theirs.replace(u", item "_s, u", ITEM "_s);
    writeFile(postPath(u"p"_s), kBlock + theirs.toUtf8());
    session->diskDidChange(theirs);
    ASSERT_TRUE(session->conflictAlert());
    session->reloadFromDisk();
    const qsizetype caret = theirs.indexOf(u"MIDWORDS"_s) + 8;
    EXPECT_EQ(session->cursor(), (PostStore::CursorState{caret, 0, 0}));
    ASSERT_NE(session->replacement(), nullptr);
    EXPECT_EQ(session->replacement()->before(), typed);
    EXPECT_EQ(session->replacement()->after(), theirs);

    const QString outline = u"- Walk\n  - the pier\nstray note\n  - gulls\n"_s;
    const QString headings = u"## Walk\n### the pier\n### gulls"_s;
    EXPECT_TRUE(session->replaceText(outline));
    session->setCursor({14, 0, 0});
    EXPECT_TRUE(session->replaceText(headings));
    EXPECT_EQ(session->cursor(), (PostStore::CursorState{15, 0, 0}));
    EXPECT_TRUE(session->replaceText(outline));
    session->setCursor({11, 4, 0});
    EXPECT_TRUE(session->replaceText(headings));
    EXPECT_EQ(session->cursor(), (PostStore::CursorState{12, 4, 0}));
}

// The piece's kind is its own post.md's type, read as it opens and as it
// reloads: another program may make the outline a post.
TEST_F(EditorSessionTest, TheOutlineFlagIsThePiecesOwnTypeAtOpenAndReload)
{
    const QString folder = home + "/projects/Essays/o";
    writeFile(folder + "/post.md", "---\ntype: outline\n---\n- Walk\n");
    auto session = openPiece(u"o"_s);
    EXPECT_TRUE(session->isOutline());
    QSignalSpy flags(session.get(), &EditorSession::isOutlineChanged);
    writeFile(folder + "/post.md", "---\ntype: post\n---\n## Walk\n");
    session->diskDidChange(u"## Walk\n"_s);
    ASSERT_TRUE(session->conflictAlert());
    // Only a reload takes it in.
    EXPECT_TRUE(session->isOutline());
    session->reloadFromDisk();
    EXPECT_FALSE(session->isOutline());
    EXPECT_EQ(flags.count(), 1);
    EXPECT_FALSE(open(SessionTarget::externalFile(outside(u"n.md"_s, "- a\n")))->isOutline());
}

TEST_F(EditorSessionTest, ReplaceTextWritesAtOnceUnderTheFrontMatter)
{
    piece(u"p"_s, u"Old.\n"_s);
    auto session = openPiece(u"p"_s);
    session->textDidChange(u"Old, typed.\n"_s);
    session->setCursor({11, 0, 7});
    ASSERT_TRUE(session->autosavePending());

    EXPECT_TRUE(session->replaceText(u"Older, typed.\n"_s));
    EXPECT_FALSE(session->autosavePending());
    EXPECT_EQ(session->loadText(), u"Older, typed.\n"_s);
    EXPECT_EQ(session->loadGeneration(), 1);
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_EQ(readFile(postPath(u"p"_s)), kBlock + "Older, typed.\n");
    // The caret stays after the writer's words, shifted by the edit before it.
    EXPECT_EQ(session->cursor(), (PostStore::CursorState{13, 0, 7}));
    EXPECT_EQ(session->restoreCursor(), session->cursor());
}

// The autosave writes on the writer thread, held there until released.
std::atomic<int> g_heldWrites{0};
std::atomic<bool> g_released{false};

void holdFirstWrite(const QString &temp)
{
    if (temp.contains(u"/.post.md.tmp-"_s) && g_heldWrites++ == 0) {
        while (!g_released)
            std::this_thread::sleep_for(1ms);
    }
}

// While an autosave is on its way to the disk the editor goes on: typing
// waits for nothing, the write's own echo raises no alert, and a flush lets
// it land first and then writes the newer text, which stays.
TEST_F(EditorSessionTest, AnAutosaveInFlightLandsBeforeAnyLaterWrite)
{
    piece(u"p"_s, u"Zero.\n"_s);
    auto session = openPiece(u"p"_s);
    g_heldWrites = 0;
    g_released = false;
    fs::detail::setTempCreatedHook(holdFirstWrite);
    session->textDidChange(u"One.\n"_s);
    ASSERT_TRUE(spinUntil([] { return g_heldWrites > 0; }));
    EXPECT_TRUE(session->autosavePending());
    EXPECT_EQ(session->lastFlushedText(), u"Zero.\n"_s);

    session->textDidChange(u"One. Two.\n"_s);
    testsupport::drainPosted();
    session->diskDidChange(u"One.\n"_s); // read by a watcher just after the write
    EXPECT_FALSE(session->conflictAlert());
    EXPECT_TRUE(session->autosavePending());

    std::thread release([] {
        std::this_thread::sleep_for(50ms);
        g_released = true;
    });
    EXPECT_TRUE(session->flush());
    release.join();
    fs::detail::setTempCreatedHook(nullptr);
    EXPECT_EQ(readFile(postPath(u"p"_s)), kBlock + "One. Two.\n");
    EXPECT_EQ(session->lastFlushedText(), u"One. Two.\n"_s);
    EXPECT_EQ(session->saveState(), SaveState::saved);
    EXPECT_FALSE(session->autosavePending());
    EXPECT_EQ(g_written.filter(u"post.md"_s).size(), 2);
    // Nothing older follows it to the disk.
    testsupport::drainPosted();
    EXPECT_EQ(readFile(postPath(u"p"_s)), kBlock + "One. Two.\n");
    EXPECT_EQ(errors.calls, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
}

// For a quit that cannot wait: the text goes beside its file under a new
// name, the file itself untouched, a taken name never replaced.
TEST_F(EditorSessionTest, AConflictCopyIsWrittenBesideTheFileUnderANewName)
{
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    for (const TargetCase &c : kBothTargets) {
        SCOPED_TRACE(c.name);
        auto [path, session] = openTarget(c.isPiece, u"notes"_s, "Mine.\n");
        session->textDidChange(u"Mine, typed on.\n"_s);
        const QByteArray theirs = (c.isPiece ? kBlock : "") + "Theirs.\n";
        writeFile(path, theirs);
        ASSERT_TRUE(session->diskChangedUnderneath());
        EXPECT_TRUE(session->holdsUnsavedText());

        const QString folder = QFileInfo(path).absolutePath();
        const QString stem = c.isPiece ? u"post"_s : u"notes"_s;
        const QString first = folder + u'/' + stem + u".conflict-20240305-070809.md"_s;
        const QString second = folder + u'/' + stem + u".conflict-20240305-070809-2.md"_s;
        EXPECT_EQ(session->writeConflictCopy(now), first);
        EXPECT_EQ(session->writeConflictCopy(now), second);
        EXPECT_EQ(readFile(first), "Mine, typed on.\n");
        EXPECT_EQ(readFile(second), "Mine, typed on.\n");
        EXPECT_EQ(readFile(path), theirs);
        EXPECT_TRUE(session->conflictAlert());
    }
}

// A flush whose swap finds that another program saved the file since it was
// read puts that save back, keeps the editor's text, and raises the alert;
// a change of the front matter alone is no outside save.
// Also a save in place of the same size that kept the whole stamp (its
// time set back, as where times are whole seconds): the bytes tell it from
// the file read. With and without the exchange (the file moved aside).
TEST_F(EditorSessionTest, AnOutsideSaveDuringTheWriteIsPutBackAndAsked)
{
    struct Case {
        const char *name;
        bool isPiece;
        QByteArray meanwhile; // saved between the write's read and its swap
        bool inPlace;         // rewritten in place, its stamp kept
        bool conflict;
        QByteArray after;
    };
    const QByteArray published = "---\ntype: post\npass_state: First Draft\norigin: writer\nmicropub_url: "
                                 "https://example.org/1\n---\n";
    const Case cases[] = {
        {"piece", true, kBlock + "Theirs.\n", false, true, kBlock + "Theirs.\n"},
        {"outside file", false, "Theirs.\n", false, true, "Theirs.\n"},
        {"piece, front matter only", true, published + "Mine.\n", false, false, published + "Mine, typed on.\n"},
        {"piece, in place with its stamp", true, kBlock + "Hers.\n", true, true, kBlock + "Hers.\n"},
        {"outside file, in place with its stamp", false, "Hers.\n", true, true, "Hers.\n"},
    };
    for (const bool fallback : {false, true}) {
        fs::detail::setForceRenameFallback(fallback);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fallback ? ", no exchange" : ""));
            auto [path, session] = openTarget(c.isPiece, u"swap"_s + (fallback ? u"-aside"_s : QString()), "Mine.\n");
            session->textDidChange(u"Mine, typed on.\n"_s);
            static QString s_path;
            static QByteArray s_meanwhile;
            static bool s_inPlace;
            static bool s_saved;
            s_path = path;
            s_meanwhile = c.meanwhile;
            s_inPlace = c.inPlace;
            s_saved = false;
            fs::detail::setTempCreatedHook([](const QString &temp) {
                if (!temp.startsWith(QFileInfo(s_path).absolutePath() + u"/."_s + QFileInfo(s_path).fileName())
                    || s_meanwhile.isEmpty())
                    return;
                if (s_inPlace) {
                    s_saved = testsupport::saveInPlaceKeepingStamp(s_path, std::exchange(s_meanwhile, {}));
                    return;
                }
                writeFile(s_path + u".theirs"_s, std::exchange(s_meanwhile, {}));
                s_saved = ::rename(QFile::encodeName(s_path + u".theirs"_s).constData(),
                                   QFile::encodeName(s_path).constData())
                          == 0;
            });
            errors.calls.clear();
            const bool flushed = session->flush();
            fs::detail::setTempCreatedHook(nullptr);
            EXPECT_TRUE(s_saved);
            EXPECT_EQ(flushed, !c.conflict);
            EXPECT_EQ(session->conflictAlert(), c.conflict);
            EXPECT_EQ(readFile(path), c.after);
            EXPECT_EQ(session->text(), u"Mine, typed on.\n"_s);
            EXPECT_EQ(session->saveState(), c.conflict ? SaveState::changed : SaveState::saved);
            EXPECT_EQ(errors.calls.size(), 1);
            EXPECT_EQ(errors.calls.value(0).has_value(), c.conflict);
            const QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
            EXPECT_TRUE(left.filter(u".tmp-"_s).isEmpty()) << left.join(u' ').toStdString();
            EXPECT_TRUE(left.filter(u".aside-"_s).isEmpty()) << left.join(u' ').toStdString();
        }
    }
    fs::detail::setForceRenameFallback(false);
}

// Another program opened the file before the autosave exchanged it (or
// moved it aside, where the file system cannot exchange) and saves in place
// once the autosave has compared the file that came out: that save is put
// back and the writer asked, the words typed stay in the editor. Closed
// right after its write or still open; with and without birth times.
TEST_F(EditorSessionTest, AnInPlaceSaveIntoTheFileThatCameOutIsPutBackAndAsked)
{
    using Then = testsupport::SaveIntoTheFileThatCameOut::Then;
    int round = 0;
    for (const bool hidden : {false, true}) {
        const testsupport::BirthTimesHidden birthTimes(hidden);
        for (const bool fallback : {false, true}) {
            fs::detail::setForceRenameFallback(fallback);
            for (const TargetCase &c : kBothTargets) {
                for (const Then then : {Then::close, Then::holdOpen}) {
                    SCOPED_TRACE(std::string(c.name) + (fallback ? ", moved aside" : ", exchanged")
                                 + (then == Then::close ? ", closed" : ", held open")
                                 + (hidden ? ", no birth times" : ", birth times"));
                    auto [path, session] = openTarget(c.isPiece, u"in-place-"_s + QString::number(++round), "Mine.\n");
                    const QByteArray theirs = (c.isPiece ? kBlock : "") + "Theirs, saved in place.\n";
                    errors.calls.clear();
                    {
                        const testsupport::SaveIntoTheFileThatCameOut outside(path, theirs, then);
                        session->textDidChange(u"Mine, typed on.\n"_s);
                        settle(*session);
                        EXPECT_TRUE(outside.opened());
                        EXPECT_TRUE(outside.done());
                    }
                    EXPECT_TRUE(session->conflictAlert());
                    EXPECT_EQ(readFile(path), theirs);
                    EXPECT_EQ(session->text(), u"Mine, typed on.\n"_s);
                    EXPECT_EQ(session->saveState(), SaveState::changed);
                    const QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
                    EXPECT_TRUE(left.filter(u".tmp-"_s).isEmpty()) << left.join(u' ').toStdString();
                    EXPECT_TRUE(left.filter(u".aside-"_s).isEmpty()) << left.join(u' ').toStdString();
                }
            }
        }
    }
    fs::detail::setForceRenameFallback(false);
}

// The autosave's own file had post.md's name for a moment and is put back out
// of it (another program saved first, in place); a third program opened it
// by that name and writes into it at the put-back's flush, or only after the
// save returned: its words are kept beside the file where the writer sees
// them, and the alert asks about the first save and says where they are.
// Opened with nothing written, nothing is kept. Exchanged and moved aside,
// with and without birth times.
TEST_F(EditorSessionTest, AWriteIntoTheSavesOwnFileIsKeptInSightAndAsked)
{
    using Then = testsupport::SaveIntoOurFileWhileItHadTheName::Then;
    int round = 0;
    onEveryRoad([&](const TargetCase &c, const std::string &road) {
        const bool movedAside = road.find("moved aside") != std::string::npos;
        for (const Then then : {Then::close, Then::holdOpen, Then::writeLater, Then::writeNothing, Then::writeAtOnce}) {
            SCOPED_TRACE(road + ", then " + std::to_string(int(then)));
            auto [path, session] = openTarget(c.isPiece, u"ours-"_s + QString::number(++round), "Mine.\n");
            const QByteArray first = (c.isPiece ? kBlock : "") + "First, saved in place.\n";
            {
                testsupport::SaveIntoOurFileWhileItHadTheName outside(path, first, "Second, written in.\n", then,
                                                                      movedAside);
                session->textDidChange(u"Mine, typed on.\n"_s);
                settle(*session);
                EXPECT_TRUE(outside.opened());
                if (then == Then::writeLater) {
                    EXPECT_TRUE(outside.writeNow());
                }
            }
            EXPECT_TRUE(session->conflictAlert());
            EXPECT_FALSE(session->heldOpen());
            EXPECT_EQ(readFile(path), first);
            EXPECT_EQ(session->text(), u"Mine, typed on.\n"_s);
            const QDir folder(QFileInfo(path).absolutePath());
            const QStringList kept =
                folder.entryList({QFileInfo(path).completeBaseName() + u".conflict-*"_s}, QDir::Files);
            if (then == Then::writeNothing) {
                EXPECT_TRUE(session->keptCopy().isEmpty());
                EXPECT_TRUE(kept.isEmpty()) << kept.join(u' ').toStdString();
            } else {
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(session->keptCopy(), folder.filePath(kept.first()));
                EXPECT_EQ(readFile(session->keptCopy()), "Second, written in.\n");
            }
            const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
            EXPECT_TRUE(left.filter(u".tmp-"_s).isEmpty()) << left.join(u' ').toStdString();
            EXPECT_TRUE(left.filter(u".aside-"_s).isEmpty()) << left.join(u' ').toStdString();
            // Answered, the copy's name goes with the question.
            session->keepLocal();
            EXPECT_TRUE(session->keptCopy().isEmpty());
        }
    });
}

// Another program holds the file open for writing and writes nothing: no
// outside change. Autosaves and an explicit save leave the file as it is
// and raise no alert, the status says why; once that program writes, the
// alert comes and both texts stand (its on disk, the writer's in the
// editor); once it closes instead, the next autosave saves.
TEST_F(EditorSessionTest, AFileHeldOpenForWritingIsNoOutsideChange)
{
    int round = 0;
    for (const bool fallback : {false, true}) {
        fs::detail::setForceRenameFallback(fallback);
        for (const TargetCase &c : kBothTargets) {
            for (const bool writes : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (fallback ? ", moved aside" : ", exchanged")
                             + (writes ? ", then written" : ", then closed"));
                auto [path, session] = openTarget(c.isPiece, u"held-"_s + QString::number(++round), "Mine.\n");
                const QByteArray before = readFile(path);
                int held = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                errors.calls.clear();
                session->textDidChange(u"Mine, typed on.\n"_s);
                settle(*session);
                EXPECT_TRUE(session->heldOpen());
                EXPECT_FALSE(session->flush());
                for (int look = 0; look < 2; ++look) {
                    EXPECT_FALSE(session->conflictAlert());
                    EXPECT_EQ(readFile(path), before);
                    EXPECT_EQ(session->saveState(), SaveState::changed);
                    ASSERT_FALSE(errors.calls.isEmpty());
                    EXPECT_TRUE(errors.calls.last().value_or(QString()).contains(u"open for writing"_s));
                    // Typing on, the autosave waits on quietly.
                    session->textDidChange(u"Mine, typed on and on.\n"_s);
                    settle(*session);
                }
                if (writes) {
                    const QByteArray theirs = (c.isPiece ? kBlock : "") + "Theirs, written at last.\n";
                    ASSERT_EQ(::ftruncate(held, 0), 0);
                    ASSERT_TRUE(fs::writeAll(held, theirs));
                    EXPECT_TRUE(spinUntil([&] { return session->conflictAlert(); }));
                    EXPECT_EQ(readFile(path), theirs);
                    EXPECT_EQ(session->text(), u"Mine, typed on and on.\n"_s);
                    ::close(held);
                } else {
                    ::close(held);
                    EXPECT_TRUE(spinUntil([&] { return session->saveState() == SaveState::saved; }));
                    EXPECT_FALSE(session->conflictAlert());
                    EXPECT_TRUE(readFile(path).endsWith("Mine, typed on and on.\n"));
                    EXPECT_EQ(errors.calls.last(), std::nullopt);
                }
                EXPECT_FALSE(session->heldOpen());
            }
        }
    }
    fs::detail::setForceRenameFallback(false);
}

// Another program exchanges the open piece's folder with another piece's
// folder (a sync client renaming back and forth): before the write looks
// for it, between the follow rule's look and its read of post.md, once the
// rule has answered, and once the write holds the folder. Neither a flush
// nor an autosave puts the writer's text into the other piece, the session
// keeps holding its own folder and the words, and once the folders are back
// in place a flush writes into its own. With and without birth times.
// Two pieces side by side and a session on the first: what another program
// exchanges in the tests below.
class ExchangedFoldersTest : public EditorSessionTest {
protected:
    void makePieces(int round)
    {
        mineAt = piece(u"mine-"_s + QString::number(round), u"Mine.\n"_s);
        theirsAt = piece(u"theirs-"_s + QString::number(round), u"Theirs.\n"_s);
        theirBytes = readFile(theirsAt + "/post.md");
        theirID = PostStore::folderIdentity(theirsAt);
        session = openPiece(QFileInfo(mineAt).fileName());
        mineID = session->folderIdentity();
        ASSERT_TRUE(mineID && theirID);
    }
    void exchange() const { ASSERT_TRUE(testsupport::exchangeFolders(mineAt, theirsAt)); }
    // The other piece's post.md is as it was, wherever its folder is now,
    // and the session still holds its own folder and the words typed.
    void expectNothingTaken(const QString &typed) const
    {
        const bool otherAtMine = library::PieceFolder::isSameFolder(PostStore::folderIdentity(mineAt), theirID);
        EXPECT_EQ(readFile((otherAtMine ? mineAt : theirsAt) + "/post.md"), theirBytes);
        EXPECT_TRUE(library::PieceFolder::isSameFolder(session->folderIdentity(), mineID));
        EXPECT_EQ(session->text(), typed);
    }
    // Both folders put back at their own paths: a line more and a flush
    // land in the session's own.
    void expectAFlushInPlaceLandsInItsOwn(QString typed) const
    {
        if (library::PieceFolder::isSameFolder(PostStore::folderIdentity(mineAt), theirID))
            exchange();
        typed += u"And a line more.\n"_s;
        session->textDidChange(typed);
        EXPECT_TRUE(session->flush());
        EXPECT_EQ(session->folderPath(), mineAt);
        EXPECT_TRUE(library::PieceFolder::isSameFolder(session->folderIdentity(), mineID));
        EXPECT_EQ(readFile(mineAt + "/post.md"), kBlock + typed.toUtf8());
        EXPECT_EQ(readFile(theirsAt + "/post.md"), theirBytes);
    }

    QString mineAt;
    QString theirsAt;
    QByteArray theirBytes;
    std::optional<PostStore::FolderIdentity> mineID;
    std::optional<PostStore::FolderIdentity> theirID;
    std::unique_ptr<EditorSession> session;
};

TEST_F(ExchangedFoldersTest, AroundTheFollowNeverTakeTheWritersText)
{
    int round = 0;
    for (const bool hidden : {false, true}) {
        const testsupport::BirthTimesHidden birthTimes(hidden);
        for (const bool autosave : {false, true}) {
            for (int exchanges = 1; exchanges < 16; ++exchanges) {
                const bool beforeWrite = exchanges & 1;
                const bool beforeRead = exchanges & 2;
                const bool answered = exchanges & 4;
                const bool whenHeld = exchanges & 8;
                SCOPED_TRACE(std::string(beforeWrite ? "before the write, " : "")
                             + (beforeRead ? "between the look and the read, " : "")
                             + (answered ? "once answered, " : "") + (whenHeld ? "once held, " : "")
                             + (autosave ? "autosave, " : "flush, ") + (hidden ? "no birth times" : "birth times"));
                makePieces(++round);
                const QString typed = u"Mine, typed on.\n"_s;
                const auto exchanging = [this] { exchange(); };
                std::optional<testsupport::AtFollowSteps> steps;
                steps.emplace(beforeRead ? std::function<void()>(exchanging) : nullptr,
                              answered ? std::function<void()>(exchanging) : nullptr);
                std::optional<testsupport::WhenFolderHeld> held;
                if (whenHeld)
                    held.emplace([&](const QString &) { exchange(); });
                if (beforeWrite)
                    exchange();
                session->textDidChange(typed);
                if (autosave)
                    settle(*session);
                else
                    session->flush();
                held.reset();
                steps.reset();

                expectNothingTaken(typed);
                expectAFlushInPlaceLandsInItsOwn(typed);
            }
        }
    }
}

// A thread exchanges the two folders back and forth (RENAME_EXCHANGE, as a
// sync client renaming may) while the session flushes or autosaves: the
// other piece's post.md is never written, and once the exchanging stops and
// both stand at their own paths again, a flush writes into the session's
// own. With and without birth times.
TEST_F(ExchangedFoldersTest, WhileAThreadExchangesThemWritesNeverTakeTheOther)
{
    constexpr int kRounds = 4;
    constexpr int kWrites = 20;
    int round = 0;
    for (const bool hidden : {false, true}) {
        const testsupport::BirthTimesHidden birthTimes(hidden);
        for (const bool autosave : {false, true}) {
            for (int r = 0; r < kRounds; ++r) {
                SCOPED_TRACE(std::string(autosave ? "autosave, " : "flush, ")
                             + (hidden ? "no birth times" : "birth times"));
                makePieces(++round);
                std::atomic<bool> stop{false};
                std::atomic<int> exchanged{0};
                std::thread exchanger([&] {
                    while (!stop.load()) {
                        if (testsupport::exchangeFolders(mineAt, theirsAt))
                            ++exchanged;
                    }
                });
                QString typed = u"Mine.\n"_s;
                for (int k = 0; k < kWrites; ++k) {
                    typed += u"Word "_s + QString::number(k) + u".\n"_s;
                    session->textDidChange(typed);
                    if (autosave)
                        settle(*session);
                    else
                        session->flush();
                }
                stop = true;
                exchanger.join();
                EXPECT_GT(exchanged.load(), 0);
                expectNothingTaken(typed);
                expectAFlushInPlaceLandsInItsOwn(typed);
            }
        }
    }
}

// The piece's folder made again at its path with its last saved text (a
// checkout, a restore, a sync client) is followed and written, by a flush
// and an autosave. Saved there by another program once the write holds it,
// it is another folder whose text is no longer the session's: nothing is
// written, the writer is asked, and the session keeps its own folder.
TEST_F(EditorSessionTest, AFolderMadeAgainInPlaceIsWrittenOnlyWhileItHoldsTheLastText)
{
    using library::PieceFolder;
    const QByteArray theirs = kBlock + "Theirs.\n";
    int round = 0;
    for (const bool hidden : {false, true}) {
        const testsupport::BirthTimesHidden birthTimes(hidden);
        for (const bool autosave : {false, true}) {
            for (const bool savedMeanwhile : {false, true}) {
                SCOPED_TRACE(std::string(savedMeanwhile ? "saved meanwhile, " : "")
                             + (autosave ? "autosave, " : "flush, ") + (hidden ? "no birth times" : "birth times"));
                const QString id = u"again-"_s + QString::number(++round);
                const QString folder = piece(id, u"Mine.\n"_s);
                auto session = openPiece(id);
                const std::optional<PostStore::FolderIdentity> first = session->folderIdentity();
                const QByteArray lastSaved = readFile(folder + "/post.md");
                // Moved out of the Home, so the new folder is not given its
                // inode number.
                ASSERT_TRUE(QDir().rename(folder, m_dir.path() + "/away-" + id));
                writeFile(folder + "/post.md", lastSaved);
                const std::optional<PostStore::FolderIdentity> again = PostStore::folderIdentity(folder);
                ASSERT_FALSE(PieceFolder::isSameFolder(again, first));

                std::optional<testsupport::WhenFolderHeld> held;
                if (savedMeanwhile) {
                    held.emplace([&](const QString &) {
                        writeFile(folder + "/.theirs", theirs);
                        ASSERT_EQ(::rename(QFile::encodeName(folder + "/.theirs").constData(),
                                           QFile::encodeName(folder + "/post.md").constData()),
                                  0);
                    });
                }
                const QString typed = u"Mine, typed on.\n"_s;
                errors.calls.clear();
                session->textDidChange(typed);
                bool flushed = false;
                if (autosave)
                    settle(*session);
                else
                    flushed = session->flush();
                held.reset();

                EXPECT_EQ(session->text(), typed);
                if (savedMeanwhile) {
                    EXPECT_FALSE(flushed);
                    EXPECT_TRUE(session->conflictAlert());
                    EXPECT_EQ(readFile(folder + "/post.md"), theirs);
                    EXPECT_TRUE(PieceFolder::isSameFolder(session->folderIdentity(), first));
                    EXPECT_EQ(session->saveState(), SaveState::changed);
                } else {
                    EXPECT_EQ(flushed, !autosave);
                    EXPECT_FALSE(session->conflictAlert());
                    EXPECT_EQ(readFile(folder + "/post.md"), kBlock + typed.toUtf8());
                    EXPECT_TRUE(PieceFolder::isSameFolder(session->folderIdentity(), again));
                    EXPECT_EQ(session->saveState(), SaveState::saved);
                }
                EXPECT_EQ(readFile(m_dir.path() + "/away-" + id + "/post.md"), lastSaved);
            }
        }
    }
}

TEST_F(EditorSessionTest, SettersNotifyOnlyOnARealChange)
{
    piece(u"p"_s, u"Text.\n"_s);
    auto session = openPiece(u"p"_s);
    QSignalSpy texts(session.get(), &EditorSession::textChanged);
    QSignalSpy cursors(session.get(), &EditorSession::cursorChanged);
    QSignalSpy restores(session.get(), &EditorSession::restoreCursorChanged);
    QSignalSpy actions(session.get(), &EditorSession::onErrorChanged);
    QSignalSpy pending(session.get(), &EditorSession::autosavePendingChanged);

    session->textDidChange(u"Text.\n"_s);
    session->textDidChange(u"Text!\n"_s);
    session->textDidChange(u"Text!\n"_s);
    session->setCursor({1, 2, 3});
    session->setCursor({1, 2, 3});
    session->setRestoreCursor(std::nullopt);
    session->setOnError({});
    session->setOnError({});
    session->cancelAutosave();

    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(cursors.count(), 1);
    EXPECT_EQ(restores.count(), 0);
    EXPECT_EQ(actions.count(), 2);
    EXPECT_EQ(pending.count(), 2);
}

} // namespace
