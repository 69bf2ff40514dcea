// The reading flip through the real executable on an X server of its own,
// as a writer meets it, and as root (a container, a rescue shell; the tests
// run as root here): the web engine refuses to run as root without its
// sandbox switch, and then ended the whole process at Ctrl+R, taking the
// last words typed with it.
#include "xdesktopapp.h"

#include "editor/prose/readingpresenter.h"
#include "fakehermesscenario.h"
#include "testenv.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testsupport::spinUntil;
using namespace Qt::StringLiterals;

class ReadingFlip : public testsupport::XDesktopApp {
protected:
    void adjustEnvironment(QProcessEnvironment &env) override
    {
        // As a writer's session has it: nothing switched the sandbox off.
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        // The page's load is told in the log when asked for.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("com.quendalstudio.Pennora.reading.timing.debug=true"));
        // Chromium frees some objects through a base of another size as a
        // page goes (the test binaries say the same). And the GL driver
        // keeps what the window's first GL frames allocate until exit, after
        // it is unloaded, where no suppression can name it: the leak check of
        // the flip's own code is the in-process tests'.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':')
                                                       + QStringLiteral("new_delete_type_mismatch=0:detect_leaks=0"));
    }
    // What the application wrote to stderr so far.
    const QByteArray &log()
    {
        m_log += m_app.readAllStandardError();
        return m_log;
    }
    bool running() const { return m_app.state() == QProcess::Running; }
    std::size_t pixelsOf(std::uint32_t colour) const
    {
        const testsupport::XScreenGrab grab = m_probe->grab();
        return std::size_t(std::count(grab.rgb.begin(), grab.rgb.end(), colour));
    }
    // The GL drivers the process has mapped, by file name: the vendor's
    // libraries behind the dispatch stubs (libGLX, libEGL, libGLdispatch),
    // which QtGui links and every Qt window maps.
    QStringList glMapped() const
    {
        QStringList found;
        QFile maps(u"/proc/%1/maps"_s.arg(m_app.processId()));
        if (!maps.open(QIODevice::ReadOnly))
            return {u"(maps unreadable)"_s};
        static const QRegularExpression gl(
            uR"(/(libGLX_[^/]*|libEGL_[^/]*|libLLVM[^/]*|libgallium[^/]*|[^/]*_dri\.so)$)"_s);
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QRegularExpressionMatch match = gl.match(QString::fromUtf8(line));
            if (match.hasMatch() && !found.contains(match.captured(1)))
                found.append(match.captured(1));
        }
        return found;
    }
    // The web engine's first page starts its processes and GL: past a
    // minute beside a full ctest run on a loaded machine.
    static constexpr int kPageLimitMs = testsupport::kSlowWorkLimitMs;
    // The surface's background behind a page not drawn yet.
    static constexpr std::uint32_t kBlankWebView = 0xFBFBFD;

    QByteArray m_log;
};

TEST_F(ReadingFlip, CtrlRRightAfterTypingShowsThePageAndLosesNoWord)
{
    // Starting maps no GL: only the page needs it.
    EXPECT_EQ(glMapped(), QStringList()) << "at start";
    keys("ctrl+n");
    type("Walk");
    keys("ctrl+s"); // the draft becomes a piece, autosaved from now on
    ASSERT_TRUE(spinUntil([&] { return savedText().contains("Walk"); }, kLimitMs));
    // Ctrl+R within the autosave's second.
    keys("ctrl+End");
    type(" on by the river");
    keys("ctrl+r");
    ASSERT_TRUE(spinUntil([&] { return log().contains("reading page shown") || !running(); }, kPageLimitMs));
    ASSERT_TRUE(running()) << "exit status " << m_app.exitCode() << "; saved: " << savedText().toStdString();
    EXPECT_TRUE(savedText().contains("Walk on by the river")) << savedText().toStdString();
    if (::geteuid() == 0) {
        EXPECT_TRUE(log().contains("without its sandbox")) << log().constData();
    }
    // Painted too: the web view's own background, shown until the page
    // draws over it, goes.
    EXPECT_TRUE(spinUntil([&] { return pixelsOf(kBlankWebView) < 100; }, kPageLimitMs));
    saveScreen(QStringLiteral("readingflip-xvfb-page"));

    // Back to the text, which goes on.
    keys("ctrl+r ctrl+End");
    type(" and home");
    keys("ctrl+q");
    ASSERT_NO_FATAL_FAILURE(expectQuitByItself());
    EXPECT_TRUE(savedText().contains("Walk on by the river and home")) << savedText().toStdString();
}

