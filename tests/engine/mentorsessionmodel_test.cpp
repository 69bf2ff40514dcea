/*
 * Tests the mentor session model against in-memory fake engines, using GoogleTest and Qt. The
 * MentorTest fixture builds a model whose EngineHost makes a FakeTransport for each engine it
 * starts. Each transport runs either the fixture's chat script or the next queued script, and is
 * kept in `made`. A test drives the model's coroutines through Running. Once the model has sent a
 * request, the test answers or fails it, and it pushes session/update notifications and drains
 * posted events so the model sees them. Each test then compares transcripts flattened to one line
 * per row by describe(), the roster file on disk, and the signal names that SignalLog recorded.
 */
#include "engine/mentorsessionmodel.h"

#include "capturedlog.h"
#include "faketransport.h"
#include "foundation/fs.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <vector>

using engine::EngineHost;
using engine::MentorRoster;
using engine::MentorSessionModel;
using engine::SessionEntry;
using engine::SessionRow;
using engine::TurnOutcome;
using foundation::JSONValue;
using testsupport::CapturedLog;
using testsupport::drainPosted;
using testsupport::ended;
using testsupport::FakeTransport;
using testsupport::Running;
using testsupport::spinUntil;
using Phase = MentorSessionModel::Phase;
using Script = FakeTransport::Script;
using Kind = SessionRow::NoticeKind;
using Speaker = SessionRow::Speaker;
using Disposition = review::ResearchCandidate::Disposition;

namespace engine {

// Lets GoogleTest print a TurnOutcome in a failed expectation. The names array is indexed by the
// Case value, so its order must follow the enum's order. Only an ended outcome carries a stop
// reason, so it prints as, for example, "ended(end_turn)".
void PrintTo(const TurnOutcome &outcome, std::ostream *os)
{
    static const char *const names[] = {"ended", "cancelled", "failed"};
    *os << names[int(outcome.which)];
    if (outcome.which == TurnOutcome::Case::ended)
        *os << "(" << outcome.stopReason.toStdString() << ")";
}

// Prints a Phase by its case name. A crashed phase also shows the prompt it carries, or "none"
// when it carries none, so a crash during a turn that sent "hi" prints "crashed(hi)".
void PrintTo(const MentorSessionModel::Phase &phase, std::ostream *os)
{
    static const char *const names[] = {"crashed", "idle", "starting", "ready"};
    *os << names[int(phase.which())];
    if (phase.which() == MentorSessionModel::Phase::Case::crashed)
        *os << "(" << phase.lastPrompt().value_or("none").toStdString() << ")";
}

// Prints the creation time in ISO form with milliseconds, so two entries that differ only below
// the second still print differently.
void PrintTo(const SessionEntry &entry, std::ostream *os)
{
    *os << "{" << entry.sessionID.toStdString() << ", " << entry.name.toStdString() << ", "
        << entry.pieceTitle.value_or("no title").toStdString() << ", "
        << entry.createdAt.toString(Qt::ISODateWithMs).toStdString() << "}";
}

} // namespace engine

