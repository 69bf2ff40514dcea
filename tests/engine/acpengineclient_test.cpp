/*
 * Tests ACPEngineClient, a JSON-RPC 2.0 client that talks to an engine process one JSON object per
 * line over standard input and output. Most tests start a fake engine that follows a scenario:
 * steps that expect requests, reply, send whole messages or raw bytes, sleep, write to standard
 * error, close output or exit, plus an "answers" table keyed by method. Call starts a request
 * coroutine at once and records its end in an Outcome, which the test polls with spinUntil. Other
 * tests feed bytes straight to ingest, or run the ACP SDK's agent under node.
 */
#include "engine/acpengineclient.h"

#include "fakehermesscenario.h"
#include "testenv.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

using engine::ACPEngineClient;
using foundation::JSONValue;
using testsupport::FakeHermesScenario;
using testsupport::processGone;
using testsupport::spinUntil;

namespace {

// Waits ms milliseconds by giving spinUntil a condition on an elapsed timer. Tests use it to leave
// time for anything late before checking that nothing more came.
void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() >= ms; });
}

// Shared between a Call and its coroutine. done turns true on both a result and a transport error,
// so a test can tell an unfinished request from one that ended with no result.
struct Outcome {
    bool done = false;
    // nullopt when the answer had no "result" at all, and JSONValue() when it was JSON null.
    std::optional<JSONValue> result;
    std::optional<QString> error;
};

// Only TransportError is caught and turned into a message; done is set after either path.
QCoro::Task<> capture(QCoro::Task<std::optional<JSONValue>> task, std::shared_ptr<Outcome> out)
{
    try {
        out->result = co_await std::move(task);
    } catch (const ACPEngineClient::TransportError &error) {
        out->error = error.message();
    }
    out->done = true;
}

// One request, started at once and watched until it ends.
class Call {
public:
    // m_out is declared before m_task, so it is built first and m_task's initializer can hand it
    // to capture. Swapping the two declarations would pass an empty pointer. The request is sent
    // during construction, not on wait.
    Call(engine::EngineTransport &client, const QString &method, std::optional<JSONValue> params = std::nullopt,
         std::chrono::milliseconds timeout = std::chrono::seconds(15))
        : m_out(std::make_shared<Outcome>()), m_task(capture(client.request(method, std::move(params), timeout), m_out))
    {}
    // Read without waiting, to show requests that fail before anything is sent.
    bool done() const { return m_out->done; }
    // A request that never ends is recorded as a test failure, and the unfinished Outcome is still
    // returned.
    const Outcome &wait()
    {
        EXPECT_TRUE(spinUntil([this] { return m_out->done; })) << "request never ended";
        return *m_out;
    }
    // The placeholder makes a comparison against an expected error fail with readable text when
    // the request succeeded.
    QString error() { return wait().error.value_or(QStringLiteral("<no error>")); }
    std::optional<JSONValue> result()
    {
        const Outcome &out = wait();
        // GoogleTest evaluates the streamed message only when the expectation fails, that is only
        // when error holds a value.
        EXPECT_FALSE(out.error.has_value()) << out.error->toStdString();
        return out.result;
    }

private:
    // Shared, so the coroutine still has its Outcome if the Call is destroyed before the request
    // ends.
    std::shared_ptr<Outcome> m_out;
    QCoro::Task<> m_task;
};

// The scenario the fake engine reads: steps run in order, and answers maps a method name to the
// reply for any request of that name.
QJsonObject steps(const QJsonArray &list, const QJsonObject &answers = {})
{
    return QJsonObject{{"acp", QJsonObject{{"steps", list}, {"answers", answers}}}};
}

// A whole message written as one JSON line.
QJsonObject send(const QJsonValue &message)
{
    return QJsonObject{{"send", message}};
}

// Bytes written exactly as given; an array of strings is written in pieces, which lets a test
// split one line across writes.
QJsonObject raw(const QJsonValue &bytes)
{
    return QJsonObject{{"raw", bytes}};
}

// Waits for count requests of the method; "*" accepts any method.
QJsonObject expect(const QString &method, int count = 1)
{
    return QJsonObject{{"expect", method}, {"count", count}};
}

