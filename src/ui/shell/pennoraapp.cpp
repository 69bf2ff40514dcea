#include "pennoraapp.h"

#include "aboutwindow.h"
#include "app/state/appgatestate.h"
#include "focus/writinglockappdelegate.h"
#include "mainwindow.h"
#include "pennorastyle.h"
#include "signalbridge.h"
#include "singleinstance.h"
#include "ui/chrome/palette.h"
#include "ui/editor/readingview.h"
#include "ui/review/fixcardspalette.h"

#include "engine/mentorsessionmodel.h"
#include "foundation/paths.h"
#include "foundation/threadpools.h"
#include "library/homelocation.h"
#include "library/piececontents.h"
#include "model/postsmodel.h"
#include "model/recovereddrafts.h"
#include "profiles/networkmanager.h"

#include <QApplication>
#include <QSessionManager>
#include <QSettings>
#include <QStyle>
#include <csignal>

namespace ui::shell {

namespace {

// Each delivery of the queued events lets the next step of a waiting task
// queue its own; a few rounds end what the quit left waiting.
constexpr int kQuitSteps = 16;

} // namespace

QPalette PennoraApp::paperPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    // Disabled controls keep the paper and show their text muted, never the
    // style's grey.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? chrome::Palette::inkMuted() : chrome::Palette::ink();
        palette.setColor(group, QPalette::Window, chrome::Palette::canvas());
        palette.setColor(group, QPalette::Base, chrome::Palette::page());
        palette.setColor(group, QPalette::Button, chrome::Palette::page());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::PlaceholderText, chrome::Palette::inkMuted());
        palette.setColor(group, QPalette::Highlight, chrome::Palette::accent());
        palette.setColor(group, QPalette::HighlightedText, chrome::Palette::page());
    }
    return palette;
}

int PennoraApp::run(int argc, char **argv, int quitSignals)
{
    // A signal before anything was opened: nothing to save, nothing to start.
    if (foundation::quitBegun())
        return 0;
    QApplication::setApplicationName(QStringLiteral("Pennora"));
    QApplication::setOrganizationName(QStringLiteral("Pennora"));
    // A large library is read while the application starts: the stored Home
    // is all the scan needs.
    model::PostsLibrary::EarlyScan early;
    if (const std::optional<QString> home = library::HomeLocation::storedHome(*foundation::paths::settingsStore()))
        early = model::PostsLibrary::beginEarlyScan(*home);
    // No GL context is shared from the start: that would load the GL stack
    // at every launch. The reading view makes it with its first page.
    QApplication application(argc, argv);
    QApplication::setStyle(new PennoraStyle);
    QApplication::setPalette(paperPalette());
    // Quitting is the quit guard's decision, not the last window's.
    QApplication::setQuitOnLastWindowClosed(false);

    int status = 0;
    {
        PennoraApp pennora(foundation::paths::appDataDir(), quitSignals);
        // A signal from here on is read by the loop, once the window is up.
        if (!foundation::quitBegun() && pennora.start(std::move(early)))
            status = application.exec();
    }
    endBackgroundWork();
    return status;
}

void PennoraApp::endBackgroundWork()
{
    // A renderer still at work ends now, provisioning after the profile it
    // is on, and every other task finishes (a save, a scan, an engine
    // command). The reading module has pools of its own.
    ui::editor::endReadingModule();
    foundation::endBackgroundWork();
    profiles::endNetworkManager();
}

PennoraApp::PennoraApp(const QString &dataDir, int quitSignals)
    : m_dataDir(dataDir), m_instance(std::make_unique<SingleInstance>(dataDir)), m_quitSignals(quitSignals)
{}

PennoraApp::~PennoraApp()
{
    handleWillTerminate();
}

