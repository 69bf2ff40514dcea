// The mentor model end to end: its host starts the real engine connection on
// the stand-in engine, so every request, answer and streamed update crosses a
// real pipe and the event loop as it does in the application.
#include "engine/mentorsessionmodel.h"
#include "engine/passinstructions.h"
#include "review/fixcardstore.h"

#include "fakehermesscenario.h"
#include "faketransport.h"
#include "testenv.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <ostream>

using engine::EngineHost;
using engine::MentorRoster;
using engine::MentorSessionModel;
using engine::SessionEntry;
using engine::SessionRow;
using engine::TurnOutcome;
using testsupport::FakeHermesScenario;
using testsupport::processGone;
using testsupport::spinUntil;
using Phase = MentorSessionModel::Phase;

namespace engine {

// Lets GoogleTest print outcomes in failure messages; it is found by argument-dependent lookup
// because it sits in the outcome's namespace. The name table is indexed by the case's integer
// value, so it must list the cases in their declaration order.
void PrintTo(const TurnOutcome &outcome, std::ostream *os)
{
    static const char *const names[] = {"ended", "cancelled", "failed"};
    *os << names[int(outcome.which)];
    // Only an ended outcome carries a stop reason, so ended("end_turn") prints as
    // ended("end_turn") while the other cases print their bare name.
    if (outcome.which == TurnOutcome::Case::ended)
        *os << "(\"" << outcome.stopReason.toStdString() << "\")";
}

// Prints a phase the same way as an outcome, with its table in the order of the phase's cases. A
// last prompt is appended when one is held, so a crash after sending "Go" prints as crashed("Go").
void PrintTo(const MentorSessionModel::Phase &phase, std::ostream *os)
{
    static const char *const names[] = {"crashed", "idle", "starting", "ready"};
    *os << names[int(phase.which())];
    if (phase.lastPrompt())
        *os << "(\"" << phase.lastPrompt()->toStdString() << "\")";
}

// Prints a roster entry as {id, "name", title}, with "no piece" when the entry has no piece title.
void PrintTo(const SessionEntry &entry, std::ostream *os)
{
    *os << "{" << entry.sessionID.toStdString() << ", \"" << entry.name.toStdString() << "\", "
        << (entry.pieceTitle ? entry.pieceTitle->toStdString() : std::string("no piece")) << "}";
}

} // namespace engine