// Answers the awaited request with result, an empty object unless given.
QJsonObject reply(const QJsonValue &result = QJsonObject())
{
    return QJsonObject{{"reply", result}};
}

// Parses a literal for comparisons; value() assumes the literal is valid JSON.
JSONValue json(const char *text)
{
    return JSONValue::parse(text).value();
}

using Received = std::pair<QString, std::optional<JSONValue>>;

// A started client on the stand-in with its callbacks recorded.
struct Harness {
    // fake is declared before client, so the scenario exists before the client is built and
    // started. The callbacks are set before start, so no early message, crash or error line is
    // missed. profile reaches the engine as "-p pennora".
    explicit Harness(const QJsonObject &scenario, const QString &profile = QStringLiteral("pennora"))
        : fake(scenario), client(std::make_unique<ACPEngineClient>(testsupport::fakeHermesBinary(), profile))
    {
        client->setOnMessage([this](const QString &method, const std::optional<JSONValue> &params) {
            messages.push_back({method, params});
        });
        client->setOnCrash([this] { ++crashes; });
        client->setOnStderrLine([this](const QString &line) { stderrLines << line; });
        client->start();
    }

    FakeHermesScenario fake;
    std::unique_ptr<ACPEngineClient> client;
    std::vector<Received> messages;
    // Counts onCrash calls, so the tests can check that a crash is reported once and close adds
    // none.
    int crashes = 0;
    QStringList stderrLines;
};

} // namespace

TEST(ACPEngineClient, RequestsCarryCountingIDsAndEmptyParams)
{
    // The scenario answers "x" with a null result, and answers "y" with a message that has id 3
    // but no "result" member.
    Harness h(
        steps({expect("initialize"), reply(QJsonObject{{"agentInfo", QJsonObject{{"version", "1.2"}}}}), expect("x"),
               reply(QJsonValue::Null), expect("y"), send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 3}})}));

    // IDs count from 1 in the order the requests are made, as the received lines below show.
    Call init(*h.client, "initialize", json(R"({"protocolVersion":1,"clientInfo":{"name":"Pennora"}})"));
    EXPECT_EQ(init.result(), json(R"({"agentInfo":{"version":"1.2"}})"));
    // "result": null is the null value; no "result" at all is none.
    EXPECT_EQ(Call(*h.client, "x").result(), std::optional<JSONValue>(JSONValue()));
    EXPECT_EQ(Call(*h.client, "y").result(), std::nullopt);

    // Notifications carry no id; a missing params is written as an empty object.
    h.client->notify("session/cancel", json(R"({"sessionId":"s/1"})"));
    h.client->notify("bare", std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.fake.receivedLines().size() == 5; }));
    // Members are written with their keys in sorted order, so the lines can be compared as text.
    EXPECT_EQ(
        h.fake.receivedLines(),
        QStringList(
            {R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"Pennora"},"protocolVersion":1}})",
             R"({"id":2,"jsonrpc":"2.0","method":"x","params":{}})",
             R"({"id":3,"jsonrpc":"2.0","method":"y","params":{}})",
             R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s/1"}})",
             R"({"jsonrpc":"2.0","method":"bare","params":{}})"}));
    EXPECT_EQ(h.fake.events().first().value("args").toArray(), QJsonArray({"acp", "-p", "pennora"}));
}

TEST(ACPEngineClient, ReadsSplitJoinedAndOddLines)
{
    const QString upd = R"({"jsonrpc":"2.0","method":"session/update","params":{"n":%1}})";
    // The first raw step splits one line after 30 characters into two writes, and the second puts
    // two lines into one write. The third sends a non-JSON line, an array, a string and an empty
    // line, all skipped without a crash. An answer to id 999, which no request has, is ignored.
    // Missing params arrive as nullopt and JSON null as a null JSONValue. A message with a null id
    // and a method is passed on like a notification.
    Harness h(steps({expect("session/prompt"), raw(QJsonArray{upd.arg(1).left(30), upd.arg(1).mid(30) + "\n"}),
                     raw(upd.arg(2) + "\n" + upd.arg(3) + "\n"), raw("not json\n[1,2]\n\"text\"\n\n"),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 999}, {"result", QJsonObject()}}),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"method", "odd"}}),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"method", "odd"}, {"params", true}}),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"method", "odd"}, {"params", 1}}),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"method", "odd"}, {"params", QJsonValue::Null}}),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"id", QJsonValue::Null}, {"method", "nullid"}}),
                     reply(QJsonObject{{"stopReason", "end_turn"}})}));

    EXPECT_EQ(Call(*h.client, "session/prompt").result(), json(R"({"stopReason":"end_turn"})"));
    ASSERT_TRUE(spinUntil([&] { return h.messages.size() >= 8; }));
    const std::vector<Received> expected = {
        {"session/update", json(R"({"n":1})")},
        {"session/update", json(R"({"n":2})")},
        {"session/update", json(R"({"n":3})")},
        {"odd", std::nullopt},
        {"odd", JSONValue(true)},
        {"odd", JSONValue(1)},
        {"odd", JSONValue()},
        {"nullid", std::nullopt},
    };
    EXPECT_EQ(h.messages, expected);
    EXPECT_EQ(h.crashes, 0);
}

