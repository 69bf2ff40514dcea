// Quitting while the application works in the background, through the real
// executable on an X server of its own (the offscreen platform warns of its
// own limits, and here every Qt warning is fatal): what runs is finished or
// ended before main returns, and nothing is said.
#include "xdesktopapp.h"

#include "fakehermesscenario.h"
#include "testutil.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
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

} // namespace