namespace {

// The working directory every session is opened with: the model's cwd provider returns it, and
// sessionParams expects it in each session request.
const QString kCwd = QStringLiteral("/pieces/essay");

// The params of one session/update notification.
QJsonObject update(const QString &session, const QString &kind, QJsonObject fields = {})
{
    // The kind goes inside the update object beside its own fields, not at the top of the params.
    fields.insert("sessionUpdate", kind);
    return QJsonObject{{"sessionId", session}, {"update", fields}};
}

QJsonObject chunk(const QString &session, const QString &kind, const QString &text)
{
    // Wraps the text in a single text content block, the shape used by message and thought chunks.
    return update(session, kind, {{"content", QJsonObject{{"type", "text"}, {"text", text}}}});
}

QJsonObject toolCall(const QString &session, const QJsonObject &fields)
{
    // A tool call carries only the given fields, so an empty object yields a call with neither
    // title nor raw input.
    return update(session, "tool_call", fields);
}

// An answer of the table, sending updates first.
QJsonObject answer(const QJsonObject &result, const QJsonArray &updates = {})
{
    return QJsonObject{{"result", result}, {"updates", updates}};
}

QJsonObject expect(const QString &method)
{
    return QJsonObject{{"expect", method}};
}

QJsonObject reply(const QJsonObject &result)
{
    // A script step that sends result as an answer. In the cancel test it answers the running
    // prompt once the cancel has arrived.
    return QJsonObject{{"reply", result}};
}

QJsonObject sendUpdate(const QJsonObject &params)
{
    // Unlike the updates of an answer, this JSON-RPC 2.0 notification is sent at its own place in
    // the script, between other steps.
    return QJsonObject{{"send", QJsonObject{{"jsonrpc", "2.0"}, {"method", "session/update"}, {"params", params}}}};
}

QJsonObject sessionID(const QString &id)
{
    return QJsonObject{{"sessionId", id}};
}

// An engine session: its steps, then answers from the table, the handshake
// included.
QJsonObject engineSession(QJsonObject answers, const QJsonArray &steps = {})
{
    // Every scripted engine answers the handshake, and the version given here is what
    // engineVersion() reports after start.
    answers.insert("initialize", answer(QJsonObject{{"agentInfo", QJsonObject{{"version", "0.5.1"}}}}));
    // Scripted steps are consumed in order; methods they do not cover fall back to the answers
    // table.
    return QJsonObject{{"answers", answers}, {"steps", steps}};
}

QJsonObject chatOnly(const QJsonObject &session)
{
    // Only the "pennora" profile is defined, which is the one the chat engine is started with
    // ("acp -p pennora").
    return QJsonObject{{"profiles", QJsonObject{{"pennora", session}}}};
}

// Flattens a row to one comparable string, so transcripts can be checked as string lists.
QString describe(const SessionRow &row)
{
    // Both tables are indexed by the enum's integer value and must follow the declaration order of
    // the speaker and notice cases.
    static const char *const speakers[] = {"agent", "user", "system"};
    static const char *const notices[] = {"refused", "interrupted", "connectionLost", "kickoff", "failed", "plain"};
    if (const auto *text = std::get_if<SessionRow::Text>(&row.content))
        return QStringLiteral("%1 %2: %3").arg(speakers[int(text->speaker)], notices[int(text->notice)], text->text);
    if (const auto *thought = std::get_if<SessionRow::Thought>(&row.content))
        return "thought: " + thought->text;
    // Fields are joined with " | ", so an empty field shows as "|  |". For example, a card with no
    // diagnostic question reads "Too many maybes |  | Commit".
    if (const auto *card = std::get_if<review::FixCard>(&row.content))
        return QStringList{"card: " + card->pattern, card->problem, card->diagnosticQuestion, card->fix, card->anchor,
                           card->provenance,         card->status}
            .join(" | ");
    // The disposition is reduced to "pending" or "decided", which is all the tests distinguish.
    if (const auto *note = std::get_if<review::ResearchCandidate>(&row.content))
        return QStringList{"note: " + note->piecePath,
                           note->title,
                           note->url,
                           note->quote,
                           note->note,
                           note->disposition == review::ResearchCandidate::Disposition::pending() ? "pending"
                                                                                                  : "decided"}
            .join(" | ");
    // Raw is the only alternative left. Any other alternative reaching this line makes std::get
    // throw std::bad_variant_access and fails the test.
    const auto &raw = std::get<SessionRow::Raw>(row.content);
    // The JSON comes out as the model stored it; the expectations show it compact, with its keys
    // in sorted order.
    return QStringLiteral("raw %1: %2").arg(raw.kind, raw.json);
}

// A mentor whose host runs the stand-in, with its roster in a temporary
// folder. Its end checks that no stand-in outlives the model.
class MentorOnStandIn {
public:
    // The folder member is declared before the fake, so the temporary directory already exists
    // when the roster is saved into it.
    explicit MentorOnStandIn(const QJsonObject &scenario, const QList<SessionEntry> &roster = {}) : fake(scenario)
    {
        // With an empty roster no sessions.json is written, so the model starts with no saved
        // sessions.
        if (!roster.isEmpty())
            MentorRoster::save(roster, folder.path());
        // The host is built here and moved into the model, which then owns it and the engine
        // processes it starts.
        auto host = std::make_unique<EngineHost>();
        // The host reports no recorded version.
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        model = std::make_unique<MentorSessionModel>(std::move(host), testsupport::fakeHermesBinary(), folder.path());
        model->setCwdProvider([] { return kCwd; });
    }
    // The checks run in the destructor body, before the members are destroyed. That is why the
    // model is reset explicitly first, so its engines are shut down before their processes are
    // checked.
    ~MentorOnStandIn()
    {
        model.reset();
        for (const QJsonObject &run : fake.events("run")) {
            const qint64 pid = run.value("pid").toInteger();
            // Spins the event loop until the process is gone, then reports any pid that outlived
            // the model.
            EXPECT_TRUE(spinUntil([pid] { return processGone(pid); })) << "a stand-in outlived the model: " << pid;
        }
    }

    void start()
    {
        // Blocks on the coroutine while the event loop runs, so the handshake and session setup
        // finish before the phase is checked.
        QCoro::waitFor(model->chatEngine().start());
        // On failure the engine's stderr tail is shown. Because this is an ASSERT inside a void
        // helper, it only returns from start() and the calling test goes on.
        ASSERT_EQ(model->chatEngine().phase(), Phase::ready())
            << model->chatEngine().stderrTail().join('\n').toStdString();
    }

    // The command lines the stand-in was started with, in order.
    QStringList runs() const
    {
        // Each run's arguments are joined with spaces, so the chat engine shows as "acp -p
        // pennora".
        QStringList out;
        for (const QJsonObject &run : fake.events("run"))
            out << run.value("args").toVariant().toStringList().join(' ');
        return out;
    }
    // value(index) yields an empty object for an index out of range, which gives pid 0.
    qint64 pidOfRun(qsizetype index) const { return fake.events("run").value(index).value("pid").toInteger(); }

    // The params of every message of method the engines of profile read.
    QList<QJsonObject> received(const QString &method, const QString &profile = QString()) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &message : fake.receivedMessages(profile))
            if (message.value("method").toString() == method)
                out << message.value("params").toObject();
        return out;
    }

    // Gives an empty list when the model holds no transcript for the key.
    QStringList rows(const QString &key) const
    {
        QStringList out;
        if (const MentorSessionModel::SessionTranscript *transcript = model->turns().transcript(key))
            for (const SessionRow &row : transcript->rows)
                out << describe(row);
        return out;
    }

    // Reads the roster back from disk, so tests can compare what was saved with what the model
    // holds. A missing or undecodable file gives an empty list.
    QList<SessionEntry> savedRoster() const
    {
        return MentorRoster::decode(testsupport::readFile(rosterFile())).value_or(QList<SessionEntry>());
    }
    // The roster file's name within the folder, as read by savedRoster and checked for its
    // permissions.
    QString rosterFile() const { return QDir(folder.path()).filePath("sessions.json"); }

    // Owns the roster folder, which is removed with the fixture.
    QTemporaryDir folder;
    FakeHermesScenario fake;
    std::unique_ptr<MentorSessionModel> model;
};