namespace {

// The logging category whose warnings the unreadable-roster test collects from CapturedLog.
const QString kAcpCategory = QStringLiteral("com.quendalstudio.Pennora.acp");

// Parses a JSON literal written in a test. A malformed literal makes value() throw
// std::bad_optional_access, so the test fails instead of going on with an empty value.
JSONValue json(const char *text)
{
    return JSONValue::parse(text).value();
}

// A streamed piece of a reply, a thought or a user message.
JSONValue chunk(const char *kind, const QString &text)
{
    // Builds the update object with sessionUpdate set to kind and a single text content block. The
    // kinds used here are agent_message_chunk, agent_thought_chunk and user_message_chunk.
    return JSONValue::Object{{"sessionUpdate", kind}, {"content", JSONValue::Object{{"type", "text"}, {"text", text}}}};
}

// Wraps an update as session/update parameters. The sessionId field picks the transcript key the
// model files the update under.
JSONValue updateParams(const QString &sessionID, const JSONValue &update)
{
    return JSONValue::Object{{"sessionId", sessionID}, {"update", update}};
}

// The exact parameters the model should send with session/prompt: one text block holding the whole
// prompt. Tests compare recorded requests against it verbatim.
JSONValue promptParams(const QString &sessionID, const QString &text)
{
    return JSONValue::Object{{"sessionId", sessionID},
                             {"prompt", JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", text}}}}};
}

// The fixed UTC origin for createdAt values in the roster file. A file value of 10.5 decodes to
// this date plus 10500 ms, as RosterFileDecoding checks.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

SessionEntry entry(const QString &id, const QString &name, std::optional<QString> title, int seconds)
{
    // A larger seconds value gives a newer entry, since every entry shares the same base offset.
    // Tests list rosters newest first, so entry("a", …, 2) comes before entry("b", …, 1).
    return {id, name, std::move(title), referenceDate().addSecs(700000000 + seconds)};
}

// One row as one line, so a whole transcript compares in one expectation.
QString describe(const SessionRow &row)
{
    // Text rows read "speaker notice: text", for example "user plain: hi". Both arrays are indexed
    // by enum value and must follow the enums' order.
    static const char *const speakers[] = {"agent", "user", "system"};
    static const char *const notices[] = {"refused", "interrupted", "connectionLost", "kickoff", "failed", "plain"};
    if (const auto *text = std::get_if<SessionRow::Text>(&row.content))
        return QStringLiteral("%1 %2: %3").arg(speakers[int(text->speaker)], notices[int(text->notice)], text->text);
    // A thought row shows its text only, with no speaker or notice.
    if (const auto *thought = std::get_if<SessionRow::Thought>(&row.content))
        return "thought: " + thought->text;
    // A card row joins its five fields with " / ". An empty anchor therefore shows as " /  / ", as
    // in "card: P / x /  / engine / proposed".
    if (const auto *card = std::get_if<review::FixCard>(&row.content))
        return QStringList{"card: " + card->pattern, card->problem, card->anchor, card->provenance, card->status}.join(
            " / ");
    // A research note shows its title, url, disposition and file name. trimmed() drops the
    // trailing space that an empty file name would leave, so a pending note reads "note: A u
    // pending".
    if (const auto *note = std::get_if<review::ResearchCandidate>(&row.content)) {
        static const char *const dispositions[] = {"kept", "pending", "rejected"};
        return QStringLiteral("note: %1 %2 %3 %4")
            .arg(note->title, note->url, dispositions[int(note->disposition.kind)], note->disposition.fileName)
            .trimmed();
    }
    // Any other content must be Raw; if it is not, std::get throws std::bad_variant_access and the
    // test fails. Raw rows show the update kind and its JSON, whose keys come out sorted.
    const auto &raw = std::get<SessionRow::Raw>(row.content);
    return "raw " + raw.kind + ": " + raw.json;
}

// Wraps a command for a table of commands: whether it made or loaded a
// session.
QCoro::Task<bool> madeOne(QCoro::Task<std::optional<SessionEntry>> task)
{
    // Reduces a command's optional entry to a bool, so newSession, fork and startBrainstorm fit
    // the same Command type as resume.
    co_return (co_await std::move(task)).has_value();
}

// A command of a table, run on the model.
using Command = std::function<QCoro::Task<bool>(MentorSessionModel &)>;

// Awaits a command whatever its result and reports true. send's TurnOutcome is thrown away so it
// fits a table of Commands.
template<typename T>
QCoro::Task<bool> finished(QCoro::Task<T> task)
{
    co_await std::move(task);
    co_return true;
}

// The temp file's mode the moment the atomic write created it.
mode_t g_tempMode = 0;
// The fs layer calls this hook with the temp file's path as soon as it creates the file. The mode
// is read there, before the file is renamed into place, so a file that was readable for a moment
// before a later chmod still shows up. It writes a global because the hook is a plain function
// pointer and cannot capture state.
void recordTempMode(const QString &path)
{
    g_tempMode = testsupport::modeOf(path);
}

// A umask that would leave a new file readable by everyone.
struct PermissiveUmask {
    // umask(0) clears the mask and returns the old one. A new file then keeps exactly the mode its
    // writer asks for, so a private 0600 mode can only come from the writer itself. The destructor
    // puts the old mask back.
    PermissiveUmask() : previous(::umask(0)) {}
    ~PermissiveUmask() { ::umask(previous); }
    mode_t previous;
};

struct TempModeRecorder {
    // Resets the recorded mode to 0 before hooking. A write that never calls the hook then leaves
    // 0 and fails the 0600 expectation instead of passing on a value left by an earlier write.
    TempModeRecorder()
    {
        g_tempMode = 0;
        foundation::fs::detail::setTempCreatedHook(recordTempMode);
    }
    // Unhooks on destruction, so later writes in the same process stop touching the global.
    ~TempModeRecorder() { foundation::fs::detail::setTempCreatedHook(nullptr); }
};

// The names of the model's signals emitted since the last take().
class SignalLog {
public:
    // Spies only on signals the object's own classes declare, starting from methodOffset().
    // Inherited QObject signals such as destroyed are never recorded. Each signal gets one spy,
    // named by its method name.
    explicit SignalLog(std::initializer_list<QObject *> objects)
    {
        for (QObject *object : objects) {
            const QMetaObject *meta = object->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
                if (meta->method(i).methodType() == QMetaMethod::Signal)
                    m_spies.push_back({QString::fromLatin1(meta->method(i).name()),
                                       std::make_unique<QSignalSpy>(object, meta->method(i))});
        }
    }
    // Returns, in the order the signals are declared, each signal that fired since the last call,
    // then clears every spy. A signal that fired several times is listed once.
    QStringList take()
    {
        QStringList names;
        for (const auto &[name, spy] : m_spies) {
            if (!spy->isEmpty())
                names << name;
            spy->clear();
        }
        return names;
    }

private:
    // The vector keeps declaration order, which gives take() its order. Each QSignalSpy is a
    // QObject that cannot be moved, so it lives behind a unique_ptr.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

// A model whose engines are in-memory fakes. The chat engine answers
// session/new and session/load by itself unless a test clears its answers;
// one-shot engines only answer "initialize". Each engine started takes the
// next of scripts first, when there is one.
class MentorTest : public ::testing::Test {
protected:
    // Every chat engine built from chatScript answers session/new with mentor-1 and session/load
    // with "loaded" by itself. The first model reads a roster folder that does not exist yet.
    MentorTest()
    {
        chatScript.answers.insert("session/new", json(R"({"sessionId":"mentor-1"})"));
        chatScript.answers.insert("session/load", json(R"({"sessionId":"loaded"})"));
        makeModel(rosterDir());
    }
    ~MentorTest() override
    {
        // Ends the model here, so the completions it posts while shutting down can be drained
        // while the fixture's members still exist.
        model.reset();
        // Requests failed by the host's end resume from the event loop.
        drainPosted();
    }

    // The roster lives under the temporary home, so each test starts with no roster on disk.
    QString rosterDir() const { return home.filePath("data/roster"); }
    QString rosterFile() const { return rosterDir() + "/sessions.json"; }

    void makeModel(const std::optional<QString> &folder)
    {
        // The old model is ended and its posted work drained before the new host is made.
        // Otherwise the old model's completions could run against the new one.
        model.reset();
        drainPosted();
        auto host = std::make_unique<EngineHost>();
        // No recorded engine version, so there is no version note unless a test sets a provider,
        // as StartRunsOnlyFromIdle does.
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        // Chat engines get a copy of chatScript. Every other profile gets an empty Script that
        // only answers initialize. A queued script replaces either one and is consumed in order.
        // Every transport is also kept in `made`, so a test can check an engine after the host has
        // dropped it, for example its close count.
        host->makeTransport = [this](const QString &profile) {
            Script script = profile == EngineHost::chatProfile ? chatScript : Script();
            if (!scripts.empty()) {
                script = scripts.front();
                scripts.pop_front();
            }
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        // The second argument is the engine binary path the host is handed.
        // ObserversHearOnlyRealChanges reads it back through host().binaryPath.
        model = std::make_unique<MentorSessionModel>(std::move(host), QStringLiteral("hermes"), folder);
        // A fixed working directory, so request parameters compare against "/home/writer".
        model->setCwdProvider([] { return QStringLiteral("/home/writer"); });
    }

    // The roster on disk, read by a new model.
    void seedRoster(const QList<SessionEntry> &roster)
    {
        // Writes the roster through MentorRoster::save, then builds a new model so it reads the
        // file as it would at launch.
        MentorRoster::save(roster, rosterDir());
        makeModel(rosterDir());
    }

    void startReady()
    {
        // ended() turns start() into a bool task, and Running drives it to the end. An ASSERT
        // failing here only returns from this helper, so callers should not rely on it to stop the
        // test.
        ASSERT_TRUE(Running(ended(model->chatEngine().start())).value());
        ASSERT_EQ(model->chatEngine().phase(), Phase::ready());
    }

    // A ready model over roster (not empty) whose chat engine answers nothing
    // by itself; the newest entry is active.
    void startManual(const QList<SessionEntry> &roster)
    {
        // Clearing the answers makes session/load wait for the test. The answer's id "x" does not
        // matter: as AStartShowsTheNewestSession shows, a start makes the newest entry active
        // whatever the load returns.
        chatScript.answers.clear();
        seedRoster(roster);
        Running<bool> start(ended(model->chatEngine().start()));
        // The load only reaches the fake once the start coroutine has gone through the handshake,
        // so the helper keeps retrying until the request is there.
        ASSERT_TRUE(answerWhenAsked(*made.back(), "session/load", json(R"({"sessionId":"x"})")));
        ASSERT_TRUE(start.value());
        ASSERT_EQ(model->turns().activeEntry(), roster.first());
    }

    // The chat engine's script, but "initialize" waits for the test.
    Script silentChat() const
    {
        // The copy keeps the session answers, so only the handshake is held back.
        Script script = chatScript;
        script.initialize = FakeTransport::Initialize::silent;
        return script;
    }

    // The host returns base transport pointers. Every transport here comes from makeTransport, so
    // each is a FakeTransport. chat() reads the host's current engine, so after a restart it names
    // the new one. It dereferences null when no engine exists.
    FakeTransport &chat() { return static_cast<FakeTransport &>(*model->chatEngine().host().chat()); }
    FakeTransport &oneShot() { return static_cast<FakeTransport &>(*model->chatEngine().host().oneShot()); }

    // Retries until the fake has a waiting request of that method that it could answer. Returns
    // false when spinUntil gives up.
    static bool answerWhenAsked(FakeTransport &engine, const QString &method, const std::optional<JSONValue> &result)
    {
        return spinUntil([&] { return engine.answer(method, result); });
    }
    static bool failWhenAsked(FakeTransport &engine, const QString &method, const QString &error)
    {
        // Like answerWhenAsked, but the request ends with the given error text.
        return spinUntil([&] { return engine.fail(method, error); });
    }
    // True once at least one request of the method is waiting for an answer.
    static bool asked(FakeTransport &engine, const QString &method)
    {
        return spinUntil([&] { return engine.waiting(method) > 0; });
    }

    // A session/update from engine, once the model has it.
    static void update(FakeTransport &engine, const QString &sessionID, const JSONValue &update)
    {
        // Posting alone does not reach the model. Draining makes the rows and streaming texts show
        // the update by the time this returns.
        engine.sendNotification("session/update", updateParams(sessionID, update));
        drainPosted();
    }

    QStringList rows(const QString &key) const
    {
        // A missing transcript yields "<no transcript>", so it cannot be mistaken for an empty
        // one.
        const MentorSessionModel::SessionTranscript *transcript = model->turns().transcript(key);
        if (!transcript)
            return {"<no transcript>"};
        QStringList lines;
        for (const SessionRow &row : transcript->rows)
            lines << describe(row);
        return lines;
    }

    // Temporary home for the roster and piece folders, removed when the fixture ends.
    QTemporaryDir home;
    // The script chat engines copy when they are made. A change affects only engines made
    // afterwards.
    Script chatScript;
    // Scripts for the next engines, taken front first, whatever their profile.
    std::deque<Script> scripts;
    // Every engine made, oldest first. made.back() is the most recent one, chat or one-shot.
    std::vector<std::shared_ptr<FakeTransport>> made;
    // The model under test, replaced by makeModel.
    std::unique_ptr<MentorSessionModel> model;
};

// --- Roster ------------------------------------------------------------------

TEST_F(MentorTest, FirstStartCreatesMentorAndAPrivateRoster)
{
    // Loading the roster must neither create the folder nor write anything. Only the first start
    // creates the session and the file.
    EXPECT_TRUE(model->sessionRoster().entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(rosterDir())) << "a load never creates the folder";
    {
        // Inside this block only the start's own write runs under the cleared umask and the hook,
        // and both are undone before the checks.
        const PermissiveUmask umask;
        const TempModeRecorder recorder;
        startReady();
    }
    // With no roster, the start creates a session instead of loading one.
    EXPECT_EQ(chat().requestMethods(), QStringList({"initialize", "session/new"}));
    // session/new carries the provider's cwd and no MCP servers, and waits 15 seconds, where load
    // and prompt wait 30 minutes.
    EXPECT_EQ(chat().requests[1].params, json(R"({"cwd":"/home/writer","mcpServers":[]})"));
    EXPECT_EQ(chat().requests[1].timeout, std::chrono::seconds(15));

    ASSERT_EQ(model->sessionRoster().entries().size(), 1);
    const SessionEntry mentor = model->sessionRoster().entries().first();
    EXPECT_EQ(mentor.sessionID, "mentor-1");
    EXPECT_EQ(mentor.name, "Mentor");
    EXPECT_EQ(mentor.pieceTitle, std::nullopt);
    EXPECT_EQ(model->turns().activeEntry(), mentor);
    EXPECT_EQ(rows("mentor-1"), QStringList());

    // Only sessions.json is left, so the atomic write's temp file was renamed into place.
    EXPECT_EQ(testsupport::entries(rosterDir()), QStringList({"sessions.json"}));
    EXPECT_EQ(testsupport::modeOf(rosterFile()), 0600u);
    EXPECT_EQ(g_tempMode, 0600u) << "the file must be private from its first byte";
    const QJsonArray saved = QJsonDocument::fromJson(testsupport::readFile(rosterFile())).array();
    ASSERT_EQ(saved.size(), 1);
    // QJsonObject lists keys sorted. pieceTitle is absent because the mentor entry has no title.
    EXPECT_EQ(saved[0].toObject().keys(), QStringList({"createdAt", "name", "sessionId"}));
    EXPECT_EQ(MentorRoster::load(rosterDir()), model->sessionRoster().entries());
}

TEST_F(MentorTest, RosterFileDecoding)
{
    // file is the bytes on disk; roster is what the model should load from them.
    struct Case {
        const char *file;
        QList<SessionEntry> roster;
    };
    const QDateTime at = referenceDate().addMSecs(10500);
    // An extra key is ignored and a null pieceTitle means none. An entry without sessionId, name
    // or a numeric createdAt empties the whole roster, even when other entries are fine, as the
    // case with "b" shows. So does a document that is not an array.
    const Case cases[] = {
        {R"([{"sessionId":"a","name":"A","createdAt":10.5,"pieceTitle":"Essay"},{"sessionId":"b","name":"B","createdAt":10.5}])",
         {{"a", "A", "Essay", at}, {"b", "B", std::nullopt, at}}},
        {R"([{"sessionId":"a","name":"A","createdAt":10.5,"pieceTitle":null,"color":"red"}])",
         {{"a", "A", std::nullopt, at}}},
        {R"([])", {}},
        {R"([{"name":"A","createdAt":10.5}])", {}},
        {R"([{"sessionId":"a","createdAt":10.5}])", {}},
        {R"([{"sessionId":"a","name":"A"}])", {}},
        {R"([{"sessionId":"a","name":"A","createdAt":"2024-01-01"}])", {}},
        {R"([{"sessionId":"a","name":"A","createdAt":1},{"sessionId":"b","name":"B"}])", {}},
        {R"({"sessionId":"a","name":"A","createdAt":1})", {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case reads its own folder, so no model sees another case's file.
        const QString folder = home.filePath(QString("decode-%1").arg(++n));
        testsupport::writeFile(folder + "/sessions.json", c.file);
        makeModel(folder);
        EXPECT_EQ(model->sessionRoster().entries(), c.roster) << c.file;
    }

    // An entry without a piece title is written without the key.
    const QList<SessionEntry> roster = {{"a", "A", "Essay", at}, {"b", "B", std::nullopt, at}};
    MentorRoster::save(roster, rosterDir());
    const QJsonArray saved = QJsonDocument::fromJson(testsupport::readFile(rosterFile())).array();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].toObject().value("pieceTitle").toString(), "Essay");
    // Dates are written as seconds from the reference date: 10500 ms becomes 10.5.
    EXPECT_EQ(saved[0].toObject().value("createdAt").toDouble(), 10.5);
    EXPECT_FALSE(saved[1].toObject().contains("pieceTitle"));
    EXPECT_EQ(MentorRoster::load(rosterDir()), roster);
}

// Dates far outside the calendar's four-digit years are written back as read:
// the file stays byte for byte what the other writers of it left.
TEST_F(MentorTest, RosterDatesSurviveADecodeEncodeRoundTrip)
{
    // Each value is decoded and then encoded again, and the bytes must match. The values include
    // very large magnitudes of both signs and fractions finer than a millisecond. The keys are
    // written in sorted order, which is the order the test file uses.
    for (const char *created :
         {"4444444444444.15", "-4444444444444.15", "316000000000.5", "10.5", "0.001", "786400000.123456"}) {
        const QByteArray file = QByteArray(R"([{"createdAt":)") + created + R"(,"name":"A","sessionId":"a"}])";
        const std::optional<QList<SessionEntry>> roster = MentorRoster::decode(file);
        ASSERT_TRUE(roster) << created;
        EXPECT_EQ(MentorRoster::encode(*roster), file) << created;
    }
    // An entry whose date was changed is written with its new date.
    std::optional<QList<SessionEntry>> roster =
        MentorRoster::decode(R"([{"createdAt":10.0005,"name":"A","sessionId":"a"}])");
    ASSERT_TRUE(roster);
    (*roster)[0].createdAt = referenceDate().addMSecs(20500);
    EXPECT_EQ(MentorRoster::encode(*roster), R"([{"createdAt":20.5,"name":"A","sessionId":"a"}])");
}

TEST_F(MentorTest, AnUnreadableRosterIsKeptAsideThenReplaced)
{
    // Cut off in the middle of an entry, so it is not valid JSON.
    const QByteArray damaged = R"([{"sessionId":"a","name":)";
    testsupport::writeFile(rosterFile(), damaged);
    // One second earlier, because the file name's stamp has only whole seconds and may round down
    // below the current time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    CapturedLog log;
    makeModel(rosterDir());
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_TRUE(model->sessionRoster().entries().isEmpty());

    const QStringList names = testsupport::entries(rosterDir());
    ASSERT_EQ(names.size(), 1) << names.join(", ").toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression(R"(^sessions-unreadable-(\d{8}-\d{6})\.json$)").match(names[0]);
    ASSERT_TRUE(match.hasMatch()) << names[0].toStdString();
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyyMMdd-HHmmss");
    EXPECT_TRUE(stamp >= before && stamp <= after) << names[0].toStdString();
    const QString aside = rosterDir() + "/" + names[0];
    EXPECT_EQ(testsupport::readFile(aside), damaged);

    QStringList warnings;
    // Only warnings in the engine category count. Two are expected: one that the file holds no
    // roster and one naming where it was kept.
    for (const CapturedLog::Line &line : log.linesOf(kAcpCategory))
        if (line.type == QtWarningMsg)
            warnings << line.text;
    EXPECT_EQ(warnings,
              QStringList({"sessions.json does not hold a roster", "sessions.json kept aside as " + names[0]}));

    // The start writes a fresh roster next to the kept file and leaves the kept file's bytes
    // alone.
    startReady();
    EXPECT_EQ(MentorRoster::load(rosterDir()), model->sessionRoster().entries());
    EXPECT_EQ(model->sessionRoster().entries().size(), 1);
    EXPECT_EQ(testsupport::readFile(aside), damaged);
}

// --- Engine lifecycle ----------------------------------------------------------

TEST_F(MentorTest, StartRunsOnlyFromIdle)
{
    // A silent handshake holds the first start in the starting phase.
    chatScript.initialize = FakeTransport::Initialize::silent;
    // The recorded version differs from the one the handshake reports, so a note must result.
    model->chatEngine().host().recordedVersionProvider = [] { return std::optional<QString>("0.5.0"); };
    Running<bool> first(ended(model->chatEngine().start()));
    EXPECT_EQ(model->chatEngine().phase(), Phase::starting());
    // A start while starting returns at once and makes no second engine.
    Running<bool> second(ended(model->chatEngine().start()));
    EXPECT_TRUE(second.done()) << "a second start returns at once";
    ASSERT_EQ(made.size(), 1u);

    // The version is taken from agentInfo.version in the initialize result.
    ASSERT_TRUE(made[0]->answer("initialize", json(R"({"agentInfo":{"version":"0.5.1"}})")));
    EXPECT_TRUE(first.value());
    EXPECT_EQ(model->chatEngine().phase(), Phase::ready());
    EXPECT_EQ(model->chatEngine().engineVersion(), "0.5.1");
    EXPECT_EQ(model->chatEngine().versionNote(), "Engine 0.5.1 differs from the recorded 0.5.0");

    // A start while ready also returns at once; the single engine saw only its own handshake and
    // session.
    EXPECT_TRUE(Running(ended(model->chatEngine().start())).value());
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->requestMethods(), QStringList({"initialize", "session/new"}));
}

TEST_F(MentorTest, AStartShowsTheNewestSessionEvenWhenTheEngineForgotIt)
{
    // The roster holds an entry the engine may no longer have.
    const SessionEntry newest = entry("a", "Essay talk", "Essay", 2);
    chatScript.answers.clear();
    seedRoster({newest, entry("b", "Older", "Notes", 1)});
    Running<bool> start(ended(model->chatEngine().start()));
    ASSERT_TRUE(asked(*made.back(), "session/load"));
    // Replayed history arrives while the load is still outstanding.
    update(chat(), "a", chunk("user_message_chunk", "Where were we?"));
    // An answer with no session id means the engine does not know the session. The replayed row
    // stays, a refused notice follows it, and the entry still becomes active.
    ASSERT_TRUE(chat().answer("session/load", json("{}")));
    EXPECT_TRUE(start.value());
    EXPECT_EQ(model->chatEngine().phase(), Phase::ready());
    EXPECT_EQ(model->turns().activeEntry(), newest);
    EXPECT_EQ(rows("a"), QStringList({"user plain: Where were we?",
                                      "system refused: The engine does not know “Essay talk” — its history is no "
                                      "longer on the engine."}));
}

TEST_F(MentorTest, ACrashDuringAStartSkipsTheRestore)
{
    // lastPrompt is also the value the crashed phase must carry.
    struct Case {
        const char *name;
        std::optional<QString> lastPrompt; // sent in a turn before the (re)start
    };
    const Case cases[] = {{"first start", std::nullopt}, {"restart after a turn", "hello"}};
    for (const Case &c : cases) {
        // Each case uses its own folder and model.
        makeModel(home.filePath(c.name));
        if (c.lastPrompt) {
            startReady();
            Running<TurnOutcome> turn(model->turns().send(*c.lastPrompt, std::nullopt));
            ASSERT_TRUE(answerWhenAsked(chat(), "session/prompt", json(R"({"stopReason":"end_turn"})")));
            turn.wait();
        }
        // The next engine waits in its handshake so the crash lands during the start.
        scripts = {silentChat()};
        Running<bool> start(ended(c.lastPrompt ? model->chatEngine().restart() : model->chatEngine().start()));
        FakeTransport &engine = *made.back();
        ASSERT_TRUE(asked(engine, "initialize")) << c.name;
        engine.crash();
        // The answer comes only after the crash is known, so the late handshake answer must not
        // restore anything.
        ASSERT_TRUE(spinUntil([&] { return model->chatEngine().phase().which() == Phase::Case::crashed; })) << c.name;
        ASSERT_TRUE(engine.answer("initialize", json("{}")));
        EXPECT_TRUE(start.value());
        // The crashed phase keeps the last prompt sent, or none on a first start.
        EXPECT_EQ(model->chatEngine().phase(), Phase::crashed(c.lastPrompt)) << c.name;
        EXPECT_EQ(engine.requestMethods(), QStringList({"initialize"})) << c.name << ": nothing restored";
    }
    EXPECT_EQ(model->sessionRoster().entries().size(), 1);
}

TEST_F(MentorTest, StderrTailKeepsTwentyLinesAndAFailedStartOnlyItsMessage)
{
    Script refused;
    // The handshake fails with the script's error text.
    refused.initialize = FakeTransport::Initialize::error;
    refused.error = "initialize timed out after 15 s";
    scripts = {refused};
    EXPECT_TRUE(Running(ended(model->chatEngine().start())).value());
    EXPECT_EQ(model->chatEngine().phase(), Phase::crashed(std::nullopt));
    // A failed start leaves only its message in the tail, prefixed with "handshake failed: ".
    EXPECT_EQ(model->chatEngine().stderrTail(), QStringList({"handshake failed: initialize timed out after 15 s"}));

    EXPECT_TRUE(Running(ended(model->chatEngine().restart())).value());
    ASSERT_EQ(model->chatEngine().phase(), Phase::ready());
    QStringList expected;
    for (int line = 1; line <= 25; ++line) {
        chat().writeStderrLine(QString("line %1").arg(line));
        if (line > 5)
            expected << QString("line %1").arg(line);
    }
    drainPosted();
    EXPECT_EQ(model->chatEngine().stderrTail(), expected);

    Script unlaunchable;
    // The engine cannot even be launched.
    unlaunchable.launchError = "No such file or directory";
    scripts = {unlaunchable};
    EXPECT_TRUE(Running(ended(model->chatEngine().restart())).value());
    EXPECT_EQ(model->chatEngine().phase(), Phase::crashed(std::nullopt));
    // A new start replaces the earlier lines with just the spawn message.
    EXPECT_EQ(model->chatEngine().stderrTail(), QStringList({"spawn failed: No such file or directory"}));
}

// What the model and its engines look like the moment send() returns.
struct AtReturn {
    // Each default differs from the value the test expects, so a field that was never filled in
    // fails.
    std::size_t engines = 0;
    int chatCloses = -1;
    bool pendingRestart = true;
};

// Reads the engine count, the first engine's close count and the pending flag right after send()
// resumes, before the event loop runs again. That shows whether the restart ran inside the turn's
// own code.
QCoro::Task<AtReturn> sendAndLook(MentorSessionModel *model, const std::vector<std::shared_ptr<FakeTransport>> *made)
{
    co_await model->turns().send("hello", std::nullopt);
    co_return AtReturn{made->size(), made->front()->closes, model->chatEngine().pendingRestart()};
}

TEST_F(MentorTest, ARestartAskedForDuringATurnRunsOnceAfterIt)
{
    startReady();
    Running<AtReturn> turn(sendAndLook(model.get(), &made));
    ASSERT_TRUE(asked(chat(), "session/prompt"));
    // Asked twice during the turn; it must run only once.
    model->chatEngine().restartWhenIdle();
    model->chatEngine().restartWhenIdle();
    EXPECT_TRUE(model->chatEngine().pendingRestart());
    // Nothing is made while the turn is streaming.
    drainPosted();
    EXPECT_EQ(made.size(), 1u);

    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    const AtReturn look = turn.value();
    // Queued, not run inside the turn's own code.
    EXPECT_EQ(look.engines, 1u);
    EXPECT_EQ(look.chatCloses, 0);
    // The pending flag is cleared by the time send() returns, but the restart itself runs later
    // from the event loop.
    EXPECT_FALSE(look.pendingRestart);

    // Waits for the second engine to be ready and for its replay of the active session to end.
    ASSERT_TRUE(spinUntil([&] {
        return made.size() == 2 && model->chatEngine().phase() == Phase::ready()
               && !model->turns().replayingSessionID();
    }));
    drainPosted();
    EXPECT_EQ(made.size(), 2u) << "the restart runs once";
    EXPECT_EQ(made[0]->closes, 1);
    EXPECT_EQ(made[1]->requestMethods(), QStringList({"initialize", "session/load"}));
    // The restart reloads mentor-1 with the same cwd, and waits 30 minutes because a load replays
    // the whole history.
    EXPECT_EQ(made[1]->requests[1].params, json(R"({"cwd":"/home/writer","mcpServers":[],"sessionId":"mentor-1"})"));
    EXPECT_EQ(made[1]->requests[1].timeout, std::chrono::minutes(30));
    EXPECT_EQ(model->turns().activeEntry(), model->sessionRoster().entries().first());
    EXPECT_FALSE(model->chatEngine().pendingRestart());
}

TEST_F(MentorTest, RestartWhenIdleActsOnlyOnceTheEngineHasStarted)
{
    // In the idle phase the request is dropped.
    model->chatEngine().restartWhenIdle();
    drainPosted();
    EXPECT_TRUE(made.empty()) << "idle";

    scripts = {silentChat()};
    // While starting, it is dropped too and not kept pending.
    Running<bool> start(ended(model->chatEngine().start()));
    model->chatEngine().restartWhenIdle();
    drainPosted();
    EXPECT_EQ(made.size(), 1u) << "starting";
    EXPECT_FALSE(model->chatEngine().pendingRestart());
    ASSERT_TRUE(made[0]->answer("initialize", json("{}")));
    EXPECT_TRUE(start.value());

    // Once ready, it is queued and does not run before returning.
    model->chatEngine().restartWhenIdle();
    EXPECT_EQ(made.size(), 1u) << "the restart runs later";
    EXPECT_TRUE(spinUntil([&] {
        return made.size() == 2 && model->chatEngine().phase() == Phase::ready()
               && !model->turns().replayingSessionID();
    })) << "ready";
}

TEST_F(MentorTest, ARestartOvertakenByAnotherLeavesTheMentorToIt)
{
    struct Case {
        const char *name;
        std::function<void()> ask;
    };
    // In both cases a second restart begins while the first one's engine is still in its
    // handshake.
    const Case cases[] = {
        {"two restarts asked for at once",
         [this] {
             model->chatEngine().restartWhenIdle();
             model->chatEngine().restartWhenIdle();
         }},
        {"restarted again at once",
         [this] {
             // Both restarts are started and not awaited; the test waits through spinUntil
             // instead.
             QCoro::Task<void> first = model->chatEngine().restart();
             QCoro::Task<void> second = model->chatEngine().restart();
         }},
    };
    startReady();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first new engine will be made[engines], the overtaken one.
        const std::size_t engines = made.size();
        // The first restart's engine is still in its handshake when the
        // second one begins.
        scripts = {silentChat()};
        c.ask();
        EXPECT_TRUE(spinUntil([&] {
            // Done when the last engine made is the host's chat engine and is ready with no replay
            // running.
            return made.size() == engines + 2 && model->chatEngine().host().chat() == made.back()
                   && model->chatEngine().phase() == Phase::ready() && !model->turns().replayingSessionID();
        }));
        drainPosted();
        EXPECT_GT(made[engines]->closes, 0) << "the overtaken engine is stopped";
        EXPECT_EQ(model->chatEngine().phase(), Phase::ready());
        // The overtaken engine leaves nothing in the stderr tail.
        EXPECT_EQ(model->chatEngine().stderrTail(), QStringList());
        EXPECT_EQ(model->turns().activeEntry(), model->sessionRoster().entries().first());
        EXPECT_EQ(made.back()->requestMethods(), QStringList({"initialize", "session/load"}));
    }
}

TEST_F(MentorTest, ARestartResumesTheActiveEntryWhileTheRosterHoldsIt)
{
    const SessionEntry newest = entry("a", "Newest", "Essay", 2);
    const SessionEntry older = entry("b", "Older", "Notes", 1);
    seedRoster({newest, older});
    startReady();
    // The start loaded the newest entry, "a".
    EXPECT_EQ(made[0]->requests[1].params->member("sessionId"), JSONValue("a"));
    ASSERT_TRUE(Running(model->turns().resume(older)).value());
    EXPECT_EQ(model->turns().activeEntry(), older);
    // A chunk for "a" while "b" is active grows a's streaming text without making rows.
    update(chat(), "a", chunk("agent_message_chunk", "half a reply"));
    ASSERT_EQ(model->turns().transcript("a")->streamingText, "half a reply");

    struct Case {
        const char *name;
        std::function<void()> before;
        SessionEntry resumed;
    };
    // The first case restarts with "b" active. The second makes an entry the roster does not hold
    // active, so the restart falls back to the roster's newest entry.
    const Case cases[] = {
        {"active entry in the roster", [] {}, older},
        {"an active entry the roster does not hold",
         [this] { model->turns().activate(entry("gone", "Gone", std::nullopt, 0)); }, newest},
    };
    for (const Case &c : cases) {
        c.before();
        const std::size_t engines = made.size();
        EXPECT_TRUE(Running(ended(model->chatEngine().restart())).value());
        ASSERT_EQ(made.size(), engines + 1) << c.name;
        // The previous engine is closed exactly once.
        EXPECT_EQ(made[engines - 1]->closes, 1) << c.name;
        EXPECT_EQ(made.back()->requestMethods(), QStringList({"initialize", "session/load"})) << c.name;
        EXPECT_EQ(made.back()->requests[1].params->member("sessionId"), JSONValue(c.resumed.sessionID)) << c.name;
        EXPECT_EQ(model->turns().activeEntry(), c.resumed) << c.name;
        EXPECT_EQ(model->chatEngine().phase(), Phase::ready()) << c.name;
        // A restart clears the half reply that was streaming before it.
        EXPECT_EQ(model->turns().transcript("a") ? model->turns().transcript("a")->streamingText : "<none>", "")
            << c.name;
    }
}

// A piece retitled: every entry of the old title takes the new one, in
// memory and in sessions.json (same keys, same numbers), the active entry
// with them, so a restart still resumes it; entries of other titles and of
// none are untouched, and a retitle to nobody's title changes nothing.
TEST_F(MentorTest, ARetitleCarriesTheEntriesOfThePieceAndTheActiveOne)
{
    const SessionEntry essayNew = entry("c", "Essay, second try", "Essay", 3);
    const SessionEntry other = entry("e", "Other", "Other", 2);
    const SessionEntry essayOld = entry("d", "Essay, first try", "Essay", 1);
    const SessionEntry loose = entry("f", "Loose", std::nullopt, 0);
    seedRoster({essayNew, other, essayOld, loose});
    startReady();
    ASSERT_EQ(model->turns().activeEntry(), essayNew);
    const QByteArray before = testsupport::readFile(rosterFile());
    QSignalSpy rosterChanges(&model->sessionRoster(), &MentorRoster::rosterChanged);

    // A title no entry carries changes nothing: no signal and no rewrite of the file.
    model->turns().retitlePiece("Nobody", "Somebody");
    EXPECT_EQ(rosterChanges.size(), 0);
    EXPECT_EQ(testsupport::readFile(rosterFile()), before);

    model->turns().retitlePiece("Essay", "Essay Revised");
    SessionEntry newRetitled = essayNew;
    newRetitled.pieceTitle = "Essay Revised";
    SessionEntry oldRetitled = essayOld;
    oldRetitled.pieceTitle = "Essay Revised";
    const QList<SessionEntry> expected{newRetitled, other, oldRetitled, loose};
    EXPECT_EQ(model->sessionRoster().entries(), expected);
    EXPECT_EQ(rosterChanges.size(), 1);
    EXPECT_EQ(MentorRoster::load(rosterDir()), expected);
    // The expected bytes are the old file with only the title's value replaced. The file keeps its
    // key order and its number text.
    QByteArray renamedBytes = before;
    renamedBytes.replace("\"pieceTitle\":\"Essay\"", "\"pieceTitle\":\"Essay Revised\"");
    EXPECT_EQ(testsupport::readFile(rosterFile()), renamedBytes) << "the file keeps its form";
    EXPECT_EQ(model->turns().activeEntry(), newRetitled);
    // sessionID(title) gives the newest entry of that title, here "c".
    EXPECT_EQ(model->sessionRoster().sessionID("Essay Revised"), "c");
    EXPECT_EQ(model->sessionRoster().sessionID("Essay"), std::nullopt);

    const std::size_t engines = made.size();
    // The restart must resume the active entry under its new title.
    EXPECT_TRUE(Running(ended(model->chatEngine().restart())).value());
    ASSERT_EQ(made.size(), engines + 1);
    EXPECT_EQ(made.back()->requests[1].params->member("sessionId"), JSONValue("c"));
    EXPECT_EQ(model->turns().activeEntry(), newRetitled) << "resumed as the roster holds it";
}

// A retitle while the active session replays: the session is made active
// as the roster holds it when the replay ends.
TEST_F(MentorTest, ARetitleDuringAReplayActivatesTheRetitledEntry)
{
    const SessionEntry essay = entry("c", "Essay chat", "Essay", 3);
    const SessionEntry other = entry("e", "Other", "Other", 2);
    startManual({other, essay});
    // The load stays outstanding while the retitle happens.
    Running<bool> resuming(model->turns().resume(essay));
    ASSERT_TRUE(asked(chat(), "session/load"));
    model->turns().retitlePiece("Essay", "Essay Revised");
    ASSERT_TRUE(chat().answer("session/load", json(R"({"sessionId":"c"})")));
    EXPECT_TRUE(resuming.value());
    ASSERT_TRUE(model->turns().activeEntry());
    EXPECT_EQ(model->turns().activeEntry()->pieceTitle, "Essay Revised");
    // The active entry equals the roster's copy, so it carries the new title.
    EXPECT_TRUE(model->sessionRoster().entries().contains(*model->turns().activeEntry()));
}

// A retitle goes by the folder: the entries recorded for it take the new
// title whatever they carried (a heading edited before), a namesake's
// recorded entries of the old title stay, and entries with no record go by
// their title only when asked to. sessions.json keeps its form.
TEST_F(MentorTest, ARetitleGoesToTheEntriesRecordedForTheFolder)
{
    // Both folders end in "why" but have different identities, so they are different pieces with
    // the same name.
    const library::PieceFolder mine(home.filePath("Home/projects/A/why"), library::PieceFolder::Identity{1, 10, 5});
    const library::PieceFolder namesake(home.filePath("Home/projects/B/why"), library::PieceFolder::Identity{1, 11, 6});
    const SessionEntry own = entry("c", "Why chat", "Why I Write by Hand", 3);
    const SessionEntry theirs = entry("d", "Their chat", "Why I Write by Hand Today", 2);
    const SessionEntry old = entry("e", "Before the record", "Why I Write by Hand Today", 1);
    seedRoster({own, theirs, old});
    // Records which folder each session belongs to. "e" has no record.
    model->sessionRoster().pieces().add("c", mine);
    model->sessionRoster().pieces().add("d", namesake);
    startReady();
    const QByteArray before = testsupport::readFile(rosterFile());

    // Renamed in the sheet after its heading was edited: the listing's
    // title is the edited one.
    const library::PieceFolder renamed(home.filePath("Home/projects/A/slowly"), mine.identity());
    // Moves the record to the new folder, so the retitle finds "c" under it.
    model->turns().pieceMoved(mine, renamed);
    // With false, only the entries recorded for the folder change, whatever title they carried.
    // "e" stays, though its title matches the old one.
    model->turns().retitlePiece(renamed, "Why I Write by Hand Today", "Why I Write Slowly", false);
    QList<SessionEntry> expected{own, theirs, old};
    expected[0].pieceTitle = "Why I Write Slowly";
    EXPECT_EQ(model->sessionRoster().entries(), expected);
    QByteArray bytes = before;
    bytes.replace(R"("pieceTitle":"Why I Write by Hand")", R"("pieceTitle":"Why I Write Slowly")");
    EXPECT_EQ(testsupport::readFile(rosterFile()), bytes) << "only the title changes, in the file's form";
    EXPECT_EQ(model->turns().activeEntry(), expected[0]);
    // By folder, the title asked for does not matter.
    EXPECT_EQ(model->sessionRoster().sessionFor(renamed, "Anything"), "c");
    EXPECT_EQ(model->sessionRoster().sessionFor(namesake, "Why I Write Slowly"), "d");
    // With no folder, the lookup goes by title and only over entries without a record, so "d" is
    // skipped and "e" is found.
    EXPECT_EQ(model->sessionRoster().sessionFor(std::nullopt, "Why I Write by Hand Today"), "e")
        << "by title, only entries with no record";

    // With true, entries without a record that carry the old title also change. "d" keeps its
    // title because it is recorded for the other folder.
    model->turns().retitlePiece(renamed, "Why I Write by Hand Today", "Why I Write Slowly", true);
    expected[2].pieceTitle = "Why I Write Slowly";
    EXPECT_EQ(model->sessionRoster().entries(), expected) << "the namesake's recorded entry stays";
    // A new PieceRecord read from the folder shows the moved folder was saved.
    EXPECT_EQ(review::PieceRecord(rosterDir()).pieceOf("c"), renamed) << "the record followed, saved";
}

// A session asked for a piece, or forked from its session, while the piece
// is renamed and retitled: made with the new title and recorded with the
// folder where it is now.
TEST_F(MentorTest, ASessionMadeDuringARetitleTakesThePiecesTitleAndFolder)
{
    const library::PieceFolder folder(home.filePath("Home/projects/A/walk"), library::PieceFolder::Identity{1, 20, 7});
    const library::PieceFolder moved(home.filePath("Home/projects/A/long-walk"), folder.identity());
    // Runs once for a new session and once for a fork of the active session.
    for (const bool fork : {false, true}) {
        SCOPED_TRACE(fork ? "fork" : "new session");
        const SessionEntry source = entry("a", "Walk chat", "Walk", 1);
        startManual({source});
        model->sessionRoster().pieces().add("a", folder);
        // Made under the piece's old folder and title; the request stays unanswered during the
        // move.
        Running<std::optional<SessionEntry>> command(fork ? model->turns().fork()
                                                          : model->turns().newSession("New Session", "Walk", folder));
        ASSERT_TRUE(asked(chat(), fork ? "session/fork" : "session/new"));
        // The piece moves and is retitled while the request waits for the engine.
        model->turns().pieceMoved(folder, moved);
        model->turns().retitlePiece(moved, "Walk", "Long Walk", true);
        ASSERT_TRUE(chat().answer(fork ? "session/fork" : "session/new", json(R"({"sessionId":"n1"})")));
        const std::optional<SessionEntry> made = command.value();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->pieceTitle, "Long Walk");
        // The new entry goes first in the saved roster.
        EXPECT_EQ(MentorRoster::load(rosterDir()).first().pieceTitle, "Long Walk");
        EXPECT_EQ(review::PieceRecord(rosterDir()).pieceOf("n1"), moved);
        EXPECT_EQ(model->sessionRoster().sessionFor(moved, "Long Walk"), "n1");
        // Removes the roster and piece record, so the next iteration starts from its own seed.
        QDir(rosterDir()).removeRecursively();
    }
}

// --- Following the open piece ----------------------------------------------------

TEST_F(MentorTest, FollowShowsTheNewestMatchingSession)
{
    const SessionEntry essayNew = entry("c", "Essay, second try", "Essay", 3);
    const SessionEntry other = entry("e", "Other", "Other", 2);
    const SessionEntry essayOld = entry("d", "Essay, first try", "Essay", 1);
    seedRoster({essayNew, other, essayOld});
    startReady();

    struct Case {
        // title is the piece followed, active the entry expected afterwards, loads whether a
        // session/load was sent.
        std::optional<QString> title;
        std::optional<SessionEntry> active;
        bool loads;
    };
    // A piece with no session, or none, leaves the active session as it is.
    const Case cases[] = {
        {"Other", other, true},        {"Essay", essayNew, true},       {"Essay", essayNew, false}, // already shown
        {"Untitled", essayNew, false}, {std::nullopt, essayNew, false}, {"Other", other, true},
        {std::nullopt, other, false},
    };
    for (const Case &c : cases) {
        const qsizetype requests = chat().requests.size();
        EXPECT_TRUE(Running(ended(model->turns().follow(c.title))).value());
        EXPECT_EQ(model->turns().activeEntry(), c.active) << c.title.value_or("no piece").toStdString();
        // Counts requests of any method, so a follow that sends nothing leaves the count as it
        // was.
        EXPECT_EQ(chat().requests.size(), requests + (c.loads ? 1 : 0)) << c.title.value_or("no piece").toStdString();
    }
    EXPECT_EQ(model->sessionRoster().sessionID("Essay"), "c");
    EXPECT_EQ(model->sessionRoster().sessionID(std::nullopt), std::nullopt);
}

TEST_F(MentorTest, FollowWaitsForTheTurnAndTheReplay)
{
    const SessionEntry essay = entry("c", "Essay", "Essay", 3);
    const SessionEntry other = entry("e", "Other", "Other", 2);
    const SessionEntry notes = entry("n", "Notes", "Notes", 1);
    startManual({essay, other, notes});

    Running<TurnOutcome> turn(model->turns().send("hi", std::nullopt));
    ASSERT_TRUE(asked(chat(), "session/prompt"));
    // During a turn the follow returns at once and only records the scope to apply later.
    EXPECT_TRUE(Running(ended(model->turns().follow("Other"))).value());
    EXPECT_TRUE(model->turns().pendingScope().pending);
    EXPECT_EQ(model->turns().pendingScope().pieceTitle, "Other");
    EXPECT_EQ(model->turns().activeEntry(), essay);
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    turn.wait();
    // After the turn ends, the recorded scope is loaded and then cleared.
    ASSERT_TRUE(answerWhenAsked(chat(), "session/load", json(R"({"sessionId":"e"})")));
    EXPECT_TRUE(spinUntil([&] { return model->turns().activeEntry() == other; }));
    EXPECT_FALSE(model->turns().pendingScope().pending);

    // The replay holds its load outstanding during the next follow.
    Running<bool> replay(model->turns().resume(notes));
    ASSERT_TRUE(asked(chat(), "session/load"));
    EXPECT_TRUE(Running(ended(model->turns().follow("Essay"))).value());
    // A follow during a replay replaces the recorded scope. It is applied with a second load after
    // the replay ends.
    EXPECT_EQ(model->turns().pendingScope().pieceTitle, "Essay");
    ASSERT_TRUE(chat().answer("session/load", json(R"({"sessionId":"n"})")));
    EXPECT_TRUE(replay.value());
    ASSERT_TRUE(answerWhenAsked(chat(), "session/load", json(R"({"sessionId":"c"})")));
    EXPECT_TRUE(spinUntil([&] { return model->turns().activeEntry() == essay; }));
}

// --- Session commands ------------------------------------------------------------

TEST_F(MentorTest, SessionCommandsRefuseWhileATurnStreams)
{
    const SessionEntry active = entry("a", "Draft talk", "Essay", 2);
    const SessionEntry other = entry("b", "Older", "Notes", 1);
    // refusedAtOnce are the rows a refusal leaves before any request. refusedOnAnswer is the last
    // row once a late answer is discarded.
    struct Case {
        const char *name;
        Command command;
        QString method;
        QStringList refusedAtOnce;
        QString refusedOnAnswer;
    };
    // The fork refused at once leaves no row at all, unlike new session and resume.
    const Case cases[] = {
        {"new session",
         [](MentorSessionModel &m) { return madeOne(m.turns().newSession("New Session", "Essay")); },
         "session/new",
         {"system refused: Session refused — the mentor is mid-turn."},
         "system refused: Session refused — the mentor is mid-turn."},
        {"resume",
         [&](MentorSessionModel &m) { return m.turns().resume(other); },
         "session/load",
         {"system refused: Resume refused — the mentor is mid-turn."},
         "system refused: Resume refused — the mentor is mid-turn."},
        {"fork",
         [](MentorSessionModel &m) { return madeOne(m.turns().fork()); },
         "session/fork",
         {},
         "system refused: Fork refused — the mentor is mid-turn."},
    };
    for (const Case &c : cases) {
        startManual({active, other});

        // A turn already streams: refused before anything is sent.
        Running<TurnOutcome> turn(model->turns().send("hi", std::nullopt));
        ASSERT_TRUE(asked(chat(), "session/prompt"));
        const QStringList sent = chat().requestMethods();
        // The command fails without sending its request.
        EXPECT_FALSE(Running(c.command(*model)).value()) << c.name;
        EXPECT_EQ(chat().requestMethods(), sent) << c.name;
        EXPECT_EQ(rows("a"), QStringList{"user plain: hi"} + c.refusedAtOnce) << c.name;
        ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
        turn.wait();

        // A turn starts while the engine works on the command.
        Running<bool> command(c.command(*model));
        ASSERT_TRUE(asked(chat(), c.method)) << c.name;
        Running<TurnOutcome> late(model->turns().send("again", std::nullopt));
        ASSERT_TRUE(asked(chat(), "session/prompt")) << c.name;
        // The answer arrives after the turn began. The result is dropped, so neither the roster
        // nor the active entry changes.
        ASSERT_TRUE(chat().answer(c.method, json(R"({"sessionId":"late"})")));
        EXPECT_FALSE(command.value()) << c.name;
        EXPECT_EQ(rows("a").last(), c.refusedOnAnswer) << c.name;
        EXPECT_EQ(model->turns().activeEntry(), active) << c.name;
        EXPECT_EQ(model->sessionRoster().entries(), QList<SessionEntry>({active, other})) << c.name;
        ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
        late.wait();
    }
}

TEST_F(MentorTest, NewSessionsAndForksNeedAUsableAnswer)
{
    const SessionEntry active = entry("a", "Draft talk", "Essay", 1);
    struct Case {
        const char *name;
        bool fork;
        std::optional<JSONValue> answer;
        std::optional<QString> error;
        QString row;
    };
    // The notice for a new session whose answer holds no usable id.
    const QString noID = "system refused: Session refused — the engine returned no id.";
    const QString noFork = "system refused: Fork refused — the engine returned no new session.";
    // An id must be a non-empty string inside an object result. An error is a refusal for a new
    // session but a failure for a fork, which shows in the row's notice kind.
    const Case cases[] = {
        {"empty id", false, json(R"({"sessionId":""})"), {}, noID},
        {"number id", false, json(R"({"sessionId":5})"), {}, noID},
        {"not an object", false, json(R"("s1")"), {}, noID},
        {"no result", false, std::nullopt, {}, noID},
        {"error", false, {}, "-32000: busy", "system refused: Session refused — -32000: busy"},
        {"fork: empty id", true, json(R"({"sessionId":""})"), {}, noFork},
        {"fork: no id", true, json(R"({})"), {}, noFork},
        {"fork: error", true, {}, "-32000: busy", "system failed: Fork failed — -32000: busy"},
    };
    for (const Case &c : cases) {
        startManual({active});
        const QString method = c.fork ? "session/fork" : "session/new";
        Running<std::optional<SessionEntry>> command(c.fork ? model->turns().fork()
                                                            : model->turns().newSession("New Session", "Essay"));
        // Each case either fails the request with its error or answers it with its result, absent
        // results included.
        ASSERT_TRUE(c.error ? failWhenAsked(chat(), method, *c.error) : answerWhenAsked(chat(), method, c.answer));
        EXPECT_EQ(command.value(), std::nullopt) << c.name;
        // The notice goes to the active transcript, the only row there.
        EXPECT_EQ(rows("a"), QStringList({c.row})) << c.name;
        EXPECT_EQ(model->sessionRoster().entries(), QList<SessionEntry>({active})) << c.name;
        EXPECT_EQ(model->turns().activeEntry(), active) << c.name;
    }
}

TEST_F(MentorTest, NewSessionsAndForksGoFirstInTheSavedRoster)
{
    const SessionEntry source = entry("a", "Draft talk", "Essay", 1);
    startManual({source});

    Running<std::optional<SessionEntry>> fork(model->turns().fork());
    ASSERT_TRUE(answerWhenAsked(chat(), "session/fork", json(R"({"sessionId":"f1"})")));
    const std::optional<SessionEntry> forked = fork.value();
    ASSERT_TRUE(forked);
    // A fork names its source session in the parameters and waits 15 seconds.
    EXPECT_EQ(chat().requests.back().params, json(R"({"cwd":"/home/writer","mcpServers":[],"sessionId":"a"})"));
    EXPECT_EQ(chat().requests.back().timeout, std::chrono::seconds(15));
    EXPECT_EQ(forked->sessionID, "f1");
    // A fork takes its source's name with " (fork)" appended and its source's piece title.
    EXPECT_EQ(forked->name, "Draft talk (fork)");
    EXPECT_EQ(forked->pieceTitle, "Essay");

    Running<std::optional<SessionEntry>> fresh(model->turns().newSession("New Session", "Notes"));
    ASSERT_TRUE(answerWhenAsked(chat(), "session/new", json(R"({"sessionId":"n1"})")));
    const std::optional<SessionEntry> created = fresh.value();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "New Session");
    EXPECT_EQ(created->pieceTitle, "Notes");

    // Each new entry goes first, so the roster reads newest first: the new session, the fork, then
    // the source.
    EXPECT_EQ(model->sessionRoster().entries(), QList<SessionEntry>({*created, *forked, source}));
    EXPECT_EQ(MentorRoster::load(rosterDir()), model->sessionRoster().entries());
    EXPECT_EQ(model->turns().activeEntry(), created);
    EXPECT_EQ(rows("n1"), QStringList());
    EXPECT_EQ(rows("f1"), QStringList());
}

TEST_F(MentorTest, ResumeAcceptsEitherFormOfTheSessionID)
{
    const SessionEntry active = entry("a", "Draft talk", "Essay", 2);
    const SessionEntry old = entry("b", "Old draft", "Notes", 1);
    // The notice when the load's answer names no usable session.
    const QString unknown =
        "system refused: The engine does not know “Old draft” — its history is no longer on the engine.";
    struct Case {
        const char *name;
        std::optional<JSONValue> answer;
        std::optional<QString> error;
        std::optional<QString> notice; // none: loaded and shown
    };
    // A non-empty string sessionId at the top level is used first. A non-string one falls through
    // to _meta.hermes.sessionProvenance.acpSessionId. An empty string does not fall through and
    // counts as unknown. An error gives a failed notice, not a refused one.
    const Case cases[] = {
        {"top level", json(R"({"sessionId":"b"})"), {}, {}},
        {"provenance", json(R"({"_meta":{"hermes":{"sessionProvenance":{"acpSessionId":"b"}}}})"), {}, {}},
        {"number, then provenance",
         json(R"({"sessionId":5,"_meta":{"hermes":{"sessionProvenance":{"acpSessionId":"b"}}}})"),
         {},
         {}},
        {"empty top level first",
         json(R"({"sessionId":"","_meta":{"hermes":{"sessionProvenance":{"acpSessionId":"b"}}}})"),
         {},
         unknown},
        {"broken provenance", json(R"({"_meta":{"hermes":["sessionProvenance"]}})"), {}, unknown},
        {"empty object", json("{}"), {}, unknown},
        {"not an object", json(R"("b")"), {}, unknown},
        {"error", {}, "-32000: gone", "system failed: Resume failed — -32000: gone"},
    };
    for (const Case &c : cases) {
        startManual({active, old});
        Running<bool> resume(model->turns().resume(old));
        ASSERT_TRUE(asked(chat(), "session/load")) << c.name;
        // The replaying id is set while the load is outstanding and cleared once it ends, whatever
        // the outcome.
        EXPECT_EQ(model->turns().replayingSessionID(), "b");
        EXPECT_EQ(chat().requests.back().params, json(R"({"cwd":"/home/writer","mcpServers":[],"sessionId":"b"})"));
        EXPECT_EQ(chat().requests.back().timeout, std::chrono::minutes(30));
        // Replayed history becomes a row and stays even when the resume then fails.
        update(chat(), "b", chunk("agent_message_chunk", "an earlier reply"));
        ASSERT_TRUE(c.error ? chat().fail("session/load", *c.error) : chat().answer("session/load", c.answer));
        // The resume succeeds exactly when no notice is expected.
        EXPECT_EQ(resume.value(), !c.notice) << c.name;
        EXPECT_EQ(model->turns().replayingSessionID(), std::nullopt) << c.name;
        EXPECT_EQ(model->turns().activeEntry(), c.notice ? active : old) << c.name;
        QStringList expected = {"agent plain: an earlier reply"};
        if (c.notice)
            expected << *c.notice;
        EXPECT_EQ(rows("b"), expected) << c.name;
        EXPECT_EQ(model->sessionRoster().entries().size(), 2) << c.name;
    }
}

TEST_F(MentorTest, ASecondResumeWaitsForNoReplay)
{
    const SessionEntry active = entry("a", "Active", "Essay", 3);
    const SessionEntry first = entry("b", "First", "Notes", 2);
    const SessionEntry second = entry("c", "Second", "Other", 1);
    startManual({active, first, second});
    Running<bool> replay(model->turns().resume(first));
    ASSERT_TRUE(asked(chat(), "session/load"));
    // A second resume during a replay is refused at once. Its notice goes to the active
    // transcript, not the one replaying.
    EXPECT_FALSE(Running(model->turns().resume(second)).value());
    EXPECT_EQ(rows("a"), QStringList({"system refused: Resume refused — another session is loading."}));
    EXPECT_EQ(model->turns().replayingSessionID(), "b");
    // Only the first load was sent.
    EXPECT_EQ(chat().waiting("session/load"), 1);
    ASSERT_TRUE(chat().answer("session/load", json(R"({"sessionId":"b"})")));
    EXPECT_TRUE(replay.value());
    EXPECT_EQ(model->turns().activeEntry(), first);
}

TEST_F(MentorTest, BlankMessagesAreNotSent)
{
    startReady();
    // Empty and whitespace-only texts fail without a row, without streaming and without recording
    // a prompt.
    for (const char *text : {"", "   ", "\n\t \n"}) {
        EXPECT_EQ(Running(model->turns().send(text, std::nullopt)).value(), TurnOutcome::failed());
        EXPECT_EQ(rows("mentor-1"), QStringList());
        EXPECT_FALSE(model->turns().isStreaming());
    }
    EXPECT_EQ(model->turns().lastPrompt(), std::nullopt);
    EXPECT_FALSE(chat().requestMethods().contains("session/prompt"));
}

TEST_F(MentorTest, LabelledPromptsShowTheLabelAndSendTheWholeText)
{
    struct Case {
        const char *name;
        Command run;
        bool newSession;
        QString row;
        QString prompt;
    };
    // Each row is the label shown; the prompt is the text sent. A message is trimmed. Compact
    // shows "Compact…" and sends "/compress". Brainstorm first makes a session named Brainstorm,
    // then sends the kickoff.
    const Case cases[] = {
        {"message", [](MentorSessionModel &m) { return finished(m.turns().send("  hello there \n", std::nullopt)); },
         false, "user plain: hello there", "hello there"},
        {"compact", [](MentorSessionModel &m) { return ended(m.turns().compact()); }, false, "system plain: Compact…",
         "/compress"},
        {"brainstorm", [](MentorSessionModel &m) { return madeOne(m.turns().startBrainstorm("Essay")); }, true,
         "system plain: Brainstorm", MentorSessionModel::brainstormKickoff},
    };
    for (const Case &c : cases) {
        startManual({entry("a", "Draft talk", "Essay", 1)});
        Running<bool> run(c.run(*model));
        // Only brainstorm asks for a session, under the id "bs".
        if (c.newSession) {
            ASSERT_TRUE(answerWhenAsked(chat(), "session/new", json(R"({"sessionId":"bs"})")));
        }
        ASSERT_TRUE(asked(chat(), "session/prompt")) << c.name;
        const QString id = c.newSession ? "bs" : "a";
        EXPECT_EQ(chat().requests.back().params, promptParams(id, c.prompt)) << c.name;
        EXPECT_EQ(chat().requests.back().timeout, std::chrono::minutes(30));
        EXPECT_EQ(rows(id), QStringList({c.row})) << c.name;
        // lastPrompt holds the text sent, not the label.
        EXPECT_EQ(model->turns().lastPrompt(), c.prompt) << c.name;
        EXPECT_TRUE(model->turns().isStreaming());
        ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
        EXPECT_TRUE(run.value()) << c.name;
        EXPECT_FALSE(model->turns().isStreaming());
        if (c.newSession) {
            EXPECT_EQ(model->sessionRoster().entries().first().name, "Brainstorm");
            EXPECT_EQ(model->sessionRoster().entries().first().pieceTitle, "Essay");
            EXPECT_EQ(model->turns().activeEntry(), model->sessionRoster().entries().first());
        }
    }
    // Pins the kickoff's length, so any edit to its text shows up here.
    EXPECT_EQ(MentorSessionModel::brainstormKickoff.size(), 183);
}

TEST_F(MentorTest, CancelReachesTheEngineOfTheRunningTurn)
{
    startReady();
    // With no turn running, cancelling sends nothing.
    model->turns().cancelTurn();
    EXPECT_TRUE(chat().notified.empty()) << "no turn runs";

    Running<TurnOutcome> turn(model->turns().send("hi", std::nullopt));
    ASSERT_TRUE(asked(chat(), "session/prompt"));
    // Cancel is a session/cancel notification naming the turn's session. The turn ends only with
    // the prompt's answer.
    model->turns().cancelTurn();
    ASSERT_EQ(chat().notified.size(), 1u);
    EXPECT_EQ(chat().notified[0].method, "session/cancel");
    EXPECT_EQ(chat().notified[0].params, json(R"({"sessionId":"mentor-1"})"));
    EXPECT_TRUE(model->turns().isStreaming()) << "the answer ends the turn";
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"cancelled"})")));
    EXPECT_EQ(turn.value(), TurnOutcome::cancelled());
    EXPECT_EQ(rows("mentor-1"), QStringList({"user plain: hi"}));

    // Before the pass session exists only the request is recorded.
    Running<TurnOutcome> pass1(model->turns().runPass("pennora-pass1", "Pass 1", "Pass Pass 1 instruction", "Essay"));
    ASSERT_TRUE(
        spinUntil([&] { return model->chatEngine().host().oneShot() && oneShot().waiting("session/new") == 1; }));
    model->turns().cancelTurn();
    EXPECT_TRUE(model->turns().passCancelRequested());
    EXPECT_TRUE(oneShot().notified.empty());
    // Once the session arrives, the pass ends as cancelled without sending its prompt.
    ASSERT_TRUE(oneShot().answer("session/new", json(R"({"sessionId":"p1"})")));
    EXPECT_EQ(pass1.value(), TurnOutcome::cancelled());
    EXPECT_EQ(made.back()->requestMethods(), QStringList({"initialize", "session/new"})) << "no prompt sent";
    // Pass rows go under the fixed key "pass", and cancelling leaves one notice there.
    EXPECT_EQ(rows("pass"), QStringList({"system plain: Pass 1 cancelled."}));

    Running<TurnOutcome> pass2(model->turns().runPass("pennora-pass2", "Pass 2", "Pass Pass 2 instruction", "Essay"));
    ASSERT_TRUE(spinUntil([&] {
        return model->chatEngine().host().oneShot() && oneShot().answer("session/new", json(R"({"sessionId":"p2"})"));
    }));
    ASSERT_TRUE(asked(oneShot(), "session/prompt"));
    // Once the prompt is out, the cancel goes to the one-shot engine with its session id. The chat
    // engine gets nothing more.
    model->turns().cancelTurn();
    ASSERT_EQ(oneShot().notified.size(), 1u);
    EXPECT_EQ(oneShot().notified[0].params, json(R"({"sessionId":"p2"})"));
    ASSERT_TRUE(oneShot().answer("session/prompt", json(R"({"stopReason":"cancelled"})")));
    EXPECT_EQ(pass2.value(), TurnOutcome::cancelled());
    EXPECT_EQ(chat().notified.size(), 1u);
    EXPECT_FALSE(model->turns().passCancelRequested());
}

