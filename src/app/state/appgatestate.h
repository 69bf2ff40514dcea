#pragma once
// The application's root state: it creates the long-lived models once, in a
// fixed order, keeps them for the life of the process, settles and changes
// the library's Home, and runs the start-up work: one engine check, then
// provisioning and the profile backup after every passing check. Lives on
// the main thread; no view code here, views observe it.

#include "app/state/runbehaviours.h"
#include "editor/prose/prosedropbridge.h"
#include "focus/writinglockappdelegate.h"
#include "focus/writinglockstate.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace engine {
class EngineGateModel;
class MentorSessionModel;
} // namespace engine
namespace model {
class PostsModel;
}
namespace profiles {
class BackupModel;
class ProvisioningModel;
} // namespace profiles

namespace app {

class MentorStart;

class AppGateState : public QObject {
    Q_OBJECT
    // The Home folder (a local path). Every assignment stores it in the
    // settings; observers hear only of a real change.
    Q_PROPERTY(QString pennoraHome READ pennoraHome WRITE persistHome NOTIFY pennoraHomeChanged)
    Q_PROPERTY(bool spellChecking READ spellChecking WRITE setSpellChecking NOTIFY spellCheckingChanged)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setIsFocused NOTIFY isFocusedChanged)

public:
    using DefaultHomeExists = std::function<bool()>;
    using CloudDriveRoot = std::function<std::optional<QString>()>;

    // Reads the test-run marker, then creates the models in order (drop
    // bridge, engine gate, provisioning, backup, mentor with its engine host,
    // library, the mentor's start, writing lock) and hands the library and the
    // lock to the quit guard. The Home is empty until settleHome.
    explicit AppGateState(QObject *parent = nullptr);
    // The same with the behaviours given instead of read from the marker.
    explicit AppGateState(RunBehaviours run, QObject *parent = nullptr);
    // The same, then settles the Home from settings.
    AppGateState(QSettings &settings, const DefaultHomeExists &defaultHomeExists = &AppGateState::defaultHomeExists,
                 const CloudDriveRoot &cloudDriveRoot = &AppGateState::cloudDriveRoot, QObject *parent = nullptr);
    ~AppGateState() override;

    // What this run does, as the test-run marker said at construction.
    const RunBehaviours &runBehaviours() const { return m_run; }
    editor::ProseDropBridge &proseDrop() { return m_proseDrop; }
    engine::EngineGateModel &gateModel() const { return *m_gateModel; }
    profiles::ProvisioningModel &provisioning() const { return *m_provisioning; }
    profiles::BackupModel &backup() const { return *m_backup; }
    engine::MentorSessionModel &mentor() const { return *m_mentor; }
    model::PostsModel &posts() const { return *m_posts; }
    // Brings the mentor up for the views that show it: it follows the
    // engine the check found and starts the chat engine through
    // startChatEngine.
    MentorStart &mentorStart() const { return *m_mentorStart; }
    focus::WritingLockState &writingLock() const { return *m_writingLock; }
    // The quit guard, reading this state's library and writing lock.
    focus::WritingLockAppDelegate &quitGuard() { return m_quitGuard; }
    bool spellChecking() const { return m_spellChecking; }
    bool isFocused() const { return m_isFocused; }
    const QString &pennoraHome() const { return m_pennoraHome; }

    void setSpellChecking(bool on);
    void setIsFocused(bool on);
    // Flips focus mode and notifies even when nothing else changes.
    void toggleFocus();

    // Where the engine is looked for, in order, with the tilde kept.
    static QStringList engineCandidatePaths();

    // The Home at start: the one kept in settings (taken as it is, existing
    // or not, and not written back); else, when this run stores no default
    // Home, on the standard settings the default Home, not stored; else the
    // first-launch choice,
    // stored into settings at once.
    void settleHome(QSettings &settings, const DefaultHomeExists &defaultHomeExists = &AppGateState::defaultHomeExists,
                    const CloudDriveRoot &cloudDriveRoot = &AppGateState::cloudDriveRoot);
    // Whether <Documents>/Pennora is a folder now.
    static bool defaultHomeExists();
    // The cloud drive's root folder: none on Linux.
    static std::optional<QString> cloudDriveRoot();

    // Stores home as the Home and writes it to the standard settings, also
    // when it is the Home already (then without notifying).
    void persistHome(const QString &home);
    // Switches the library model to home, then stores it. False when the
    // model refused (an open text could not be saved; its reason is in the
    // model's lastError): then nothing changes.
    bool changeHome(const QString &home);

    // The launch work of every main window: installs the pass action and,
    // the first time in the process, asks the backup's engine question (for
    // the start-up backup, before any engine of ours can start), then checks
    // the engine. Inert when this run checks no engine, and once the engines
    // were shut down for a quit.
    QCoro::Task<void> startGate();
    // The engine check as the start-up runs it: the usual places, then the
    // login shell, 5 s for each candidate. The status card's Re-check too.
    QCoro::Task<void> checkEngine();
    // Makes provisionThenBackUp the engine gate's pass action.
    void wireOnPass();
    // The pass action: starts, without waiting, a task that provisions the
    // profiles with the engine just found and then backs them up.
    void provisionThenBackUp();

    // Starts the mentor's chat engine. The first start of the process waits
    // until the start-up check and its provisioning and backup have ended,
    // so the backup is not skipped for our own engine and provisioning
    // creates the chat profile; later starts go at once.
    QCoro::Task<void> startChatEngine();
    // At quit: stops both engines for good; a chat start still waiting for
    // the start-up work goes on at once, and starts nothing.
    void shutdownEngines();
    // True while the start-up check, or the provisioning and backup of its
    // pass, still run.
    bool startupWorkRunning() const { return m_startupWork == StartupWork::running; }

    // Starts a writing block on the open text (focus mode on). Nothing while
    // a block runs.
    void armWritingLock(const focus::WritingGoal &goal);
    // Routes dropped files: Markdown files open as an outside file (the
    // first of them), anything else goes to the live prose text view. False
    // when nothing took the drop, and always while a block runs.
    bool acceptDroppedFiles(const QList<QUrl> &urls);

signals:
    void pennoraHomeChanged();
    void spellCheckingChanged();
    void isFocusedChanged();
    void startupWorkEnded();
    // "pennora.toggleReadingMode": the open piece's editor flips between
    // editing and reading.
    void toggleReadingMode();

private:
    enum class StartupWork { notBegun, running, ended };

    void setHome(const QString &home);
    void endStartupWork();

    const RunBehaviours m_run;
    editor::ProseDropBridge m_proseDrop;
    std::unique_ptr<engine::EngineGateModel> m_gateModel;
    std::unique_ptr<profiles::ProvisioningModel> m_provisioning;
    std::unique_ptr<profiles::BackupModel> m_backup;
    std::unique_ptr<engine::MentorSessionModel> m_mentor;
    std::unique_ptr<model::PostsModel> m_posts;
    std::unique_ptr<MentorStart> m_mentorStart;
    bool m_spellChecking = false;
    bool m_isFocused = false;
    std::unique_ptr<focus::WritingLockState> m_writingLock;
    focus::WritingLockAppDelegate m_quitGuard;
    QString m_pennoraHome;
    StartupWork m_startupWork = StartupWork::notBegun;
    bool m_passTaskStarted = false;
    bool m_chatStarted = false;
};

} // namespace app