// The expected params of session/new, fork and load. The session id is added only when one is
// given, so sessionParams() matches a new session and sessionParams("s-1") matches a fork of s-1.
QJsonObject sessionParams(const QString &session = QString())
{
    QJsonObject params{{"cwd", kCwd}, {"mcpServers", QJsonArray()}};
    if (!session.isEmpty())
        params.insert("sessionId", session);
    return params;
}

// The expected params of session/prompt: the session id and the text as a single text block.
QJsonObject promptParams(const QString &session, const QString &text)
{
    return QJsonObject{{"sessionId", session}, {"prompt", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}};
}

// Starting with no roster creates one unnamed-piece "Mentor" session. A fork then adds "Mentor
// (fork)" ahead of it, and each change is saved at once.
TEST(MentorStandIn, NewAndForkedSessionsJoinTheSavedRoster)
{
    MentorOnStandIn s(chatOnly(
        engineSession({{"session/new", answer(sessionID("s-1"))}, {"session/fork", answer(sessionID("s-2"))}})));
    s.start();
    // Exactly one engine is started, on the chat profile.
    EXPECT_EQ(s.runs(), QStringList{"acp -p pennora"});
    EXPECT_EQ(s.model->chatEngine().engineVersion(), "0.5.1");
    EXPECT_EQ(s.received("session/new"), QList<QJsonObject>{sessionParams()});
    ASSERT_EQ(s.model->sessionRoster().entries().size(), 1);
    const SessionEntry mentor = s.model->sessionRoster().entries().first();
    EXPECT_EQ(mentor.sessionID, "s-1");
    EXPECT_EQ(mentor.name, "Mentor");
    EXPECT_EQ(mentor.pieceTitle, std::nullopt);
    EXPECT_EQ(s.model->turns().activeEntry(), mentor);
    EXPECT_EQ(s.savedRoster(), s.model->sessionRoster().entries());
    // Owner read and write only.
    EXPECT_EQ(testsupport::modeOf(s.rosterFile()), 0600u);

    // The fork request carries the active session's id, as the next check shows.
    const std::optional<SessionEntry> fork = QCoro::waitFor(s.model->turns().fork());
    ASSERT_TRUE(fork);
    EXPECT_EQ(s.received("session/fork"), QList<QJsonObject>{sessionParams("s-1")});
    EXPECT_EQ(fork->sessionID, "s-2");
    EXPECT_EQ(fork->name, "Mentor (fork)");
    // The newest entry comes first: the fork precedes the session it was forked from.
    EXPECT_EQ(s.model->sessionRoster().entries(), (QList<SessionEntry>{*fork, mentor}));
    EXPECT_EQ(s.model->turns().activeEntry(), fork);
    EXPECT_EQ(s.savedRoster(), s.model->sessionRoster().entries());
}

