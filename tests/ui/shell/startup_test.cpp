// The real executable started as a user starts it: offscreen, in a HOME of
// its own, without the test-run marker, with the stand-in engine installed
// (or none at all).

#include "engine/engineprobe.h"
#include "foundation/paths.h"

#include "fakehermesscenario.h"
#include "testenv.h"
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

namespace {

class Startup : public ::testing::Test {
protected:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(foundation::paths::kTestRunMarker));
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", dataHome());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A runtime folder as a desktop session gives one, so that Qt has
        // nothing to say about its absence.
        QDir().mkpath(runtimeDir());
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtimeDir());
        return env;
    }
    QString runtimeDir() const { return home.path() + "/run"; }
    QString dataHome() const { return home.path() + "/.local/share"; }
    QString appData() const { return dataHome() + "/Pennora"; }
    QString profiles() const { return home.path() + "/.hermes/profiles"; }
    std::optional<engine::EngineProbe::StateRecord> record() const
    {
        return engine::EngineProbe::readStateRecord(appData());
    }
    QStringList snapshots() const
    {
        return QDir(appData() + "/Backups")
            .entryList({"????????"
                        "-??????"},
                       QDir::Dirs);
    }
    void launch()
    {
        app.setProcessEnvironment(environment());
        app.start(testsupport::pennoraBinary(), {});
        ASSERT_TRUE(app.waitForStarted());
    }
    // Ends the launch as a logout does; a normal start and end say nothing
    // of Qt's own on standard error (a misused call is named there, e.g.
    // "QObject::connect: invalid nullptr parameter").
    void terminate()
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(app.readAllStandardError());
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << errors.toStdString();
        static const QRegularExpression qtDiagnostic(QStringLiteral(R"(^(qt\.[\w.]+: |Q[A-Za-z]+(::\w+)?: ))"),
                                                     QRegularExpression::MultilineOption);
        EXPECT_FALSE(qtDiagnostic.match(errors).hasMatch()) << errors.toStdString();
    }

    // The backup waits while any engine process of the user works on a
    // profile, so the stand-in engines other programs run at the same time
    // would hold it back: the test runs where only its own processes show.
    bool ranApart() const
    {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::optional<int> status = testsupport::runInOwnPidNamespace(QString::fromLatin1(test->test_suite_name())
                                                                            + "." + QString::fromLatin1(test->name()));
        if (status) {
            EXPECT_EQ(*status, 0) << "the run in its own process namespace failed (its output is above)";
        }
        return status.has_value();
    }

    QTemporaryDir home;
    QProcess app;
};

TEST_F(Startup, APassingCheckProvisionsTheThreeProfilesThenBacksThemUpAndSigtermLeavesNoEngine)
{
    if (ranApart())
        return;
    const testsupport::FakeHermesScenario fake{QJsonObject{}};
    const QString engine = testsupport::placeFakeHermes(home.path() + "/.local/bin/hermes", QJsonObject{});
    launch();
    ASSERT_TRUE(testsupport::spinUntil([&] { return QFileInfo::exists(appData() + "/Backups/RESTORE.md"); }, 120000))
        << app.readAllStandardError().constData();
    ASSERT_TRUE(testsupport::spinUntil([&] { return snapshots().size() == 1; }, 30000));

    const auto checked = record();
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->status, "pass");
    EXPECT_EQ(checked->binaryPath, engine);
    for (const char *profile : {"pennora", "pennora-pass1", "pennora-pass2"}) {
        EXPECT_TRUE(QFileInfo(profiles() + "/" + profile).isDir()) << profile;
        EXPECT_TRUE(QFileInfo::exists(profiles() + "/" + profile + "/.pennora-provisioned")) << profile;
        EXPECT_TRUE(QFileInfo(appData() + "/Backups/" + snapshots().value(0) + "/" + profile).isDir()) << profile;
    }

    // The start-up work ends with the chat engine's start: the signal then
    // finds the backup run over, with an engine of ours to stop.
    ASSERT_TRUE(testsupport::spinUntil(
        [&] {
            for (const QJsonObject &run : fake.events("run"))
                if (run.value("args").toArray() == QJsonArray{"acp", "-p", "pennora"})
                    return true;
            return false;
        },
        120000))
        << app.readAllStandardError().constData();

    terminate();
    const QList<QJsonObject> runs = fake.events("run");
    EXPECT_FALSE(runs.isEmpty());
    for (const QJsonObject &run : runs)
        EXPECT_TRUE(testsupport::processGone(run.value("pid").toInteger())) << run.value("pid").toInteger();
}