// --- Update routing --------------------------------------------------------------

TEST_F(MentorTest, LiveChunksGrowTheStreamingTexts)
{
    startReady();
    Running<TurnOutcome> turn(model->turns().send("hi", std::nullopt));
    ASSERT_TRUE(asked(chat(), "session/prompt"));
    // Live chunks go into the streaming texts, not rows. A user echo is ignored and a stranger's
    // chunk makes no transcript.
    update(chat(), "mentor-1", chunk("agent_message_chunk", "Hel"));
    update(chat(), "mentor-1", chunk("agent_thought_chunk", "Let me"));
    update(chat(), "mentor-1", chunk("agent_message_chunk", "lo"));
    update(chat(), "mentor-1", chunk("agent_thought_chunk", " think"));
    update(chat(), "mentor-1", chunk("user_message_chunk", "an echo of mine"));
    update(chat(), "stranger", chunk("agent_message_chunk", "not ours"));

    // Malformed notifications change nothing.
    const std::optional<JSONValue> ignored[] = {
        std::nullopt,
        json("{}"),
        json(R"({"sessionId":5,"update":{"sessionUpdate":"plan"}})"),
        json(R"({"sessionId":"mentor-1","update":"plan"})"),
        json(R"(["mentor-1"])"),
    };
    for (const std::optional<JSONValue> &params : ignored)
        model->turns().handleNotification("session/update", params);
    // Only session/update is routed, whatever the parameters.
    model->turns().handleNotification("session/other", updateParams("mentor-1", json(R"({"sessionUpdate":"plan"})")));

    EXPECT_EQ(model->turns().transcript("mentor-1")->streamingText, "Hello");
    EXPECT_EQ(model->turns().transcript("mentor-1")->streamingThought, "Let me think");
    EXPECT_EQ(rows("mentor-1"), QStringList({"user plain: hi"}));
    EXPECT_EQ(model->turns().transcript("stranger"), nullptr);
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    turn.wait();
}