TEST(ACPEngineClient, OverLongLineIsDroppedAndTheNextLineRead)
{
    // A notification line of exactly the limit is read; one byte more is not.
    const QString head = R"({"jsonrpc":"2.0","method":"big","params":")";
    const QString tail = R"("})";
    // fill makes the "exact" line exactly maxLineBytes long. The text is ASCII, so counting
    // characters here counts bytes.
    const qsizetype fill = ACPEngineClient::maxLineBytes - head.size() - tail.size();
    const QString exact = head + QString(fill, 'a') + tail;
    const QString over = head + QString(fill + 1, 'b') + tail;
    // The first junk step sends 1,100,000 bytes in 4096-byte chunks that end with a line feed:
    // more than the limit, so it is dropped, and "after-junk" is read. The second junk step sends
    // 2,000,000 bytes with no line feed; the raw step after it ends that line, and the whole
    // over-long line, tail included, is dropped before "last".
    Harness h(steps({expect("go"), QJsonObject{{"junk", 1100000}, {"chunk", 4096}, {"lf", true}},
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"method", "after-junk"}}), raw(over + "\n"),
                     raw(exact + "\n"), QJsonObject{{"junk", 2000000}, {"chunk", 65536}},
                     raw(R"(,"tail":1})"
                         "\n"),
                     send(QJsonObject{{"jsonrpc", "2.0"}, {"method", "last"}}), reply()}));

    Call(*h.client, "go").result();
    ASSERT_TRUE(spinUntil([&] { return h.messages.size() >= 3; }));
    // Exactly three: the "over" line and both junk lines produce nothing.
    ASSERT_EQ(h.messages.size(), 3u);
    EXPECT_EQ(h.messages[0].first, "after-junk");
    EXPECT_EQ(h.messages[1].first, "big");
    // The params string of "big" keeps all fill characters.
    EXPECT_EQ(h.messages[1].second->toString().size(), fill);
    EXPECT_EQ(h.messages[2].first, "last");
}

TEST(ACPEngineClient, PartialLineBufferStopsAtTheLimit)
{
    // Never started: ingest is called directly, with no process or scenario involved.
    ACPEngineClient client(testsupport::fakeHermesBinary(), "pennora");
    std::vector<QString> methods;
    client.setOnMessage([&](const QString &method, const std::optional<JSONValue> &) { methods.push_back(method); });

    // Leading spaces are JSON white space: this line of exactly the limit parses.
    const QByteArray object = R"({"jsonrpc":"2.0","method":"exact"})";
    // Padded with spaces to exactly maxLineBytes, so the line is at the limit and still parses.
    const QByteArray line = QByteArray(ACPEngineClient::maxLineBytes - object.size(), ' ') + object;
    // Fed in two pieces, to check that partial lines add up in the buffer.
    client.ingest(line.first(line.size() - 1));
    client.ingest(line.last(1));
    EXPECT_EQ(client.bufferedBytes(), ACPEngineClient::maxLineBytes); // exactly the limit stays
    client.ingest("\n");
    EXPECT_EQ(client.bufferedBytes(), 0);

    // maxLineBytes + 1 bytes without a line feed are kept, leaving room for a CR before the LF.
    client.ingest(QByteArray(ACPEngineClient::maxLineBytes, ' '));
    client.ingest(" ");
    EXPECT_EQ(client.bufferedBytes(), ACPEngineClient::maxLineBytes + 1); // room for a CR before the LF
    // At maxLineBytes + 2 the buffer is emptied. The rest of that line, up to its next line feed,
    // is discarded too, so "tail-of-dropped" never arrives, while "next" does.
    client.ingest(" ");
    EXPECT_EQ(client.bufferedBytes(), 0); // one byte more empties it
    client.ingest(R"({"jsonrpc":"2.0","method":"tail-of-dropped"})"
                  "\n"
                  R"({"jsonrpc":"2.0","method":"next"})"
                  "\n");
    spinFor(20);
    EXPECT_EQ(methods, (std::vector<QString>{"exact", "next"}));
}