// The launch takes its daily snapshot although the application's own engine
// processes run while the backup works (here the mentor column's slow read
// of a Pass profile's settings through the engine, while provisioning of the
// profiles, provisioned before, is quick); the chat engine starts after it.
TEST_F(Startup, TheDailySnapshotIsTakenThenTheChatEngineStarts)
{
    if (ranApart())
        return;
    const QJsonObject scenario{
        {"faults",
         QJsonArray{QJsonObject{
             {"args", QJsonArray{"-p", "pennora-pass1", "config", "get"}}, {"prefix", true}, {"sleepMs", 8000}}}}};
    const testsupport::FakeHermesScenario fake{scenario};
    testsupport::placeFakeHermes(home.path() + "/.local/bin/hermes", scenario);
    for (const char *profile : {"pennora", "pennora-pass1", "pennora-pass2"}) {
        testsupport::writeFile(profiles() + "/" + profile + "/config.json", "{}");
        testsupport::writeFile(profiles() + "/" + profile + "/.pennora-provisioned", "");
    }
    const QString dayOld = QDateTime::currentDateTime().addSecs(-25 * 3600).toString("yyyyMMdd-HHmmss");
    ASSERT_TRUE(QDir().mkpath(appData() + "/Backups/" + dayOld + "/pennora"));

    launch();
    qint64 chatStarted = 0;
    ASSERT_TRUE(testsupport::spinUntil(
        [&] {
            for (const QJsonObject &run : fake.events("run")) {
                if (run.value("args").toArray() == QJsonArray{"acp", "-p", "pennora"})
                    chatStarted = run.value("time").toInteger();
            }
            return chatStarted > 0;
        },
        120000))
        << app.readAllStandardError().constData();
    ASSERT_TRUE(testsupport::spinUntil([&] { return snapshots().size() == 2; }, 30000))
        << snapshots().join(", ").toStdString() << app.readAllStandardError().constData();
    for (const QJsonObject &run : fake.events("run"))
        std::cerr << "RUN " << run.value("time").toInteger() << " "
                  << QJsonDocument(run.value("args").toArray()).toJson(QJsonDocument::Compact).constData() << "\n";
    const QString taken = snapshots().last();
    std::cerr << "SNAP " << QFileInfo(appData() + "/Backups/" + taken).metadataChangeTime().toMSecsSinceEpoch() << "\n";
    EXPECT_NE(taken, dayOld);
    EXPECT_TRUE(QFileInfo(appData() + "/Backups/" + taken + "/pennora").isDir());
    // Renamed into place before the chat engine's first instruction.
    EXPECT_LE(QFileInfo(appData() + "/Backups/" + taken).metadataChangeTime().toMSecsSinceEpoch(), chatStarted);
    terminate();
}

TEST_F(Startup, WithNoEngineTheFailureIsRecordedAndNothingIsProvisioned)
{
    launch();
    ASSERT_TRUE(testsupport::spinUntil([&] { return record().has_value(); }, 120000))
        << app.readAllStandardError().constData();
    EXPECT_EQ(record()->status, "fail");
    EXPECT_EQ(record()->firstProbePath, home.path() + "/.local/bin/hermes");
    // Give a wrongly started provisioning the time to show itself.
    testsupport::spinUntil([] { return false; }, 1000);
    EXPECT_FALSE(QFileInfo::exists(profiles()));
    EXPECT_FALSE(QFileInfo::exists(appData() + "/skills"));
    EXPECT_FALSE(QFileInfo::exists(appData() + "/Backups"));
    terminate();
}

} // namespace