TEST_F(MentorTest, ReplayedUpdatesBecomeRowsInTheirOrder)
{
    startManual({entry("a", "Active", "Essay", 2), entry("b", "Old", "Notes", 1)});
    Running<bool> resume(model->turns().resume(entry("b", "Old", "Notes", 1)));
    ASSERT_TRUE(asked(chat(), "session/load"));
    struct Case {
        JSONValue update;
        QString row;
    };
    // During a replay every update becomes a row at once, in order. A reply starting "Operation
    // interrupted:" becomes a system interrupted row, and a user text starting "Pass " becomes a
    // kickoff row. Content that is not an object gives an empty agent row. A missing or non-string
    // sessionUpdate is kept raw as "unknown", keys sorted.
    const Case cases[] = {
        {chunk("agent_message_chunk", "Hi"), "agent plain: Hi"},
        {chunk("agent_message_chunk", "Operation interrupted: stopped"),
         "system interrupted: Operation interrupted: stopped"},
        {chunk("agent_thought_chunk", "pondering"), "thought: pondering"},
        {chunk("user_message_chunk", "Pass Pass 1 — read for structure"),
         "system kickoff: Pass Pass 1 — read for structure"},
        {chunk("user_message_chunk", "What next?"), "user plain: What next?"},
        {json(R"({"sessionUpdate":"agent_message_chunk","content":"Hi"})"), "agent plain: "},
        {json(R"({"content":{"text":"x","type":"text"},"b":[2,1],"a":true})"),
         R"(raw unknown: {"a":true,"b":[2,1],"content":{"text":"x","type":"text"}})"},
        {json(R"({"sessionUpdate":5})"), R"(raw unknown: {"sessionUpdate":5})"},
        {json(R"({"sessionUpdate":"plan","entries":[]})"), R"(raw plan: {"entries":[],"sessionUpdate":"plan"})"},
    };
    QStringList expected;
    for (const Case &c : cases) {
        update(chat(), "b", c.update);
        expected << c.row;
    }
    ASSERT_TRUE(chat().answer("session/load", json(R"({"sessionId":"b"})")));
    EXPECT_TRUE(resume.value());
    EXPECT_EQ(rows("b"), expected);
    // A replay leaves nothing streaming.
    EXPECT_EQ(model->turns().transcript("b")->streamingText, "");
}