bool PennoraApp::start(model::PostsLibrary::EarlyScan early)
{
    if (!m_instance->acquire()) {
        m_instance->raiseRunning();
        return false;
    }
    // What a write cut off (a kill during a save of the record) left in the
    // data folder; only the instance that holds it sweeps it.
    library::PostStore::removeWriteLeftovers(m_dataDir);
    const std::unique_ptr<QSettings> settings = foundation::paths::settingsStore();
    m_gate = std::make_unique<app::AppGateState>(*settings);
    // A large library is read while the window is built.
    m_gate->posts().library().warmUp(m_gate->pennoraHome(), std::move(early));
    m_window = std::make_unique<MainWindow>(*m_gate);
    m_window->openWindow = [this](const QString &id) { openWindow(id); };
    QObject::connect(m_instance.get(), &SingleInstance::raiseRequested, m_window.get(), &MainWindow::bringToFront);
    QObject::connect(m_window.get(), &MainWindow::quitRequested, m_window.get(), [this] { requestQuit(); });
    m_signals = std::make_unique<SignalBridge>(m_quitSignals);
    QObject::connect(m_signals.get(), &SignalBridge::quitRequested, m_window.get(),
                     [this](int signalNumber) { quitBySignal(signalNumber); });

    ::focus::WritingLockAppDelegate &guard = m_gate->quitGuard();
    guard.dataDir = m_dataDir;
    if (m_gate->runBehaviours().showsAlerts)
        guard.showRefusal = [this](const QString &text) { m_window->showQuitStopped(text); };
    guard.confirmEndingBlock = [this] { return m_window->askWalkAway(); };
    // The desktop session ending: asked like any quit while the session
    // manager lets us ask, else like a logout's SIGTERM.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, m_window.get(), [this](QSessionManager &manager) {
        if (!endSession(manager.allowsInteraction()))
            manager.cancel();
        manager.release();
    });
    m_window->show();
    // Words kept at the last quit by signal: the writer learns where.
    if (const QStringList kept = model::RecoveredDrafts::takeUntold(m_dataDir); !kept.isEmpty())
        m_window->showRecoveredDrafts(kept);
    return true;
}

QWidget *PennoraApp::openWindow(const QString &id)
{
    QWidget *window = nullptr;
    if (id == u"about") {
        if (!m_about)
            m_about = std::make_unique<AboutWindow>();
        window = m_about.get();
    } else if (id == u"fix-cards") {
        if (!m_fixCards && m_gate) {
            m_fixCards = std::make_unique<ui::review::FixCardsPalette>(m_gate->posts());
            m_fixCards->setObjectName(QStringLiteral("fix-cards"));
            m_fixCards->setWindowTitle(QStringLiteral("Fix Cards"));
            m_fixCards->resize(340, 540);
        }
        window = m_fixCards.get();
    }
    if (window) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return window;
}

bool PennoraApp::requestQuit()
{
    if (m_gate && !m_gate->quitGuard().applicationShouldTerminate())
        return false;
    // From here on no engine command starts.
    foundation::beginQuit();
    handleWillTerminate();
    // exit, not quit: quit would close the windows, and closing the main
    // window asks again.
    QCoreApplication::exit(0);
    return true;
}

bool PennoraApp::endSession(bool mayAsk)
{
    if (mayAsk)
        return requestQuit();
    quitBySignal(SIGTERM);
    return true;
}

void PennoraApp::quitBySignal(int signalNumber)
{
    foundation::beginQuit();
    // A second signal (SIGHUP and SIGTERM at a logout) or one after the
    // Quit command keeps nothing twice.
    if (m_gate && !m_terminated)
        m_gate->quitGuard().prepareQuitBySignal(signalNumber);
    handleWillTerminate();
    // exit, not quit: a window refusing to close must not hold this quit up.
    QCoreApplication::exit(0);
}

void PennoraApp::handleWillTerminate()
{
    if (m_terminated || !m_gate)
        return;
    m_terminated = true;
    m_gate->shutdownEngines();
    // What waited on an engine (a start in its handshake or waiting for the
    // start-up work) ends now, one queued step after another: the loop takes
    // no more events after this.
    for (int step = 0; step < kQuitSteps; ++step)
        QCoreApplication::sendPostedEvents();
    m_gate->posts().stopWatching();
}

} // namespace ui::shell