// With two saved sessions the newer one, s-old (1700000000 against 1600000000 seconds), is loaded
// at start, and its history is replayed into rows in the order the engine streamed it.
TEST(MentorStandIn, StartReplaysTheNewestSessionInTheEnginesOrder)
{
    // Mixes in another session's chunk, which must be dropped. Two agent texts are chosen by their
    // prefixes ("Operation interrupted", "Pass ") to become system rows.
    const QJsonArray history{
        chunk("s-old", "user_message_chunk", "What now?"),
        chunk("s-old", "agent_thought_chunk", "Considering"),
        chunk("s-old", "agent_message_chunk", "Tighten the opening."),
        chunk("s-other", "agent_message_chunk", "not ours"),
        chunk("s-old", "agent_message_chunk", "Operation interrupted: stopped"),
        chunk("s-old", "user_message_chunk", "Pass Pass 1: read the draft"),
        toolCall("s-old", {{"title", "lint"}, {"rawInput", QJsonObject{{"b", QJsonArray{2}}, {"a", 1}}}}),
    };
    // The tool call's raw input comes back with its keys sorted: b then a becomes {"a":1,"b":[2]}.
    const QStringList replayed{
        "user plain: What now?",
        "thought: Considering",
        "agent plain: Tighten the opening.",
        "system interrupted: Operation interrupted: stopped",
        "system kickoff: Pass Pass 1: read the draft",
        R"(raw lint: {"a":1,"b":[2]})",
    };
    struct Case {
        const char *name;
        QJsonObject answer;
        QStringList extraRows;
    };
    // Three load answers: a plain session id, the id under _meta provenance, and neither. Only the
    // last one appends a refused system row after the replay, naming the entry's piece title.
    const Case cases[] = {
        {"session id", sessionID("s-old"), {}},
        {"provenance",
         QJsonObject{{"_meta", QJsonObject{{"hermes", QJsonObject{{"sessionProvenance",
                                                                   QJsonObject{{"acpSessionId", "s-old"}}}}}}}},
         {}},
        {"no proof",
         QJsonObject{},
         {"system refused: The engine does not know “Essay” — its history is no longer on the engine."}},
    };
    // The timestamps decide which entry is newest, and the roster must be left unchanged by the
    // load.
    const QList<SessionEntry> roster{
        {"s-old", "Essay", QString("Essay"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
        {"s-older", "Mentor", std::nullopt, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC)},
    };
    for (const Case &c : cases) {
        MentorOnStandIn s(chatOnly(engineSession({{"session/load", answer(c.answer, history)}})), roster);
        s.start();
        EXPECT_EQ(s.received("session/load"), QList<QJsonObject>{sessionParams("s-old")}) << c.name;
        EXPECT_EQ(s.model->turns().activeEntry(), roster.first()) << c.name;
        // Replay is over once the load has answered, so no session is still marked as replaying.
        EXPECT_EQ(s.model->turns().replayingSessionID(), std::nullopt) << c.name;
        EXPECT_EQ(s.rows("s-old"), replayed + c.extraRows) << c.name;
        EXPECT_EQ(s.model->turns().transcript("s-other"), nullptr) << c.name;
        EXPECT_EQ(s.model->sessionRoster().entries(), roster) << c.name;
    }
}

TEST(MentorStandIn, PromptsReachTheEngineWholeAndTheirRepliesBecomeRows)
{
    struct Case {
        const char *name;
        std::function<void(MentorSessionModel &)> act;
        QString session;
        QString prompt;
        QString promptRow;
    };
    // Three ways to start a turn. A send trims surrounding whitespace, " What about the ending?\n"
    // reaching the engine as "What about the ending?". Compact sends "/compress" under a
    // "Compact…" row. A brainstorm opens a new session, s-2, tied to the piece and sends the
    // kickoff text.
    const Case cases[] = {
        {"send",
         [](MentorSessionModel &m) {
             EXPECT_EQ(QCoro::waitFor(m.turns().send(" What about the ending?\n", std::nullopt)),
                       TurnOutcome::ended("end_turn"));
         },
         "s-1", "What about the ending?", "user plain: What about the ending?"},
        {"compact", [](MentorSessionModel &m) { QCoro::waitFor(m.turns().compact()); }, "s-1", "/compress",
         "system plain: Compact…"},
        {"brainstorm",
         [](MentorSessionModel &m) {
             const std::optional<SessionEntry> entry = QCoro::waitFor(m.turns().startBrainstorm(QString("Essay")));
             ASSERT_TRUE(entry);
             EXPECT_EQ(entry->name, "Brainstorm");
             EXPECT_EQ(entry->pieceTitle, "Essay");
             EXPECT_EQ(m.sessionRoster().entries().first(), *entry);
         },
         "s-2", MentorSessionModel::brainstormKickoff, "system plain: Brainstorm"},
    };
    for (const Case &c : cases) {
        // Thought and message fragments interleave. Each kind is joined on its own, "Weigh" +
        // "ing." giving "Weighing." and "Try " + "this." giving "Try this.", and the thought row
        // lands before the message row.
        const QJsonArray stream{
            chunk(c.session, "agent_thought_chunk", "Weigh"),
            chunk(c.session, "agent_message_chunk", "Try "),
            chunk(c.session, "agent_thought_chunk", "ing."),
            chunk(c.session, "agent_message_chunk", "this."),
        };
        // The second session/new reply, s-2, is used only by the brainstorm case.
        const QJsonArray sessions{expect("session/new"), reply(sessionID("s-1")), expect("session/new"),
                                  reply(sessionID("s-2"))};
        MentorOnStandIn s(chatOnly(
            engineSession({{"session/prompt", answer(QJsonObject{{"stopReason", "end_turn"}}, stream)}}, sessions)));
        s.start();
        c.act(*s.model);
        EXPECT_EQ(s.received("session/prompt"), QList<QJsonObject>{promptParams(c.session, c.prompt)}) << c.name;
        EXPECT_EQ(s.model->turns().activeEntry()->sessionID, c.session) << c.name;
        EXPECT_EQ(s.rows(c.session), (QStringList{c.promptRow, "thought: Weighing.", "agent plain: Try this."}))
            << c.name;
        // Once the turn ends, the streaming buffers have been moved into rows and are empty.
        EXPECT_TRUE(s.model->turns().transcript(c.session)->streamingText.isEmpty()) << c.name;
        EXPECT_TRUE(s.model->turns().transcript(c.session)->streamingThought.isEmpty()) << c.name;
        EXPECT_FALSE(s.model->turns().isStreaming()) << c.name;
        // The stored last prompt is the trimmed text that was sent, not the raw input.
        EXPECT_EQ(s.model->turns().lastPrompt(), c.prompt) << c.name;
    }
}

TEST(MentorStandIn, CancelReachesTheEngineForTheRunningTurn)
{
    // The script sends half a reply and then stalls until session/cancel arrives, so the turn is
    // still running when it is cancelled.
    MentorOnStandIn s(chatOnly(
        engineSession({}, QJsonArray{expect("session/new"), reply(sessionID("s-1")), expect("session/prompt"),
                                     sendUpdate(chunk("s-1", "agent_message_chunk", "Half a th")),
                                     expect("session/cancel"), reply(QJsonObject{{"stopReason", "cancelled"}})})));
    s.start();
    // Keeps the send running while the test goes on; value() later gives its outcome.
    testsupport::Running<TurnOutcome> turn(s.model->turns().send("Write on", std::nullopt));
    // Cancelling before the prompt has reached the engine would test a different path, so the test
    // waits for the prompt first.
    ASSERT_TRUE(spinUntil([&] { return !s.received("session/prompt").isEmpty(); }));
    EXPECT_TRUE(s.model->turns().isStreaming());
    s.model->turns().cancelTurn();
    EXPECT_EQ(turn.value(), TurnOutcome::cancelled());
    EXPECT_EQ(s.received("session/cancel"), QList<QJsonObject>{sessionID("s-1")});
    // The partial text streamed before the cancel is kept as an agent row.
    EXPECT_EQ(s.rows("s-1"), (QStringList{"user plain: Write on", "agent plain: Half a th"}));
    EXPECT_FALSE(s.model->turns().isStreaming());
}

TEST(MentorStandIn, TurnOutcomes)
{
    struct Case {
        const char *name;
        QJsonArray end; // the steps that end the turn
        TurnOutcome outcome;
        QStringList notice;
        bool crashes = false;
    };
    // Builds the single step that answers the prompt with the given stop reason, of any JSON type.
    const auto stop = [](const QJsonValue &reason) { return QJsonArray{reply(QJsonObject{{"stopReason", reason}})}; };
    // Only end_turn, refusal and cancelled are understood. A missing, numeric or empty stop reason
    // fails the turn with no notice. A refusal or an error answer adds a notice row, the error
    // reading "connection lost — code: message".
    const Case cases[] = {
        {"end_turn", stop("end_turn"), TurnOutcome::ended("end_turn"), {}},
        {"refusal", stop("refusal"), TurnOutcome::ended("refusal"), {"agent refused: (refused the prompt)"}},
        {"cancelled", stop("cancelled"), TurnOutcome::cancelled(), {}},
        {"no stop reason", {reply(QJsonObject())}, TurnOutcome::failed(), {}},
        {"numeric stop reason", stop(5), TurnOutcome::failed(), {}},
        {"empty stop reason", stop(""), TurnOutcome::failed(), {}},
        {"error answer",
         {QJsonObject{{"replyError", QJsonObject{{"code", -32000}, {"message", "overloaded"}}}}},
         TurnOutcome::failed(),
         {"agent connectionLost: connection lost — -32000: overloaded"}},
        // It exits once the model holds the streamed text: an exit may be
        // reported before output still unread.
        {"engine exits", {expect("test/go"), QJsonObject{{"exit", 1}}}, TurnOutcome::failed(), {}, true},
    };
    for (const Case &c : cases) {
        // Every case streams "Partial" before its ending steps, to show the partial text is kept
        // whatever the outcome.
        QJsonArray steps{expect("session/new"), reply(sessionID("s-1")), expect("session/prompt"),
                         sendUpdate(chunk("s-1", "agent_message_chunk", "Partial"))};
        for (const QJsonValue &step : c.end)
            steps.append(step);
        MentorOnStandIn s(chatOnly(engineSession({}, steps)));
        s.start();
        testsupport::Running<TurnOutcome> turn(s.model->turns().send("Go", std::nullopt));
        // The exit is triggered only once the partial text sits in the streaming buffer, by a
        // test/go notification on the host's chat connection.
        if (c.crashes) {
            ASSERT_TRUE(spinUntil([&] { return s.model->turns().transcript("s-1")->streamingText == "Partial"; }));
            s.model->chatEngine().host().chat()->notify("test/go", std::nullopt);
        }
        EXPECT_EQ(turn.value(), c.outcome) << c.name;
        QStringList rows = s.rows("s-1");
        if (c.crashes) {
            // The crash report and the failed request race; either may tell.
            EXPECT_TRUE(spinUntil([&] { return s.model->chatEngine().phase() == Phase::crashed(QString("Go")); }));
            // A connection-lost row appears only when the failed request wins the race, so it is
            // dropped here to let both orders pass.
            if (rows.size() == 3 && rows[1].startsWith("agent connectionLost: connection lost — "))
                rows.removeAt(1);
        }
        // Any notice row comes between the user's row and the kept partial text.
        EXPECT_EQ(rows, QStringList{"user plain: Go"} + c.notice + QStringList{"agent plain: Partial"}) << c.name;
        EXPECT_FALSE(s.model->turns().isStreaming()) << c.name;
    }
}

QJsonObject passEngine(const QJsonObject &promptAnswer)
{
    // A pass engine that opens session p-1 and answers its prompt as given.
    return engineSession({{"session/new", answer(sessionID("p-1"))}, {"session/prompt", promptAnswer}});
}

TEST(MentorStandIn, PassRunsOnItsOwnEngineAndStreamsIntoThePassTranscript)
{
    const QJsonArray stream{
        chunk("p-1", "agent_thought_chunk", "Scanning."),
        chunk("p-1", "agent_message_chunk", "Cut "),
        chunk("p-1", "agent_message_chunk", "the adverbs."),
    };
    // The chat engine only opens s-1; the pass runs on a second profile with its own process.
    const QJsonObject chat = engineSession({{"session/new", answer(sessionID("s-1"))}});
    MentorOnStandIn s(QJsonObject{
        {"profiles",
         QJsonObject{{"pennora", chat},
                     {"pennora-pass1", passEngine(answer(QJsonObject{{"stopReason", "end_turn"}}, stream))}}}});
    s.start();
    const QString instruction = "Pass Pass 1: mark every hedge";
    // Takes the pass's profile, display name, instruction and piece title; the instruction is sent
    // as the prompt unchanged.
    EXPECT_EQ(QCoro::waitFor(s.model->turns().runPass("pennora-pass1", "Pass 1", instruction, "Essay")),
              TurnOutcome::ended("end_turn"));

    EXPECT_EQ(s.runs(), (QStringList{"acp -p pennora", "acp -p pennora-pass1"}));
    EXPECT_EQ(s.received("session/new", "pennora-pass1"), QList<QJsonObject>{sessionParams()});
    EXPECT_EQ(s.received("session/prompt", "pennora-pass1"), QList<QJsonObject>{promptParams("p-1", instruction)});
    // Pass rows are kept under the "pass" key, not under the engine's session id p-1.
    EXPECT_EQ(s.rows("pass"),
              (QStringList{"system plain: Pass 1", "thought: Scanning.", "agent plain: Cut the adverbs."}));
    // The active entry becomes the pass transcript, named from the pass and the piece, while the
    // saved roster keeps only its one chat session.
    EXPECT_EQ(s.model->turns().activeEntry()->sessionID, "pass");
    EXPECT_EQ(s.model->turns().activeEntry()->name, "Pass 1 · Essay");
    EXPECT_EQ(s.model->sessionRoster().entries().size(), 1);
    // Once the pass is over, its session id and cancel flag are cleared and no one-shot engine is
    // held.
    EXPECT_EQ(s.model->turns().passWireID(), std::nullopt);
    EXPECT_FALSE(s.model->turns().passCancelRequested());
    EXPECT_FALSE(s.model->turns().isStreaming());
    EXPECT_EQ(s.model->chatEngine().host().oneShot(), nullptr);
    const qint64 passPid = s.pidOfRun(1);
    // The pass engine process exits after its turn, while the chat engine keeps running.
    EXPECT_TRUE(spinUntil([&] { return processGone(passPid); }));
    EXPECT_FALSE(processGone(s.pidOfRun(0))); // the chat engine runs on
}

TEST(MentorStandIn, PassCancelledWhileItsSessionIsMadeSendsNoPrompt)
{
    // The pass engine answers session/new only when the test says so.
    QJsonObject pass = passEngine(answer(QJsonObject{{"stopReason", "end_turn"}}));
    // Replaces the pass's steps so that session/new is held until test/go arrives, leaving a
    // window for the cancel.
    pass.insert("steps", QJsonArray{expect("session/new"), expect("test/go"), reply(sessionID("p-1"))});
    MentorOnStandIn s(
        QJsonObject{{"profiles", QJsonObject{{"pennora", engineSession({{"session/new", answer(sessionID("s-1"))}})},
                                             {"pennora-pass1", pass}}}});
    s.start();
    testsupport::Running<TurnOutcome> run(
        s.model->turns().runPass("pennora-pass1", "Pass 1", "Pass Pass 1: go", "Essay"));
    ASSERT_TRUE(spinUntil([&] { return !s.received("session/new", "pennora-pass1").isEmpty(); }));
    // The cancel comes while no pass session exists yet, so it can only be recorded as requested.
    s.model->turns().cancelTurn();
    EXPECT_TRUE(s.model->turns().passCancelRequested());
    ASSERT_NE(s.model->chatEngine().host().oneShot(), nullptr);
    // Releases the held session/new answer through the one-shot engine's own connection.
    s.model->chatEngine().host().oneShot()->notify("test/go", std::nullopt);

    // Once the session arrives, the recorded cancel ends the pass: no prompt and no session/cancel
    // are sent, a single "cancelled" row is left, and the flags are reset.
    EXPECT_EQ(run.value(), TurnOutcome::cancelled());
    EXPECT_EQ(s.rows("pass"), QStringList{"system plain: Pass 1 cancelled."});
    EXPECT_TRUE(s.received("session/prompt", "pennora-pass1").isEmpty());
    EXPECT_TRUE(s.received("session/cancel", "pennora-pass1").isEmpty());
    EXPECT_FALSE(s.model->turns().passCancelRequested());
    EXPECT_EQ(s.model->turns().passWireID(), std::nullopt);
    EXPECT_FALSE(s.model->turns().isStreaming());
}

TEST(MentorStandIn, BlindReadShowsTheMappingOnlyUnderAVerdict)
{
    // The mapping of the anonymous drafts that the read reveals.
    const QString ab = "A is the draft, B the revision.";
    const QJsonArray stream{chunk("b-1", "agent_message_chunk", "A reads tighter.")};
    struct Case {
        const char *name;
        QJsonObject promptAnswer;
        TurnOutcome outcome;
        QStringList rows;
    };
    // The mapping row is appended, after the agent's reply, only when the turn ends with end_turn.
    // A refusal, a cancel or a failure leaves it out. The failure answer uses the table's "error"
    // key, where the TurnOutcomes test used a replyError step.
    const Case cases[] = {
        {"verdict",
         answer(QJsonObject{{"stopReason", "end_turn"}}, stream),
         TurnOutcome::ended("end_turn"),
         {"system plain: Blind Read", "agent plain: A reads tighter.", "system plain: " + ab}},
        {"refusal",
         answer(QJsonObject{{"stopReason", "refusal"}}, stream),
         TurnOutcome::ended("refusal"),
         {"system plain: Blind Read", "agent refused: (refused the prompt)", "agent plain: A reads tighter."}},
        {"cancelled",
         answer(QJsonObject{{"stopReason", "cancelled"}}, stream),
         TurnOutcome::cancelled(),
         {"system plain: Blind Read", "agent plain: A reads tighter."}},
        {"failed",
         QJsonObject{{"error", QJsonObject{{"code", -32000}, {"message", "overloaded"}}}, {"updates", stream}},
         TurnOutcome::failed(),
         {"system plain: Blind Read", "agent connectionLost: connection lost — -32000: overloaded",
          "agent plain: A reads tighter."}},
    };
    // A saved session is loaded at start, so session/load has an answer.
    const QList<SessionEntry> roster{{"s-old", "Essay", QString("Essay"), QDateTime::currentDateTimeUtc()}};
    for (const Case &c : cases) {
        // The chat engine and the Blind Read's engine share the chat profile.
        MentorOnStandIn s(chatOnly(engineSession({{"session/load", answer(sessionID("s-old"))},
                                                  {"session/new", answer(sessionID("b-1"))},
                                                  {"session/prompt", c.promptAnswer}})),
                          roster);
        s.start();
        QStringList appendedWhileStreaming;
        // Records each row appended to the pass transcript while a turn streams, to show the
        // mapping never appears before the turn is over.
        QObject::connect(&s.model->turns(), &engine::MentorTurns::rowsAppended, s.model.get(), [&](const QString &key) {
            if (key == "pass" && s.model->turns().isStreaming())
                appendedWhileStreaming << s.rows(key).constLast();
        });
        EXPECT_EQ(QCoro::waitFor(s.model->turns().runBlindRead("Which reads better?", "Essay", ab)), c.outcome)
            << c.name;
        // The Blind Read starts a second process on the same chat profile.
        EXPECT_EQ(s.runs(), (QStringList{"acp -p pennora", "acp -p pennora"})) << c.name;
        EXPECT_EQ(s.received("session/prompt"), QList<QJsonObject>{promptParams("b-1", "Which reads better?")})
            << c.name;
        EXPECT_EQ(s.rows("pass"), c.rows) << c.name;
        EXPECT_FALSE(appendedWhileStreaming.contains("system plain: " + ab)) << c.name;
        EXPECT_EQ(s.model->turns().activeEntry()->name, "Blind Read · Essay") << c.name;
        // The Blind Read's process exits after its turn.
        const qint64 blindPid = s.pidOfRun(1);
        EXPECT_TRUE(spinUntil([&] { return processGone(blindPid); })) << c.name;
    }
}

TEST(MentorStandIn, ToolCallsDuringATurnAreEchoedAsRows)
{
    // Two cards are submitted, but the expected rows hold only the first. Its row takes its anchor
    // from the quote, with no diagnostic question, provenance "engine" and status "proposed".
    const QJsonObject cards{
        {"piece_path", "/pieces/essay"},
        {"cards", QJsonArray{QJsonObject{{"pattern", "Hedging"},
                                         {"problem", "Too many maybes"},
                                         {"fix", "Commit"},
                                         {"anchor", QJsonObject{{"quote", "maybe"}}}},
                             QJsonObject{{"pattern", "Second"}, {"problem", "never shown"}}}},
    };
    // Both notes become pending rows, each carrying the submission's piece path, with fields left
    // out showing as empty.
    const QJsonObject notes{
        {"piece_path", "/pieces/essay"},
        {"notes", QJsonArray{QJsonObject{{"title", "Origins"}, {"url", "https://a.example/1"}, {"quote", "q"}},
                             QJsonObject{{"title", "Later"}, {"url", "https://b.example/2"}, {"note", "n"}}}},
    };
    // Tools other than the two submission tools become raw rows. A named call shows its title and
    // sorted JSON, an untitled call shows as "tool call", a string input is quoted, and a call
    // with no input shows {}.
    const QJsonArray stream{
        toolCall("s-1", {{"title", "submit_fix_cards"}, {"rawInput", cards}}),
        toolCall("s-1", {{"title", "submit_research_notes"}, {"rawInput", notes}}),
        toolCall("s-1",
                 {{"title", "lint"}, {"rawInput", QJsonObject{{"z", true}, {"a", QJsonObject{{"d", 2}, {"c", "x"}}}}}}),
        toolCall("s-1", {{"rawInput", "just words"}}),
        toolCall("s-1", {}),
        chunk("s-1", "agent_message_chunk", "Done."),
    };
    MentorOnStandIn s(
        chatOnly(engineSession({{"session/new", answer(sessionID("s-1"))},
                                {"session/prompt", answer(QJsonObject{{"stopReason", "end_turn"}}, stream)}})));
    s.start();
    EXPECT_EQ(QCoro::waitFor(s.model->turns().send("Review it", std::nullopt)), TurnOutcome::ended("end_turn"));
    EXPECT_EQ(s.rows("s-1"), (QStringList{
                                 "user plain: Review it",
                                 "card: Hedging | Too many maybes |  | Commit | maybe | engine | proposed",
                                 "note: /pieces/essay | Origins | https://a.example/1 | q |  | pending",
                                 "note: /pieces/essay | Later | https://b.example/2 |  | n | pending",
                                 R"(raw lint: {"a":{"c":"x","d":2},"z":true})",
                                 R"(raw tool call: "just words")",
                                 "raw tool call: {}",
                                 "agent plain: Done.",
                             }));
}

// The road of one Pass: the one-shot engine calls the real tool server, whose
// cards land beside the piece while the transcript echoes the call.
TEST(MentorStandIn, APassFilesRealCardsThroughTheToolServer)
{
    // The piece lives under a temporary home so the card files can be found and then removed.
    QTemporaryDir home;
    const QString piece = home.path() + "/projects/Essays/walk";
    const QString post = piece + "/post.md";
    testsupport::writeFile(post, "---\ntype: post\n---\n# Walk\n\nWe walked quite far, quite slowly.\n");
    qputenv("FAKE_HERMES_PENNORA", testsupport::pennoraBinary().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("FAKE_HERMES_PENNORA"); });

    // The anchor quote "quite" occurs in the post, which is what lets the stored card's anchor
    // come out valid.
    const QJsonObject cards{{"cards", QJsonArray{QJsonObject{{"pattern", "Filler"},
                                                             {"problem", "Hedges"},
                                                             {"fix", "Cut it"},
                                                             {"lane", "mechanical"},
                                                             {"emitter", "engine"},
                                                             {"anchor", QJsonObject{{"quote", "quite"}}}}}}};
    const QJsonObject promptAnswer{
        {"toolCalls",
         QJsonArray{QJsonObject{{"tool", "submit_fix_cards"}, {"title", "File cards"}, {"arguments", cards}}}},
        {"result", QJsonObject{{"stopReason", "end_turn"}}}};
    const QJsonObject chat = engineSession({{"session/new", answer(sessionID("s-1"))}});
    MentorOnStandIn s(
        QJsonObject{{"profiles", QJsonObject{{"pennora", chat}, {"pennora-pass1", passEngine(promptAnswer)}}}});
    s.start();

    // The real pass 1 instruction for this post's file URL is sent, so the tool server receives a
    // real piece path.
    const QString instruction = engine::instructionText(library::PassKind::pass1, QUrl::fromLocalFile(post), false);
    EXPECT_EQ(QCoro::waitFor(s.model->turns().runPass("pennora-pass1", "Pass 1", instruction, "Walk")),
              TurnOutcome::ended("end_turn"));

    EXPECT_EQ(s.rows("pass"),
              (QStringList{"system plain: Pass 1", "card: Filler | Hedges |  | Cut it | quite | engine | proposed"}));
    // Exactly one card file must sit beside the piece. On failure the first tool result is
    // printed.
    const QList<review::FixCardStore::CardFile> files = review::FixCardStore::cardFilesForPiece(piece);
    ASSERT_EQ(files.size(), 1) << QJsonDocument(s.fake.events("toolResult").value(0)).toJson().toStdString();
    EXPECT_EQ(files[0].card.pattern, "Filler");
    EXPECT_EQ(files[0].card.anchorStatus, review::FixCardStore::StoredFixCard::AnchorStatus::valid);
    // The tool server must have run once and exited with status 0.
    const QList<QJsonObject> exits = s.fake.events("toolServerExit");
    ASSERT_EQ(exits.size(), 1);
    EXPECT_EQ(exits[0].value("status"), 0);
}

} // namespace