// --- Turns -----------------------------------------------------------------------

TEST_F(MentorTest, TurnOutcomesAndTheRowsTheyLeave)
{
    struct Case {
        const char *name;
        std::optional<JSONValue> answer;
        std::optional<QString> failure; // the prompt request fails with it
        bool crashFirst = false;        // the crash report comes before the failure
        TurnOutcome outcome;
        // notices sit between the prompt row and the rows flushed from the streamed thought and
        // reply.
        QStringList notices; // between the prompt row and the streamed rows
        QString thought = "thinking";
        QString reply = "The reply ";
    };
    const QStringList none;
    // A stop reason must be a non-empty string in an object result. Otherwise the turn fails
    // without a notice. A refusal adds an agent refused row. A failed request adds a
    // connection-lost notice, unless the crash was already reported.
    const Case cases[] = {
        {"end_turn", json(R"({"stopReason":"end_turn"})"), {}, false, TurnOutcome::ended("end_turn"), none},
        {"max_tokens", json(R"({"stopReason":"max_tokens"})"), {}, false, TurnOutcome::ended("max_tokens"), none},
        {"refusal",
         json(R"({"stopReason":"refusal"})"),
         {},
         false,
         TurnOutcome::ended("refusal"),
         {"agent refused: (refused the prompt)"}},
        {"cancelled", json(R"({"stopReason":"cancelled"})"), {}, false, TurnOutcome::cancelled(), none},
        {"empty object", json("{}"), {}, false, TurnOutcome::failed(), none},
        {"empty stop reason", json(R"({"stopReason":""})"), {}, false, TurnOutcome::failed(), none},
        {"number stop reason", json(R"({"stopReason":1})"), {}, false, TurnOutcome::failed(), none},
        {"not an object", json(R"("end_turn")"), {}, false, TurnOutcome::failed(), none},
        {"no result", std::nullopt, {}, false, TurnOutcome::failed(), none},
        {"request failed",
         {},
         "-32603: boom",
         false,
         TurnOutcome::failed(),
         {"agent connectionLost: connection lost — -32603: boom"}},
        {"failed after a crash", {}, "engine closed", true, TurnOutcome::failed(), none},
        {"interrupted reply",
         json(R"({"stopReason":"end_turn"})"),
         {},
         false,
         TurnOutcome::ended("end_turn"),
         none,
         "",
         "Operation interrupted: stopped"},
        {"nothing streamed",
         json(R"({"stopReason":"end_turn"})"),
         {},
         false,
         TurnOutcome::ended("end_turn"),
         none,
         "",
         ""},
    };
    for (const Case &c : cases) {
        // Each case gets its own folder and model, so the transcripts start empty.
        makeModel(home.filePath(c.name));
        startReady();
        Running<TurnOutcome> turn(model->turns().send("hi", std::nullopt));
        ASSERT_TRUE(asked(chat(), "session/prompt")) << c.name;
        if (!c.thought.isEmpty())
            update(chat(), "mentor-1", chunk("agent_thought_chunk", c.thought));
        if (!c.reply.isEmpty())
            update(chat(), "mentor-1", chunk("agent_message_chunk", c.reply));
        // The crash is seen first; the phase carries the turn's prompt "hi".
        if (c.crashFirst) {
            chat().crash();
            ASSERT_TRUE(spinUntil([&] { return model->chatEngine().phase() == Phase::crashed("hi"); })) << c.name;
        }
        ASSERT_TRUE(c.failure ? chat().fail("session/prompt", *c.failure) : chat().answer("session/prompt", c.answer));
        EXPECT_EQ(turn.value(), c.outcome) << c.name;

        // At the end of a turn the streamed thought and reply become rows after the notices.
        QStringList expected = QStringList{"user plain: hi"} + c.notices;
        if (!c.thought.isEmpty())
            expected << "thought: " + c.thought;
        // An interrupted reply is shown as a system interrupted row instead of an agent reply.
        if (c.reply.startsWith("Operation interrupted:"))
            expected << "system interrupted: " + c.reply;
        else if (!c.reply.isEmpty())
            expected << "agent plain: " + c.reply;
        EXPECT_EQ(rows("mentor-1"), expected) << c.name;
        EXPECT_EQ(model->turns().transcript("mentor-1")->streamingText, "") << c.name;
        EXPECT_EQ(model->turns().transcript("mentor-1")->streamingThought, "") << c.name;
        EXPECT_FALSE(model->turns().isStreaming()) << c.name;
        // lastPrompt is kept whatever the outcome.
        EXPECT_EQ(model->turns().lastPrompt(), "hi");
    }
}