TEST(ACPEngineClient, EngineRequestsGetMethodNotFoundWithTheirID)
{
    Harness h(steps(
        {expect("go"),
         send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "fs/read_text_file"}, {"params", QJsonObject()}}),
         send(QJsonObject{{"jsonrpc", "2.0"}, {"id", "req-a"}, {"method", "session/request_permission"}}),
         expect("*", 2), send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", "done"}})}));

    EXPECT_EQ(Call(*h.client, "go").result(), std::optional<JSONValue>(JSONValue("done")));
    const QStringList lines = h.fake.receivedLines();
    ASSERT_EQ(lines.size(), 3);
    // A request from the engine, one with an id and a method, is answered with error -32601 and
    // the same id, number or string. It is not passed to onMessage.
    EXPECT_EQ(lines[1],
              R"({"error":{"code":-32601,"message":"Pennora M0 handles no server requests"},"id":7,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        lines[2],
        R"({"error":{"code":-32601,"message":"Pennora M0 handles no server requests"},"id":"req-a","jsonrpc":"2.0"})");
    spinFor(20);
    EXPECT_TRUE(h.messages.empty());
}

TEST(ACPEngineClient, ErrorAnswersBecomeCodeAndMessage)
{
    // Messages longer than the cap are cut: the ASCII text keeps 500 UTF-16 units and thumbs keeps
    // 1000, as the expected strings show.
    const QString longText(600, 'm');
    QString thumbs;
    for (int i = 0; i < 600; ++i)
        thumbs += QString::fromUtf8("\xF0\x9F\x91\x8D");
    struct Case {
        const char *method;
        QJsonValue error;
        QString expected;
    };
    // A code that is not an integer becomes -1, and a message that is not a string becomes
    // "unknown error". The two rules apply separately: in e4 the code falls back to -1 but the
    // message is kept.
    const Case cases[] = {
        {"e1", QJsonObject{{"code", 7}, {"message", "no such session"}}, "7: no such session"},
        {"e2", QJsonObject(), "-1: unknown error"},
        {"e3", QJsonObject{{"code", 7.5}, {"message", 12}}, "-1: unknown error"},
        {"e4", QJsonObject{{"code", "7"}, {"message", longText}}, "-1: " + longText.left(500)},
        {"e5", QJsonObject{{"code", -32000}, {"message", thumbs}}, "-32000: " + thumbs.left(1000)},
    };
    QJsonObject answers;
    for (const Case &c : cases)
        answers.insert(c.method, QJsonObject{{"error", c.error}});
    // An "error" that is not an object does not count as one.
    answers.insert("e6", QJsonObject{{"result", 5}});
    // "error": "odd" is not an object, so the message is read as a success with result 5.
    Harness h(steps({expect("e6"), send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"error", "odd"}, {"result", 5}})},
                    answers));

    EXPECT_EQ(Call(*h.client, "e6").result(), std::optional<JSONValue>(JSONValue(5)));
    for (const Case &c : cases)
        EXPECT_EQ(Call(*h.client, c.method).error(), c.expected) << c.method;
}

TEST(ACPEngineClient, TimeOutsNameTheMethodAndWholeSeconds)
{
    // Without a started engine every request can only end by time-out.
    ACPEngineClient client(testsupport::fakeHermesBinary(), "pennora"); // never started: nothing answers
    Call half(client, "session/new", std::nullopt, std::chrono::milliseconds(500));
    Call more(client, "initialize", std::nullopt, std::chrono::milliseconds(1250));
    // Time-outs are reported in whole seconds rounded down: 500 ms gives "0 s" and 1250 ms gives
    // "1 s".
    EXPECT_EQ(half.error(), "session/new timed out after 0 s");
    EXPECT_EQ(more.error(), "initialize timed out after 1 s");
}

