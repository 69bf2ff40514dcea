/*
 * Runs the built application as a fixture on a private Xvfb display. SetUp starts the server, a
 * probe connection and, if wanted, openbox, then launches the application with a fresh home whose
 * settings point at a new Home folder, and waits for its first visible window and gives it focus.
 * Tests drive it with keys, type and click through xdotool, and read results back through windows,
 * savedText and the probe. TearDown drops the probe first, then kills the application, window
 * manager and server in that order.
 */
#include "xdesktopapp.h"

#include "foundation/paths.h"
#include "library/homelocation.h"

#include "screenshot.h"
#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace testsupport {

void XDesktopApp::SetUp()
{
    // Each tool is looked up on PATH; any one missing skips the test instead of failing it.
    for (const char *tool : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (bash scripts/deps.sh test installs it)";
    }
    // A free display: the server picks it and says which.
    m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    // Waits for the display number Xvfb writes on its stdout, or for the server to stop; a stopped
    // server leaves nothing to read, which the check below catches.
    ASSERT_TRUE(
        spinUntil([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, kLimitMs));
    // E.g. the line "99\n" gives ":99", while an empty read gives ":" alone.
    m_display = u':' + QString::fromLatin1(m_server.readLine().trimmed());
    // An empty number means Xvfb failed, and its stderr is shown with the failure.
    ASSERT_NE(m_display, u":") << m_server.readAllStandardError().constData();
    m_probe = std::make_unique<XDesktopProbe>(m_display.toStdString());
    ASSERT_TRUE(m_probe->isOpen());

    QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
    desktop.insert(QStringLiteral("DISPLAY"), m_display);
    // HOME and the XDG folders point into the temporary dir, so the application's settings and
    // data stay inside it.
    desktop.insert(QStringLiteral("HOME"), m_home.path());
    desktop.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + "/.config");
    desktop.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + "/.local/share");
    // A desktop without a session bus; looking for one leaks inside libdbus.
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    if (windowManager()) {
        m_windowManager.setProcessEnvironment(desktop);
        m_windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
        // Waits until the probe sees a window manager, so the application starts only under a
        // running manager.
        ASSERT_TRUE(spinUntil([&] { return m_probe->hasWindowManager(); }, kLimitMs));
    }

    // A Home of its own, and the executable without the test-run marker.
    m_library = m_home.path() + "/Home";
    ASSERT_TRUE(QDir().mkpath(m_library));
    // The file lies under the XDG_CONFIG_HOME set above, and it is synced so it is on disk before
    // the launch.
    QSettings settings(m_home.path() + "/.config/Pennora/Pennora.conf", QSettings::IniFormat);
    settings.setValue(library::HomeLocation::kSettingsKey, library::HomeLocation::settingsText(m_library));
    settings.sync();
    QProcessEnvironment app = desktop;
    app.remove(QString::fromLatin1(foundation::paths::kTestRunMarker));
    app.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Subclasses change the environment last, after the defaults here, so their values win.
    adjustEnvironment(app);
    m_app.setProcessEnvironment(app);
    const QString executable = program();
    ASSERT_FALSE(executable.isEmpty());
    m_app.start(executable, {});
    ASSERT_TRUE(m_app.waitForStarted());
    // windows() lists only visible windows of the application's pid, so this waits for the first
    // one to be mapped, and the first found becomes m_window.
    ASSERT_TRUE(spinUntil([&] { return !windows().isEmpty(); }, kLimitMs));
    m_window = windows().first();
    // windowactivate asks the window manager to raise and focus the window; with no manager,
    // windowfocus sets the input focus directly.
    if (windowManager())
        xdotool({"windowactivate", "--sync", QString::number(m_window)});
    else
        xdotool({"windowfocus", "--sync", QString::number(m_window)});
}

QString XDesktopApp::program()
{
    return pennoraBinary();
}

void XDesktopApp::TearDown()
{
    // Only a failed test with a probe still open saves the screen and prints the application's
    // stderr.
    if (HasFailure() && m_probe) {
        // A parameterised test's name has a "/" in it.
        saveScreen(
            QStringLiteral("xvfb-failed-")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace(u'/', u'-'));
        std::fputs(m_app.readAllStandardError().constData(), stderr);
    }
    // Xlib ends the process when its server goes away under it.
    m_probe.reset();
    // Each still-running process is killed and reaped, clients before the server they use;
    // processes already stopped are skipped.
    for (QProcess *process : {&m_app, &m_windowManager, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished();
    }
}

void XDesktopApp::expectQuitByItself()
{
    ASSERT_TRUE(m_app.waitForFinished(kLimitMs));
    const QByteArray errors = m_app.readAllStandardError();
    // When leakCheckerCrashed accepts the stderr, the exit status and code are not checked.
    if (leakCheckerCrashed(errors))
        return;
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(m_app.exitCode(), 0) << errors.constData();
}

QByteArray XDesktopApp::xdotool(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool still running after kLimitMs is a non-fatal failure, and whatever output it wrote is
    // still returned.
    EXPECT_TRUE(tool.waitForFinished(kLimitMs)) << arguments.join(u' ').toStdString();
    return tool.readAllStandardOutput();
}

void XDesktopApp::keys(const QString &chords)
{
    // Each space-separated chord becomes its own argument, e.g. "ctrl+n Return" runs key --delay
    // 20 ctrl+n Return, 20 ms apart.
    xdotool(QStringList{"key", "--delay", "20"} + chords.split(u' '));
}

void XDesktopApp::type(const QString &text)
{
    // The text stays one argument, so its spaces are typed too, 15 ms per key.
    xdotool({"type", "--delay", "15", text});
}

void XDesktopApp::click(int x, int y)
{
    // --sync waits until the pointer reaches (x, y) in screen coordinates before button 1 is
    // clicked.
    xdotool({"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
}

QList<unsigned long> XDesktopApp::windows()
{
    QList<unsigned long> found;
    // xdotool prints one decimal window id per line; blank lines, such as the trailing one, are
    // skipped.
    const QByteArray out = xdotool({"search", "--onlyvisible", "--pid", QString::number(m_app.processId())});
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            found.append(line.toULong());
    }
    return found;
}

QString XDesktopApp::savedText() const
{
    QString text;
    // Every post.md under the Home, at any depth, is read and joined in iteration order with
    // nothing between them; with no file the result is empty.
    QDirIterator pieces(m_library, {"post.md"}, QDir::Files, QDirIterator::Subdirectories);
    while (pieces.hasNext())
        text += readText(pieces.next());
    return text;
}

void XDesktopApp::saveScreen(const QString &name) const
{
    const XScreenGrab grab = m_probe->grab();
    QImage image(grab.width, grab.height, QImage::Format_RGB32);
    // Row y of grab.rgb starts at y * width, widened to qsizetype before multiplying, and its
    // width words are copied into the image's scan line.
    for (int y = 0; y < grab.height; ++y)
        std::copy_n(grab.rgb.begin() + qsizetype(y) * grab.width, grab.width,
                    reinterpret_cast<std::uint32_t *>(image.scanLine(y)));
    EXPECT_FALSE(saveScreenshot(image, name).isEmpty());
}

} // namespace testsupport