// --- Passes and the Blind Read -------------------------------------------------

TEST_F(MentorTest, APassRunsOnAOneShotEngineUnderThePassKey)
{
    startReady();
    Running<TurnOutcome> pass(model->turns().runPass("pennora-pass1", "Pass 1", "Pass Pass 1 instruction", "Essay"));
    // The one-shot engine exists once the pass has started, and its session/new is waiting.
    ASSERT_TRUE(
        spinUntil([&] { return model->chatEngine().host().oneShot() && oneShot().waiting("session/new") == 1; }));
    const std::shared_ptr<FakeTransport> engine = made.back();
    // The pass runs on an engine of its own profile, not the chat engine.
    EXPECT_EQ(engine->profile, "pennora-pass1");
    EXPECT_EQ(engine->requests.back().params, json(R"({"cwd":"/home/writer","mcpServers":[]})"));
    EXPECT_EQ(engine->requests.back().timeout, std::chrono::seconds(15));
    // Even before the engine answers, the pass shows as the active entry "pass", named by label
    // and piece title.
    ASSERT_TRUE(model->turns().activeEntry());
    EXPECT_EQ(model->turns().activeEntry()->sessionID, "pass");
    EXPECT_EQ(model->turns().activeEntry()->name, "Pass 1 · Essay");
    EXPECT_EQ(model->turns().activeEntry()->pieceTitle, "Essay");
    EXPECT_TRUE(model->turns().isStreaming());
    // There is no wire id until session/new answers.
    EXPECT_EQ(model->turns().passWireID(), std::nullopt);

    ASSERT_TRUE(engine->answer("session/new", json(R"({"sessionId":"p1"})")));
    ASSERT_TRUE(asked(*engine, "session/prompt"));
    EXPECT_EQ(model->turns().passWireID(), "p1");
    EXPECT_EQ(engine->requests.back().params, promptParams("p1", "Pass Pass 1 instruction"));
    EXPECT_EQ(engine->requests.back().timeout, std::chrono::minutes(30));
    update(*engine, "p1", chunk("agent_thought_chunk", "reading"));
    // A tool call adds its card row at once, ahead of the streamed thought and reply, which become
    // rows only at the end.
    update(
        *engine, "p1",
        json(R"({"sessionUpdate":"tool_call","rawInput":{"piece_path":"p","cards":[{"pattern":"P","problem":"x"}]}})"));
    update(*engine, "p1", chunk("agent_message_chunk", "Verdict"));
    ASSERT_TRUE(engine->answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    EXPECT_EQ(pass.value(), TurnOutcome::ended("end_turn"));
    EXPECT_EQ(rows("pass"), QStringList({"system plain: Pass 1", "card: P / x /  / engine / proposed",
                                         "thought: reading", "agent plain: Verdict"}));
    // The pass engine is closed once and dropped from the host.
    EXPECT_EQ(engine->closes, 1);
    EXPECT_EQ(model->chatEngine().host().oneShot(), nullptr);
    EXPECT_EQ(model->turns().passWireID(), std::nullopt);
    EXPECT_FALSE(model->turns().passCancelRequested());
    EXPECT_FALSE(model->turns().isStreaming());
    EXPECT_EQ(model->turns().activeEntry()->sessionID, "pass");
    EXPECT_EQ(rows("mentor-1"), QStringList());

    // The pass transcript only shows.
    EXPECT_EQ(Running(model->turns().send("hi", std::nullopt)).value(), TurnOutcome::failed());
    EXPECT_EQ(rows("pass").last(),
              "system refused: Pick or start a session to chat — the pass transcript is read-only.");
    EXPECT_FALSE(chat().requestMethods().contains("session/prompt"));

    // A second Pass shows its rows only.
    Running<TurnOutcome> second(model->turns().runPass("pennora-pass2", "Pass 2", "Pass Pass 2 instruction", "Essay"));
    ASSERT_TRUE(spinUntil([&] {
        return model->chatEngine().host().oneShot() && oneShot().answer("session/new", json(R"({"sessionId":"p2"})"));
    }));
    ASSERT_TRUE(answerWhenAsked(*made.back(), "session/prompt", json(R"({"stopReason":"end_turn"})")));
    EXPECT_EQ(second.value(), TurnOutcome::ended("end_turn"));
    EXPECT_EQ(made.back()->profile, "pennora-pass2");
    // A second pass replaces the pass transcript's rows.
    EXPECT_EQ(rows("pass"), QStringList({"system plain: Pass 2"}));
}

TEST_F(MentorTest, PassFailuresLeaveOneNotice)
{
    Script refusing;
    refusing.initialize = FakeTransport::Initialize::error;
    Script unlaunchable;
    unlaunchable.launchError = "Permission denied";
    struct Case {
        const char *name;
        std::optional<Script> script;
        std::optional<JSONValue> newAnswer; // none: session/new is not reached
        std::optional<QString> newError;
        std::optional<QString> promptError;
        TurnOutcome outcome;
        QStringList rows;
    };
    // Each failure leaves one notice, or the label and a connection-lost notice when the prompt
    // itself fails. The session id check also rejects an empty id.
    const Case cases[] = {
        {"engine cannot start",
         unlaunchable,
         {},
         {},
         {},
         TurnOutcome::failed(),
         {"system failed: Pass 1 failed — spawn failed: Permission denied"}},
        {"handshake refused",
         refusing,
         {},
         {},
         {},
         TurnOutcome::failed(),
         {"system failed: Pass 1 failed — handshake failed: 7: refused"}},
        {"session/new fails",
         {},
         {},
         "-32000: no",
         {},
         TurnOutcome::failed(),
         {"system failed: Pass 1 failed — -32000: no"}},
        {"no session id",
         {},
         json(R"({"sessionId":""})"),
         {},
         {},
         TurnOutcome::failed(),
         {"system failed: Pass 1 failed — the engine refused a session."}},
        {"prompt fails",
         {},
         json(R"({"sessionId":"p1"})"),
         {},
         "-32603: lost",
         TurnOutcome::failed(),
         {"system plain: Pass 1", "agent connectionLost: connection lost — -32603: lost"}},
    };
    startReady();
    for (const Case &c : cases) {
        // Queued scripts apply to the pass engine, since only it is made during the case.
        if (c.script)
            scripts = {*c.script};
        Running<TurnOutcome> pass(
            model->turns().runPass("pennora-pass1", "Pass 1", "Pass Pass 1 instruction", "Essay"));
        if (c.newError) {
            ASSERT_TRUE(failWhenAsked(*made.back(), "session/new", *c.newError)) << c.name;
        } else if (c.newAnswer) {
            ASSERT_TRUE(answerWhenAsked(*made.back(), "session/new", *c.newAnswer)) << c.name;
        }
        if (c.promptError) {
            ASSERT_TRUE(failWhenAsked(*made.back(), "session/prompt", *c.promptError)) << c.name;
        }
        EXPECT_EQ(pass.value(), c.outcome) << c.name;
        EXPECT_EQ(rows("pass"), c.rows) << c.name;
        // Whatever failed, the pass engine is closed once and the pass state is cleared.
        EXPECT_EQ(made.back()->closes, 1) << c.name;
        EXPECT_EQ(model->turns().passWireID(), std::nullopt) << c.name;
        EXPECT_FALSE(model->turns().passCancelRequested()) << c.name;
        EXPECT_FALSE(model->turns().isStreaming()) << c.name;
    }
}

TEST_F(MentorTest, APassThatCannotStartChangesNothing)
{
    struct Case {
        const char *name;
        std::function<void()> setUp;
    };
    // Declared outside the table, so the turn begun in the third case can still be answered after
    // the loop.
    std::optional<Running<TurnOutcome>> turn;
    const Case cases[] = {
        {"engine not started", [] {}},
        {"no engine path",
         [this] {
             startReady();
             // Without a binary path a pass cannot launch an engine.
             model->chatEngine().setBinaryPath(std::nullopt);
         }},
        {"a chat turn streams",
         [&] {
             startReady();
             turn.emplace(model->turns().send("hi", std::nullopt));
             ASSERT_TRUE(asked(chat(), "session/prompt"));
         }},
    };
    for (const Case &c : cases) {
        makeModel(home.filePath(c.name));
        c.setUp();
        const std::size_t engines = made.size();
        const std::optional<SessionEntry> active = model->turns().activeEntry();
        const bool streaming = model->turns().isStreaming();
        Running<TurnOutcome> pass(
            model->turns().runPass("pennora-pass1", "Pass 1", "Pass Pass 1 instruction", "Essay"));
        // A pass that cannot start fails at once and changes nothing: no engine, no pass
        // transcript, the same active entry and streaming state.
        EXPECT_TRUE(pass.done()) << c.name;
        EXPECT_EQ(pass.value(), TurnOutcome::failed()) << c.name;
        EXPECT_EQ(made.size(), engines) << c.name;
        EXPECT_EQ(model->turns().transcript("pass"), nullptr) << c.name;
        EXPECT_EQ(model->turns().activeEntry(), active) << c.name;
        EXPECT_EQ(model->turns().isStreaming(), streaming) << c.name;
    }
    // chat() is the last model's engine, the one whose turn is still waiting.
    ASSERT_TRUE(chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})")));
    turn->wait();
}