TEST(ACPEngineClient, LateAnswerAfterTimeOutIsIgnored)
{
    // The engine sleeps 600 ms before answering "slow", which times out at 200 ms. The late reply
    // must neither answer "next" nor count as a crash.
    Harness h(steps({expect("slow"), QJsonObject{{"sleepMs", 600}}, reply("late")},
                    {{"next", QJsonObject{{"result", "fresh"}}}}));
    EXPECT_EQ(Call(*h.client, "slow", std::nullopt, std::chrono::milliseconds(200)).error(),
              "slow timed out after 0 s");
    EXPECT_EQ(Call(*h.client, "next").result(), std::optional<JSONValue>(JSONValue("fresh")));
    EXPECT_EQ(h.crashes, 0);
}

TEST(ACPEngineClient, CrashFailsEveryPendingRequestOnceAndReportsOnce)
{
    struct Case {
        QJsonObject ending;
        QString expected;
    };
    // An exit with code 3 and a kill by signal 9 are both reported as "engine exited (code n)".
    const Case cases[] = {
        {QJsonObject{{"exit", 3}}, "engine exited (code 3)"},
        {QJsonObject{{"signal", 9}}, "engine exited (code 9)"},
    };
    for (const Case &c : cases) {
        // All three requests are pending when the engine writes two lines to standard error,
        // waits, and ends.
        Harness h(steps(
            {expect("*", 3), QJsonObject{{"stderr", "first line\nsecond"}}, QJsonObject{{"sleepMs", 100}}, c.ending}));
        Call a(*h.client, "a"), b(*h.client, "b"), d(*h.client, "d");
        EXPECT_EQ(a.error(), c.expected);
        EXPECT_EQ(b.error(), c.expected);
        EXPECT_EQ(d.error(), c.expected);
        spinFor(500); // past the end of output as well
        EXPECT_EQ(h.crashes, 1);
        // The last line has no line feed but is still delivered once output ends.
        EXPECT_EQ(h.stderrLines, QStringList({"first line", "second"}));

        // A crashed connection still takes requests; they end by time-out.
        EXPECT_EQ(Call(*h.client, "again", std::nullopt, std::chrono::milliseconds(100)).error(),
                  "again timed out after 0 s");
        // Closing after a crash does not report a second crash.
        h.client->close();
        spinFor(50);
        EXPECT_EQ(h.crashes, 1);
    }
}

TEST(ACPEngineClient, AnEngineReapedLongAgoIsNeverSignalledAgain)
{
    // Another program of the same user that leads a group of its own.
    QProcess other;
    // The other process leads its own process group, so its id can also stand for a group id.
    other.setChildProcessModifier([] { ::setpgid(0, 0); });
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(other.waitForStarted());
    const pid_t otherPid = pid_t(other.processId());

    Harness h(steps({expect("go"), QJsonObject{{"exit", 3}}}));
    const pid_t enginePid = pid_t(h.client->processID());
    ASSERT_GT(enginePid, 0);
    // Once the engine is reaped, the kernel hands its id (and its group's)
    // to the other program.
    QList<QPair<pid_t, int>> sent;
    // Signals go through this hook. It records them and sends to the other process any signal
    // aimed at the engine's id or its group's, as if those ids had been reused. A close after the
    // engine has been reaped must send nothing.
    h.client->sendSignal = [&](pid_t target, int signal) {
        sent.append({target, signal});
        const pid_t reused = target == enginePid ? otherPid : target == -enginePid ? -otherPid : target;
        return ::kill(reused, signal);
    };
    EXPECT_EQ(Call(*h.client, "go").error(), "engine exited (code 3)");
    ASSERT_TRUE(spinUntil([&] { return h.crashes == 1; }));

    h.client->close();
    EXPECT_TRUE(sent.isEmpty()) << sent.size() << " signals, the first " << sent.value(0).second << " to "
                                << sent.value(0).first;
    // Still running after 200 ms: the close did not reach it.
    EXPECT_FALSE(other.waitForFinished(200)) << "the other program was ended";
    other.kill();
    other.waitForFinished();
}