// The page has the keyboard; Quit still goes where it goes from the text:
// through the quit guard, which saves the last words first.
TEST_F(ReadingFlip, CtrlQOnThePageQuits)
{
    keys("ctrl+n");
    type("Walk");
    keys("ctrl+s");
    ASSERT_TRUE(spinUntil([&] { return savedText().contains("Walk"); }, kLimitMs));
    type(" on");
    keys("ctrl+r");
    ASSERT_TRUE(spinUntil([&] { return log().contains("reading page shown") || !running(); }, kPageLimitMs));
    ASSERT_TRUE(spinUntil([&] { return pixelsOf(kBlankWebView) < 100; }, kPageLimitMs));
    // Keys the page takes (it scrolls), then Quit.
    keys("Down Down ctrl+q");
    ASSERT_NO_FATAL_FAILURE(expectQuitByItself());
    EXPECT_TRUE(savedText().contains("Walk on")) << savedText().toStdString();
}

// A renderer that never answers, run as the bundled one: the application
// copied beside it (hard links where the file system allows).
class RenderingAtQuit : public ReadingFlip {
protected:
    QString program() override
    {
        const QString built = QFileInfo(testsupport::pennoraBinary()).absolutePath();
        for (const char *name : {"pennora", "libpennora-gui.so", "libpennora-reading.so"}) {
            const QString from = built + u'/' + QLatin1String(name);
            const QString to = m_bin.filePath(QLatin1String(name));
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0
                && !QFile::copy(from, to))
                return {};
        }
        const QString renderer = m_bin.filePath(QStringLiteral("pennora-render"));
        testsupport::writeFile(renderer,
                               "#!/bin/sh\necho $$ > '" + QFile::encodeName(m_rendering) + "'\nexec sleep 600\n");
        QFile::setPermissions(renderer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return m_bin.filePath(QStringLiteral("pennora"));
    }
    void adjustEnvironment(QProcessEnvironment &env) override
    {
        ReadingFlip::adjustEnvironment(env);
        env.insert(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
    }
    // Beside the build, on its file system, for the hard links.
    QTemporaryDir m_bin{QFileInfo(testsupport::pennoraBinary()).absolutePath() + QStringLiteral("/../quit-XXXXXX")};
    QString m_rendering = m_bin.filePath(QStringLiteral("rendering.pid"));
};

// A signal while the page is being rendered: the renderer is ended at once
// (the application does not wait for its time-out), and the application
// quits saying nothing (a Qt warning is fatal here).
TEST_F(RenderingAtQuit, ASignalEndsTheRendererAtOnceAndQuitsSilently)
{
    keys("ctrl+n");
    type("Walk");
    keys("ctrl+s");
    ASSERT_TRUE(spinUntil([&] { return savedText().contains("Walk"); }, kLimitMs));
    keys("ctrl+r");
    qint64 renderer = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            renderer = testsupport::readFile(m_rendering).trimmed().toLongLong();
            return renderer > 0 || !running();
        },
        kPageLimitMs))
        << log().constData();
    ASSERT_TRUE(running()) << log().constData();

    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(m_app.processId()), SIGTERM);
    // The renderer ends well before its own 15 s limit, however long the
    // busy main thread takes to get to the quit.
    const qint64 runTimeoutMs = std::chrono::milliseconds(editor::ReadingPresenter::kRunTimeout).count();
    const bool rendererEnded =
        spinUntil([&] { return testsupport::processGone(renderer); }, testsupport::kSlowWorkLimitMs);
    const qint64 rendererTookMs = quitting.elapsed();
    ASSERT_TRUE(m_app.waitForFinished(testsupport::kSlowWorkLimitMs));
    const QByteArray errors = log() + m_app.readAllStandardError();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(m_app.exitCode(), 0) << errors.constData();
    EXPECT_TRUE(rendererEnded);
    EXPECT_LT(rendererTookMs, runTimeoutMs) << errors.constData();
    EXPECT_TRUE(savedText().contains("Walk")) << savedText().toStdString();
}

