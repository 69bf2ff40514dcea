// The engine's processes at their end: a stopped engine takes what it started
// with it, and after the quit's shutdown no engine starts again.
#include "engine/acpengineclient.h"
#include "engine/mentorsessionmodel.h"

#include "faketransport.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace engine;
using testsupport::FakeTransport;
using testsupport::spinUntil;

namespace {

// Gone, or ended and waiting for a parent to collect it.
bool ended(qint64 pid)
{
    if (testsupport::processGone(pid))
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

} // namespace

TEST(EngineProcess, ClosingTheEngineEndsWhatItStarted)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("helper.pid");
    // An engine that starts a helper of its own (as it starts tool servers)
    // and then waits on its input.
    const QString engine = testsupport::writeFile(
        dir.filePath("engine.sh"),
        QStringLiteral("#!/bin/sh\nsleep 300 &\necho $! > '%1'\nexec cat\n").arg(pidFile).toUtf8());
    QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto client = std::make_unique<ACPEngineClient>(engine, QStringLiteral("pennora"));
    client->start();
    const qint64 enginePid = client->processID();
    qint64 helperPid = 0;
    ASSERT_TRUE(spinUntil([&] {
        QFile file(pidFile);
        helperPid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        return helperPid > 0;
    }));
    EXPECT_FALSE(ended(helperPid));

    client->close();
    EXPECT_TRUE(spinUntil([&] { return ended(enginePid); }));
    EXPECT_TRUE(spinUntil([&] { return ended(helperPid); }));
}

TEST(EngineProcess, ARestartQueuedBeforeTheQuitStartsNothing)
{
    QTemporaryDir dir;
    std::vector<std::shared_ptr<FakeTransport>> made;
    auto host = std::make_unique<EngineHost>();
    host->recordedVersionProvider = [] { return std::optional<QString>(); };
    host->makeTransport = [&made](const QString &profile) {
        FakeTransport::Script script;
        script.answers.insert("session/new", JSONValue::parse(R"({"sessionId":"m-1"})").value());
        made.push_back(std::make_shared<FakeTransport>(profile, script));
        return made.back();
    };
    MentorSessionModel mentor(std::move(host), QStringLiteral("hermes"), dir.filePath("roster"));
    mentor.setCwdProvider([] { return QStringLiteral("/"); });
    QCoro::waitFor(mentor.chatEngine().start());
    ASSERT_EQ(mentor.chatEngine().phase(), MentorPhase::ready());

    // One restart queued at once, one waiting for the running turn.
    mentor.chatEngine().restartWhenIdle();
    QCoro::Task<TurnOutcome> turn = mentor.turns().send(QStringLiteral("hello"), std::nullopt);
    ASSERT_TRUE(mentor.turns().isStreaming());
    mentor.chatEngine().restartWhenIdle();
    EXPECT_TRUE(mentor.chatEngine().pendingRestart());

    mentor.chatEngine().shutdown();
    QCoro::waitFor(std::move(turn));
    testsupport::drainPosted();
    EXPECT_EQ(made.size(), 1u) << "no engine after the quit";
    EXPECT_EQ(mentor.chatEngine().phase(), MentorPhase::idle());
    EXPECT_FALSE(mentor.chatEngine().pendingRestart());
    QCoro::waitFor(mentor.chatEngine().start());
    QCoro::waitFor(mentor.chatEngine().restart());
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(mentor.chatEngine().phase(), MentorPhase::idle());
}
