// Quitting while the application works in the background, through the real
// executable on an X server of its own (the offscreen platform warns of its
// own limits, and here every Qt warning is fatal): what runs is finished or
// ended before main returns, and nothing is said.
#include "xdesktopapp.h"

#include "fakehermesscenario.h"
#include "testenv.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using testsupport::spinUntil;
using namespace Qt::StringLiterals;

// The second profile's creation takes a while.
const QJsonObject kSlowSecondProfile{
    {"faults", QJsonArray{QJsonObject{
                   {"args", QJsonArray{"profile", "create", "pennora-pass1"}}, {"prefix", true}, {"sleepMs", 2000}}}}};

class QuitWhileProvisioning : public testsupport::XDesktopApp {
protected:
    void adjustEnvironment(QProcessEnvironment &env) override
    {
        testsupport::placeFakeHermes(m_home.path() + u"/.local/bin/hermes"_s, kSlowSecondProfile);
        env.insert(u"QT_FATAL_WARNINGS"_s, u"1"_s);
    }
    // Whether a command line starting with args was run.
    bool ran(const QJsonArray &args) const
    {
        const QList<QJsonObject> runs = m_fake.events(u"run"_s);
        return std::any_of(runs.cbegin(), runs.cend(), [&](const QJsonObject &run) {
            const QJsonArray ranArgs = run.value(u"args"_s).toArray();
            return ranArgs.size() >= args.size() && std::equal(args.begin(), args.end(), ranArgs.begin());
        });
    }
    QString profile(const QString &name) const { return m_home.path() + u"/.hermes/profiles/"_s + name; }

    testsupport::FakeHermesScenario m_fake{kSlowSecondProfile};
};

// A logout's SIGTERM while the profiles are provisioned: the profile under
// way is finished, the next one waits for the next launch, and the process
// ends with status 0 and not a word of Qt's (the patterns provisioning
// matches names with were once used after main had returned).
TEST_F(QuitWhileProvisioning, ASigtermFinishesTheProfileUnderWayAndEndsSilently)
{
    const QJsonArray second{"profile", "create", "pennora-pass1"};
    ASSERT_TRUE(spinUntil([&] { return ran(second) || m_app.state() != QProcess::Running; }, kLimitMs))
        << m_app.readAllStandardError().constData();
    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(kLimitMs));
    const QString errors = QString::fromLocal8Bit(m_app.readAllStandardError());
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(m_app.exitCode(), 0) << errors.toStdString();
    static const QRegularExpression qtDiagnostic(uR"(^(qt\.[\w.]+: |Q[A-Za-z]+(::\w+)?: ))"_s,
                                                 QRegularExpression::MultilineOption);
    EXPECT_FALSE(qtDiagnostic.match(errors).hasMatch()) << errors.toStdString();

    EXPECT_TRUE(QFileInfo::exists(profile(u"pennora/.pennora-provisioned"_s)));
    EXPECT_TRUE(QFileInfo::exists(profile(u"pennora-pass1/.pennora-provisioned"_s)));
    EXPECT_FALSE(ran({"profile", "create", "pennora-pass2"}));
    EXPECT_FALSE(QFileInfo::exists(profile(u"pennora-pass2"_s)));
    for (const QJsonObject &run : m_fake.events(u"run"_s))
        EXPECT_TRUE(testsupport::processGone(run.value(u"pid"_s).toInteger())) << run.value(u"pid"_s).toInteger();
}

// The writer copies 10 MB on one line in another program and pastes them
// into an outline row; then a logout's SIGTERM. The application ends within
// moments, the row saved whole (a row laid out whole held the event loop,
// and the signal unread, for minutes).
class QuitAfterAHugePaste : public testsupport::XDesktopApp {
protected:
    void TearDown() override
    {
        m_owner.kill();
        m_owner.waitForFinished();
        XDesktopApp::TearDown();
    }
    // Another program on the display owns the clipboard with text.
    void copyElsewhere(const QString &text)
    {
        const QString file = m_copied.filePath(u"copied.txt"_s);
        testsupport::writeFile(file, text.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        m_owner.setProcessEnvironment(env);
        m_owner.start(testsupport::binaryDir() + u"/tests/support/pennora_clipboardowner"_s, {file});
        ASSERT_TRUE(
            spinUntil([&] { return m_owner.canReadLine() || m_owner.state() == QProcess::NotRunning; }, kLimitMs));
        ASSERT_EQ(m_owner.readLine().trimmed(), "ready") << m_owner.readAllStandardError().constData();
    }

    QTemporaryDir m_copied;
    QProcess m_owner;
};

TEST_F(QuitAfterAHugePaste, ASigtermAfterTenMegabytesInAnOutlineRowEndsWithTheRowSaved)
{
    keys(u"ctrl+shift+n"_s);
    type(u"pack"_s);
    keys(u"ctrl+s"_s);
    ASSERT_TRUE(spinUntil([&] { return savedText().contains(u"- pack"_s); }, kLimitMs));
    const QString words = u"The ferry at dawn, gulls over the roofs \u00e9t\u00e9. "_s;
    const QString line = words.repeated(10'000'000 / words.size());
    copyElsewhere(line);
    keys(u"ctrl+v"_s);
    const QString row = u"- pack"_s + line;
    ASSERT_TRUE(spinUntil([&] { return savedText().contains(row); }, testsupport::kSlowWorkLimitMs));

    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(kLimitMs));
    // The figure, for the record: the time from the signal to the end.
    RecordProperty("sigtermToEndMs", int(quitting.elapsed()));
    std::fprintf(stderr, "SIGTERM to end: %lld ms\n", quitting.elapsed());
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_TRUE(savedText().endsWith(row)) << savedText().size();
}

} // namespace