// The engine the launch's check found is still being asked its version when
// the writer first flips to the reading page, and SIGTERM comes while the
// page's web engine loads: the quit has begun, so nothing the check would
// lead to starts (provisioning, the Passes' settings read through the
// engine, the mentor's engine), and the process ends with status 0.
class QuitWhileTheReadingViewOpens : public ReadingFlip {
protected:
    QJsonObject scenario() const
    {
        return {{"version",
                 QJsonObject{{"stdout", "hermes 0.0.0-fake\n"}, {"sleepMs", 9000}, {"untilFile", m_versionMayEnd}}}};
    }
    void adjustEnvironment(QProcessEnvironment &env) override
    {
        ReadingFlip::adjustEnvironment(env);
        testsupport::placeFakeHermes(m_home.path() + u"/.local/bin/hermes"_s, scenario());
    }
    // The engine's command lines run so far, in order.
    QStringList engineCommands() const
    {
        QStringList commands;
        for (const QJsonObject &run : m_fake.events(u"run"_s)) {
            QStringList args;
            for (const QJsonValue &arg : run.value(u"args"_s).toArray())
                args << arg.toString();
            commands << args.join(u' ');
        }
        return commands;
    }
    bool mapped(const QString &library) const
    {
        QFile maps(u"/proc/%1/maps"_s.arg(m_app.processId()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library.toUtf8());
    }

    QString m_versionMayEnd = m_home.filePath(u"version-may-end"_s);
    testsupport::FakeHermesScenario m_fake{scenario()};
};

TEST_F(QuitWhileTheReadingViewOpens, ASigtermStartsNoEngineCommand)
{
    keys("ctrl+n");
    type("Walk");
    ASSERT_TRUE(spinUntil([&] { return engineCommands().contains(u"acp --version"_s) || !running(); }, kLimitMs));
    keys("ctrl+r");
    ASSERT_TRUE(spinUntil([&] { return mapped(u"libQt6WebEngineCore"_s) || !running(); }, kPageLimitMs));
    ASSERT_TRUE(running()) << log().constData();
    ::kill(pid_t(m_app.processId()), SIGTERM);
    // The version's answer comes now, while the web engine loads.
    testsupport::writeFile(m_versionMayEnd, "");
    ASSERT_TRUE(m_app.waitForFinished(testsupport::kSlowWorkLimitMs));
    const QByteArray errors = log() + m_app.readAllStandardError();
    if (!testsupport::leakCheckerCrashed(errors)) {
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit) << errors.constData();
        EXPECT_EQ(m_app.exitCode(), 0) << errors.constData();
    }
    EXPECT_EQ(engineCommands(), (QStringList{u"acp --check"_s, u"acp --version"_s}));
    EXPECT_TRUE(savedText().contains("Walk")) << savedText().toStdString();
}

// --- Back from the page by keys, with and without a window manager ---------

// Thirty paragraphs typed, the caret at the very end: Ctrl+R shows the page
// and Ctrl+R again, with no click, comes back to the text, where the next
// words follow the writer's own, never the title's "# ". On X without a
// window manager the keyboard's widget is not the application's focus
// widget; and the page's web view puts the window on a new native window,
// which nobody else gives the keyboard: twice round, and Quit after, show
// the window's commands still answer.
class ReadingReturnOnX : public ReadingFlip, public ::testing::WithParamInterface<bool> {
protected:
    bool windowManager() const override { return GetParam(); }
};

TEST_P(ReadingReturnOnX, CtrlRTwiceFromTheEndOfTheTextGoesOnAfterTheWritersWords)
{
    keys("ctrl+n");
    for (int i = 1; i <= 30; ++i) {
        type(u"Line %1."_s.arg(i));
        if (i < 30)
            keys("Return Return");
    }
    keys("ctrl+s");
    ASSERT_TRUE(spinUntil([&] { return savedText().contains("Line 30."); }, kLimitMs)) << savedText().toStdString();
    keys("ctrl+End");
    type(u" TYPED"_s);
    QString expected = u"Line 30. TYPED"_s;
    const QStringList rounds{u" EDITED"_s, u" AGAIN"_s};
    for (const QString &more : rounds) {
        SCOPED_TRACE(more.toStdString());
        const qsizetype shownBefore = log().count("reading page shown");
        keys("ctrl+r");
        ASSERT_TRUE(
            spinUntil([&] { return log().count("reading page shown") > shownBefore || !running(); }, kPageLimitMs));
        ASSERT_TRUE(running()) << log().constData();
        ASSERT_TRUE(spinUntil([&] { return pixelsOf(kBlankWebView) < 100; }, kPageLimitMs));
        if (more == rounds.first())
            saveScreen(windowManager() ? u"readingreturn-xvfb-wm-page"_s : u"readingreturn-xvfb-nowm-page"_s);
        keys("ctrl+r");
        type(more);
        expected += more;
        // Saved by itself within its second.
        ASSERT_TRUE(spinUntil([&] { return savedText().contains(expected); }, kLimitMs)) << savedText().toStdString();
    }
    saveScreen(windowManager() ? u"readingreturn-xvfb-wm"_s : u"readingreturn-xvfb-nowm"_s);
    EXPECT_TRUE(savedText().contains(u"# Untitled\n\nLine 1.\n\nLine 2.\n"_s)) << savedText().toStdString();
    keys("ctrl+q");
    ASSERT_NO_FATAL_FAILURE(expectQuitByItself());
    EXPECT_TRUE(savedText().contains(expected)) << savedText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktop, ReadingReturnOnX, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "WithWindowManager" : "WithoutWindowManager";
});

} // namespace