TEST(ACPEngineClient, OutputClosedByARunningEngineIsACrash)
{
    // The engine closes its standard output and keeps running: the pending request fails, and this
    // counts as a crash.
    Harness h(steps({expect("go"), QJsonObject{{"closeStdout", true}}}));
    Call go(*h.client, "go");
    EXPECT_EQ(go.error(), "engine stdout closed (EOF)");
    spinFor(100);
    EXPECT_EQ(h.crashes, 1);
    const qint64 pid = h.client->processID();
    ASSERT_GT(pid, 0);
    // close still ends the running process, and it reports no second crash.
    h.client->close();
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }));
    EXPECT_EQ(h.crashes, 1);
}

TEST(ACPEngineClient, CloseFailsWaitersAndRefusesLaterRequests)
{
    Harness h(steps({expect("ready"), reply()}));
    Call(*h.client, "ready").result();
    Call waiting(*h.client, "session/prompt");
    const qint64 pid = h.client->processID();

    // close fails a waiting request with "engine closed" and stops the process.
    h.client->close();
    EXPECT_EQ(waiting.error(), "engine closed");
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }));
    h.client->close(); // a second close returns at once

    // A request made after close fails at once, before any wait, with the method in the message;
    // notify after close writes nothing.
    Call after(*h.client, "session/new");
    EXPECT_TRUE(after.done()); // failed without waiting
    EXPECT_EQ(after.error(), "engine closed before session/new");
    h.client->notify("session/cancel", std::nullopt);
    spinFor(50);
    for (const QString &line : h.fake.receivedLines()) // nothing written after close
        EXPECT_FALSE(line.contains("session/new") || line.contains("session/cancel")) << line.toStdString();
    EXPECT_EQ(h.crashes, 0);
}

TEST(ACPEngineClient, EngineIgnoringSigtermIsKilledAfterTheGrace)
{
    // The engine ignores SIGTERM, so close returns only after terminateGrace has passed and the
    // process has been killed.
    Harness h(steps({QJsonObject{{"ignoreSigterm", true}}, expect("ready"), reply()}));
    Call(*h.client, "ready").result();
    const qint64 pid = h.client->processID();

    QElapsedTimer clock;
    clock.start();
    h.client->close();
    const qint64 closing = clock.elapsed();
    // The bounds allow 100 ms of timer slack below the grace period and two seconds above it.
    EXPECT_GE(closing, ACPEngineClient::terminateGrace.count() - 100);
    EXPECT_LT(closing, ACPEngineClient::terminateGrace.count() + 2000);
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }, 5000));
    EXPECT_EQ(h.crashes, 0);
}

TEST(ACPEngineClient, DestroyingAnOpenConnectionEndsItsChild)
{
    auto h = std::make_unique<Harness>(steps({expect("ready"), reply()}));
    Call(*h->client, "ready").result();
    const qint64 pid = h->client->processID();
    // Destroying the Harness and its client ends the engine process without an explicit close.
    h.reset();
    EXPECT_TRUE(spinUntil([&] { return processGone(pid); }));
}

TEST(ACPEngineClient, StartOnceAndLaunchFailure)
{
    ACPEngineClient missing(QDir::temp().filePath("no-such-engine/hermes"), "pennora");
    EXPECT_THROW(missing.start(), engine::LaunchError);
    // start is called once: a second call after a failed launch does nothing and does not throw
    // again.
    EXPECT_NO_THROW(missing.start()); // started already, even though it failed
    missing.close();

    // A connection closed before it started never starts a child.
    ACPEngineClient closed(testsupport::binaryDir() + "/tests/support/fake-hermes/hermes", "pennora");
    closed.close();
    // After close, start throws instead of launching, and no process id is ever set.
    EXPECT_THROW(closed.start(), engine::LaunchError);
    EXPECT_EQ(closed.processID(), 0);

    Harness h(steps({expect("ready"), reply()}));
    const qint64 pid = h.client->processID();
    // A second start on a running client keeps the same process, and the fake records one "run".
    h.client->start();
    EXPECT_EQ(h.client->processID(), pid);
    Call(*h.client, "ready").result();
    int runs = 0;
    for (const QJsonObject &event : h.fake.events())
        runs += event.value("event").toString() == "run";
    EXPECT_EQ(runs, 1);
}