TEST_F(MentorTest, TheBlindReadShowsItsKeyOnlyUnderAVerdict)
{
    const QString key = "A is the revision, B the original.";
    struct Case {
        const char *name;
        std::optional<JSONValue> answer;
        TurnOutcome outcome;
        QStringList rows;
    };
    // The key row is added only after an end_turn verdict. A refusal, a cancel or a missing stop
    // reason leaves the reply without it.
    const Case cases[] = {
        {"verdict",
         json(R"({"stopReason":"end_turn"})"),
         TurnOutcome::ended("end_turn"),
         {"system plain: Blind Read", "agent plain: A, because", "system plain: " + key}},
        {"refused",
         json(R"({"stopReason":"refusal"})"),
         TurnOutcome::ended("refusal"),
         {"system plain: Blind Read", "agent refused: (refused the prompt)", "agent plain: A, because"}},
        {"cancelled",
         json(R"({"stopReason":"cancelled"})"),
         TurnOutcome::cancelled(),
         {"system plain: Blind Read", "agent plain: A, because"}},
        {"no stop reason", json("{}"), TurnOutcome::failed(), {"system plain: Blind Read", "agent plain: A, because"}},
    };
    startReady();
    for (const Case &c : cases) {
        // Chat-profile engines would otherwise copy chatScript and answer session/new with
        // mentor-1.
        scripts = {Script()}; // the one-shot engine on the chat profile answers nothing by itself
        Running<TurnOutcome> read(model->turns().runBlindRead("Which reads better?", "Essay", key));
        ASSERT_TRUE(spinUntil([&] {
            return model->chatEngine().host().oneShot()
                   && oneShot().answer("session/new", json(R"({"sessionId":"br"})"));
        }));
        const std::shared_ptr<FakeTransport> engine = made.back();
        // The blind read runs on a one-shot engine of the chat profile.
        EXPECT_EQ(engine->profile, "pennora") << c.name;
        ASSERT_TRUE(asked(*engine, "session/prompt"));
        EXPECT_EQ(engine->requests.back().params, promptParams("br", "Which reads better?"));
        update(*engine, "br", chunk("agent_message_chunk", "A, because"));
        ASSERT_TRUE(engine->answer("session/prompt", c.answer));
        EXPECT_EQ(read.value(), c.outcome) << c.name;
        EXPECT_EQ(rows("pass"), c.rows) << c.name;
        EXPECT_EQ(model->turns().activeEntry()->name, "Blind Read · Essay");
    }
}

