#pragma once
// The real executable as a person meets it: not in a test run, on an X server
// of its own (Xvfb) with a window manager, driven with keys and clicks from
// outside (xdotool) and watched the way the window manager sees it.

#include "xdesktopprobe.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

class XDesktopApp : public ::testing::Test {
protected:
    // Generous: every wait ends as soon as its condition holds.
    static constexpr int kLimitMs = 60000;

    void SetUp() override;
    void TearDown() override;
    // The application's environment, last changes before its launch.
    virtual void adjustEnvironment(QProcessEnvironment &) {}
    // The executable launched: the one built, unless a test puts it beside
    // other files.
    virtual QString program();
    // Whether the desktop has a window manager; without one the window is
    // given the keyboard straight.
    virtual bool windowManager() const { return true; }

    // The application ends by itself with status 0.
    void expectQuitByItself();
    // Runs xdotool on this display to its end; its output.
    QByteArray xdotool(const QStringList &arguments);
    // Key chords one after the other ("ctrl+n Return").
    void keys(const QString &chords);
    void type(const QString &text);
    void click(int x, int y);
    // The application's windows on screen.
    QList<unsigned long> windows();
    // The text the Home holds after the application saved it.
    QString savedText() const;
    void saveScreen(const QString &name) const;

    QTemporaryDir m_home;
    QString m_library;
    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_app;
    QString m_display;
    std::unique_ptr<XDesktopProbe> m_probe;
    unsigned long m_window = 0;
};

} // namespace testsupport