TEST(ACPEngineClient, UnencodableParamsFailTheRequest)
{
    ACPEngineClient client(testsupport::fakeHermesBinary(), "pennora");
    // NaN cannot be written as JSON, so the request fails before sending; the client is never
    // started.
    Call call(client, "session/prompt", JSONValue(JSONValue::Object{{"x", std::nan("")}}));
    EXPECT_TRUE(call.done());
    EXPECT_EQ(call.error(), "unencodable request: session/prompt");
}

// The official Agent Client Protocol SDK as the engine. Fails (never skips)
// when node or the installed peers are missing.
TEST(ACPEngineClientSDKPeer, InitializeSessionStreamedPromptAndErrorAnswer)
{
    const QString node = QStandardPaths::findExecutable("node");
    ASSERT_FALSE(node.isEmpty()) << "node is not installed; the ACP SDK peer cannot run";
    const QString peers = testsupport::sourceDir() + "/tests/peers";
    ASSERT_TRUE(QFile::exists(peers + "/node_modules/@agentclientprotocol/sdk/package.json"))
        << "the node peers are not installed: run `npm ci` in " << peers.toStdString();

    // The engine's command line ("acp -p <profile>") goes to the agent script.
    QTemporaryDir dir;
    const QString wrapper = dir.filePath("hermes");
    // A script named "hermes" that runs the SDK agent under node and passes on every argument,
    // such as "acp -p pennora".
    testsupport::writeFile(wrapper, "#!/bin/sh\nexec '" + node.toUtf8() + "' '" + (peers + "/acp-agent.mjs").toUtf8()
                                        + "' \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    ACPEngineClient client(wrapper, "pennora");
    std::vector<Received> updates;
    client.setOnMessage([&](const QString &method, const std::optional<JSONValue> &params) {
        updates.push_back({method, params});
    });
    QStringList stderrLines;
    client.setOnStderrLine([&](const QString &line) { stderrLines << line; });
    client.start();

    // A full initialize, so the SDK agent answers with its protocol version and agent info.
    const std::optional<JSONValue> init =
        Call(
            client, "initialize",
            json(
                R"({"protocolVersion":1,"clientCapabilities":{},"clientInfo":{"name":"Pennora","title":"Pennora","version":"0.1"}})"))
            .result();
    ASSERT_TRUE(init.has_value()) << stderrLines.join('\n').toStdString();
    EXPECT_EQ(init->member("protocolVersion"), std::optional<JSONValue>(JSONValue(1)));
    EXPECT_EQ(init->member("agentInfo")->member("version"), std::optional<JSONValue>(JSONValue("2.4.0-sdk")));

    // session/new needs a working directory and a list of MCP servers, here empty.
    JSONValue::Object newSession{{"cwd", dir.path()}, {"mcpServers", JSONValue::Array()}};
    const std::optional<JSONValue> session = Call(client, "session/new", JSONValue(newSession)).result();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->member("sessionId"), std::optional<JSONValue>(JSONValue("session-pennora")));

    auto prompt = [](const char *text) {
        return JSONValue(
            JSONValue::Object{{"sessionId", "session-pennora"},
                              {"prompt", JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", text}}}}});
    };
    EXPECT_EQ(Call(client, "session/prompt", prompt("writer")).result(), json(R"({"stopReason":"end_turn"})"));
    // The SDK agent streams the reply as three session/update notifications before the prompt's
    // answer.
    ASSERT_TRUE(spinUntil([&] { return updates.size() >= 3; }));
    QStringList chunks;
    for (const auto &[method, params] : updates) {
        EXPECT_EQ(method, "session/update");
        EXPECT_EQ(params->member("sessionId"), std::optional<JSONValue>(JSONValue("session-pennora")));
        chunks << params->member("update")->member("content")->member("text")->toString();
    }
    EXPECT_EQ(chunks, QStringList({"Hello", ", ", "writer"}));

    // An error answer from the SDK comes back as "code: message".
    EXPECT_EQ(Call(client, "session/prompt", prompt("fail")).error(), "-32000: prompt refused: fail");
    client.close();
}