// --- Tool-call echoes --------------------------------------------------------------

TEST_F(MentorTest, ToolCallsBecomeRows)
{
    struct Case {
        const char *name;
        const char *update;
        QStringList rows;
    };
    // Notes that all have a url become pending note rows. One note without a url keeps the whole
    // call raw. Three cards leave one card row, the first one's, with its anchor quote. Raw JSON
    // has sorted keys. A call without a string title is named "tool call".
    const Case cases[] = {
        {"research notes",
         R"({"title":"submit_research_notes","rawInput":{"piece_path":"/p/Essay","notes":[
             {"title":"Source A","url":"https://a.example"},
             {"title":"Source B","url":"https://b.example","quote":"q","note":"n"}]}})",
         {"note: Source A https://a.example pending", "note: Source B https://b.example pending"}},
        {"a note without url",
         R"({"title":"submit_research_notes","rawInput":{"piece_path":"p","notes":[{"title":"T"}]}})",
         {R"(raw submit_research_notes: {"notes":[{"title":"T"}],"piece_path":"p"})"}},
        {"three cards",
         R"({"title":"submit_fix_cards","rawInput":{"piece_path":"p","cards":[
             {"pattern":"P1","problem":"x","anchor":{"quote":"q1"}},
             {"pattern":"P2","problem":"y"},{"pattern":"P3","problem":"z"}]}})",
         {"card: P1 / x / q1 / engine / proposed"}},
        {"nothing", R"({})", {"raw tool call: {}"}},
        {"some other tool",
         R"({"title":"lookup","rawInput":{"z":1,"a":{"y":2,"b":3}}})",
         {R"(raw lookup: {"a":{"b":3,"y":2},"z":1})"}},
        {"a bare string", R"({"title":7,"rawInput":"just text"})", {R"(raw tool call: "just text")"}},
        {"a bare number", R"({"rawInput":5})", {"raw tool call: 5"}},
    };
    startReady();
    for (const Case &c : cases) {
        const std::optional<JSONValue> update = JSONValue::parse(c.update);
        ASSERT_TRUE(update) << c.name;
        // The table's JSON lacks sessionUpdate, so it is added here to make each case a tool call.
        JSONValue::Object object = update->toObject();
        object.insert("sessionUpdate", "tool_call");
        const QString key = QString("key-%1").arg(c.name);
        // A plain row first creates the transcript, so the tool call's rows must follow it.
        model->turns().appendRow(SessionRow::notice("start", Kind::plain), key);
        model->turns().handleNotification("session/update", updateParams(key, object));
        EXPECT_EQ(rows(key), QStringList{"system plain: start"} + c.rows) << c.name;
    }
    // Echoed on its own, a call makes its transcript.
    model->turns().handleToolCall(json(R"({"rawInput":{"a":1}})"), "fresh");
    EXPECT_EQ(rows("fresh"), QStringList({R"(raw tool call: {"a":1})"}));
}

TEST_F(MentorTest, OnlyACandidateOfTheActiveTranscriptTakesADecision)
{
    startReady();
    const JSONValue notes = updateParams(
        "mentor-1",
        json(
            R"({"sessionUpdate":"tool_call","rawInput":{"piece_path":"p","notes":[{"title":"A","url":"u"},{"title":"B","url":"v"}]}})"));
    // Two note rows, at index 0 and 1, go to mentor-1; index 2 is plain text.
    model->turns().handleNotification("session/update", notes);
    model->turns().appendRow(SessionRow::notice("plain text", Kind::plain), "mentor-1");
    model->turns().handleToolCall(notes.member("update").value(), "elsewhere");
    const QList<SessionRow> before = model->turns().transcript("mentor-1")->rows;
    const QList<SessionRow> elsewhere = model->turns().transcript("elsewhere")->rows;
    QSignalSpy changed(&model->turns(), &engine::MentorTurns::rowChanged);

    // A plain row, a note in a transcript that is not active, and an unknown id are all ignored
    // and emit nothing.
    model->turns().setDisposition(before[2].id, Disposition::kept("x.md"));
    model->turns().setDisposition(elsewhere[0].id, Disposition::rejected());
    model->turns().setDisposition(QUuid::createUuid(), Disposition::rejected());
    EXPECT_EQ(model->turns().transcript("mentor-1")->rows, before);
    EXPECT_EQ(model->turns().transcript("elsewhere")->rows, elsewhere);
    EXPECT_EQ(changed.count(), 0);

    // The decision replaces the note's disposition in place, keeps its row id, and emits
    // rowChanged with the key and the row's index.
    model->turns().setDisposition(before[1].id, Disposition::kept("b.md"));
    EXPECT_EQ(rows("mentor-1"), QStringList({"note: A u pending", "note: B v kept b.md", "system plain: plain text"}));
    EXPECT_EQ(model->turns().transcript("mentor-1")->rows[1].id, before[1].id);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "mentor-1");
    EXPECT_EQ(changed[0][1].toLongLong(), 1);
    EXPECT_NE(before[0].id, before[1].id);

    // Once another entry is active, mentor-1's notes take no decisions.
    model->turns().activate(entry("other", "Other", std::nullopt, 0));
    model->turns().setDisposition(before[0].id, Disposition::rejected());
    EXPECT_EQ(rows("mentor-1").first(), "note: A u pending");
}

TEST(SessionRow, LastAgentTextIsTheNewestNonBlankReply)
{
    const auto agent = [](const QString &text) {
        return SessionRow::make(SessionRow::text(text, Speaker::agent, Kind::plain));
    };
    struct Case {
        QList<SessionRow> rows;
        std::optional<QString> text;
    };
    // The newest agent plain row with non-blank text wins, trimmed. Thoughts, notices, user rows,
    // refused replies and interrupted replies are skipped. No match, or no rows, gives nothing.
    const Case cases[] = {
        {{agent("first"), agent("  Final reply \n"), SessionRow::make(SessionRow::Thought{"t"}),
          SessionRow::make(SessionRow::notice("Resume refused — x", Kind::refused))},
         "Final reply"},
        {{agent("real"), agent("  \n ")}, "real"},
        {{agent("   ")}, std::nullopt},
        {{SessionRow::make(SessionRow::text("mine", Speaker::user, Kind::plain)),
          SessionRow::make(SessionRow::text("(refused the prompt)", Speaker::agent, Kind::refused)),
          SessionRow::make(SessionRow::agentReply("Operation interrupted: x"))},
         std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SessionRow::lastAgentText(c.rows), c.text);
}

// --- Notifications -----------------------------------------------------------------

TEST_F(MentorTest, ObserversHearOnlyRealChanges)
{
    startReady();
    // The model and each of its parts.
    SignalLog log({model.get(), &model->chatEngine(), &model->turns(), &model->sessionRoster()});
    // The same path is still handed to the host.
    model->chatEngine().host().binaryPath = "/elsewhere";
    model->chatEngine().setBinaryPath("hermes");
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_EQ(model->chatEngine().host().binaryPath, "hermes");

    struct Case {
        const char *name;
        std::function<void()> act;
        QStringList emitted;
    };
    // A same-value setter emits nothing. A chunk for no transcript emits nothing. A second crash
    // emits nothing because the phase is already crashed.
    const Case cases[] = {
        {"new engine path", [this] { model->chatEngine().setBinaryPath("/opt/hermes"); }, {"binaryPathChanged"}},
        {"same portal path", [this] { model->setPortalAuthPath(model->portalAuthPath()); }, {}},
        {"cwd provider", [this] { model->setCwdProvider([] { return QString("/"); }); }, {"cwdProviderChanged"}},
        {"a streamed chunk",
         [this] { update(chat(), "mentor-1", chunk("agent_message_chunk", "x")); },
         {"streamingChanged"}},
        {"a chunk for no transcript", [this] { update(chat(), "nobody", chunk("agent_message_chunk", "x")); }, {}},
        {"a stderr line", [this] { model->chatEngine().appendStderrLine("warn"); }, {"stderrTailChanged"}},
        {"a crash", [this] { model->chatEngine().engineDidCrash(); }, {"phaseChanged"}},
        {"a second crash", [this] { model->chatEngine().engineDidCrash(); }, {}},
    };
    for (const Case &c : cases) {
        c.act();
        // take() also clears the spies, so each case sees only its own signals.
        EXPECT_EQ(log.take(), c.emitted) << c.name;
    }
    EXPECT_EQ(model->chatEngine().host().binaryPath, "/opt/hermes");
}

} // namespace
