#pragma once

#include "model/postslibrary.h"

#include <QPalette>
#include <QString>
#include <memory>

class QWidget;

namespace app {
class AppGateState;
}

namespace ui::shell {

class AboutWindow;
class MainWindow;
class SignalBridge;
class SingleInstance;

// The application: the root state, one main window, the About and Fix Cards
// windows, a single instance per user, and one way out (the Quit command,
// closing the window, the Quit event, the session ending, SIGTERM, SIGINT,
// SIGHUP) through the quit guard.
class PennoraApp {
public:
    // Builds the application and runs the event loop until the user quits.
    // A second launch raises the running instance's window and returns 0.
    // quitSignals: the pipe the process entry records the quit signals in
    // (foundation/quitsignals.h); below 0, they are taken over at start. A
    // quit begun before the window is built builds nothing.
    static int run(int argc, char **argv, int quitSignals = -1);
    // What run does once the window and the root state are gone, before the
    // application object goes: ends or finishes every background task and
    // ends the network, so that nothing runs after main returns.
    static void endBackgroundWork();
    // The palette's colours for every widget and every state: the desktop's
    // theme must not recolour the views.
    static QPalette paperPalette();

    explicit PennoraApp(const QString &dataDir, int quitSignals = -1);
    ~PennoraApp();

    // Creates the root state and shows the main window; false when another
    // instance runs (it was asked to raise its window instead). Needs a
    // QApplication. An early scan of the stored Home (begun before the
    // QApplication) is taken over by the library's warm-up.
    bool start(model::PostsLibrary::EarlyScan early = {});
    MainWindow *mainWindow() const { return m_window.get(); }
    app::AppGateState *gate() const { return m_gate.get(); }
    // Shows the window of that id ("about", "fix-cards"), creating it once.
    QWidget *openWindow(const QString &id);

    // The quit path: the quit guard, then the termination steps and the end
    // of the event loop. False when the guard refused.
    bool requestQuit();
    // The quit path of SIGTERM, SIGINT and SIGHUP: asks nothing and always
    // quits, a text that cannot be saved in place written beside its file.
    void quitBySignal(int signalNumber);
    // The desktop session ends: with leave to ask, the quit path (false when
    // the guard refused, to cancel the logout); without, the signal path.
    bool endSession(bool mayAsk);
    // Stops both engines, then the library's watchers; once.
    void handleWillTerminate();

private:
    QString m_dataDir;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<app::AppGateState> m_gate;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<AboutWindow> m_about;
    std::unique_ptr<QWidget> m_fixCards;
    int m_quitSignals;
    std::unique_ptr<SignalBridge> m_signals;
    bool m_terminated = false;
};

} // namespace ui::shell
